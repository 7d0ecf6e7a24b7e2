#!/usr/bin/env bash
# Builds the WebRTC library of <base> beside this tree's, with this tree's
# benchmark programs, and runs both in turns inside a loopback-only network
# namespace. Prints the median of each figure and its ratio to <base>.
#
#   bench/rtc_throughput/compare.sh <base-commit> [rounds=5]
set -euo pipefail
base=${1:?base commit}
rounds=${2:-5}
root=$(cd "$(dirname "$0")/../.." && pwd)
new_build=${NEW_BUILD:-$root/build}
sha=$(git -C "$root" rev-parse --short "$base")
base_tree=${TMPDIR:-/tmp}/ostrel-rtc-base-$sha
targets=(rtc_throughput rtc_roundtrip)

if [ ! -d "$base_tree" ]; then
  git -C "$root" worktree add --detach "$base_tree" "$sha" >/dev/null
fi
# The same benchmark code on both sides.
rm -rf "$base_tree/bench/rtc_throughput" "$base_tree/bench/rtc_roundtrip" "$base_tree/bench/common"
cp -r "$root/bench/rtc_throughput" "$root/bench/rtc_roundtrip" "$root/bench/common" "$base_tree/bench/"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1700000000}
[ -f "$base_tree/build/build.ninja" ] || cmake -S "$base_tree" -B "$base_tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DOSTREL_RTC_ASAN_TESTS=OFF >/dev/null
cmake --build "$base_tree/build" --parallel 3 --target "${targets[@]}" >/dev/null
cmake --build "$new_build" --parallel 3 --target "${targets[@]}" >/dev/null

run() { # side program args...
  local dir=$new_build
  [ "$1" = base ] && dir=$base_tree/build
  local program=$2
  shift 2
  if [ "$(id -u)" = 0 ]; then
    unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$dir/bench/$program/$program" "$@"
  else
    "$dir/bench/$program/$program" "$@"
  fi
}

cases=("rtc_throughput 512 1024 16384" "rtc_throughput 16 1024 64" "rtc_throughput 128 1024 1024" "rtc_roundtrip 5000")
log=$(mktemp)
for ((r = 0; r < rounds; ++r)); do
  for c in "${cases[@]}"; do
    # Alternate which side goes first.
    if ((r % 2)); then order=(new base); else order=(base new); fi
    for side in "${order[@]}"; do
      # shellcheck disable=SC2086
      echo "$side|$c|$(run "$side" $c)" | tee -a "$log"
    done
  done
done

python3 - "$log" <<'PY'
import re, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    side, case, out = line.rstrip("\n").split("|", 2)
    nums = {}
    for key, pattern in [("Mbit/s", r"([\d.]+) Mbit/s"), ("messages/s", r"([\d.]+) messages/s"),
                         ("ms CPU/MiB", r"([\d.]+) ms CPU/MiB"), ("us CPU/message", r"([\d.]+) us CPU/message"),
                         ("peak RSS KiB", r"peak RSS (\d+) KiB"), ("median us", r"median ([\d.]+) us"),
                         ("p99 us", r"percentile ([\d.]+) us")]:
        m = re.search(pattern, out)
        if m:
            nums[key] = float(m.group(1))
    for key, value in nums.items():
        rows.setdefault((case, key), {}).setdefault(side, []).append(value)
print("\n%-32s %-16s %12s %12s %8s" % ("case", "figure", "base", "new", "new/base"))
for (case, key), sides in rows.items():
    b = statistics.median(sides.get("base", [0]))
    n = statistics.median(sides.get("new", [0]))
    print("%-32s %-16s %12.2f %12.2f %8.2f" % (case, key, b, n, n / b if b else float("nan")))
PY
rm -f "$log"
