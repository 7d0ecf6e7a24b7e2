#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a few seconds on a
# copy of its seed corpus under fuzz/corpus/<target>/. Any crash, leak or
# sanitizer report fails the run. Skipped when clang++-14 is absent.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++-14 >/dev/null; then
  echo "fuzz: clang++-14 not found, skipped"
  exit 0
fi

seconds="${FUZZ_SECONDS:-3}"
jobs=$(nproc)
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz --parallel "$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/artifacts

run_one() {
  local name=$1 work=$2 seconds=$3
  mkdir -p "$work/$name"
  # New inputs go to the scratch folder; the seeds stay as committed.
  if ! "build-fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
      -artifact_prefix="build-fuzz/artifacts/$name-" "$work/$name" "fuzz/corpus/$name" >"$work/$name.log" 2>&1; then
    echo "fuzz: $name FAILED" >&2
    tail -40 "$work/$name.log" >&2
    return 1
  fi
  echo "fuzz: $name ok"
}
export -f run_one

for source in fuzz/targets/*.cpp; do
  basename "$source" .cpp
done | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$work" "$seconds"
