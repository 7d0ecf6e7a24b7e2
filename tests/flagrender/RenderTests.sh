#!/usr/bin/env bash
# ostrel_flagrender on the flags whose gradients Qt 6.4 dropped (Belize,
# Guatemala) and on small fixtures: a gradient without r renders as with the
# explicit default, and one Qt cannot take fails with its warnings.
set -uo pipefail
render="$1"
flags="$2"
fixtures="$3"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
passed=0
failed=0
check() {
  if [ "$2" = "$3" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1: wanted $2, got $3"; fi
}
# Lines of Qt's own start-up, not of the flags.
warnings() { grep -v '^QStandardPaths: ' "$1"; }

"$render" "$flags" "$out/flags" 40 30 bz gt 2>"$out/flags.err"
check "the shaded flags render" 0 "$?"
check "the shaded flags warn about nothing" "" "$(warnings "$out/flags.err")"

"$render" "$fixtures" "$out/shaded" 64 48 shaded 2>"$out/shaded.err"
check "a gradient without r renders" 0 "$?"
check "a gradient without r warns about nothing" "" "$(warnings "$out/shaded.err")"
"$render" "$fixtures" "$out/explicit" 64 48 explicit 2>/dev/null
check "without r is the default r" same "$(cmp -s "$out/shaded/shaded.png" "$out/explicit/explicit.png" && echo same || echo different)"

"$render" "$fixtures" "$out/broken" 64 48 broken 2>"$out/broken.err"
check "a gradient Qt cannot take fails the run" 1 "$?"
check "the failure names the flag and Qt's warning" yes \
  "$(grep -q 'cannot draw .*broken.svg whole' "$out/broken.err" && grep -q 'Could not' "$out/broken.err" && echo yes || echo no)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
