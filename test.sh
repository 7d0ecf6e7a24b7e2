#!/usr/bin/env bash
# Installs what is missing, builds everything into build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Qt's resource compiler stamps file times; a fixed epoch keeps ccache hits.
export CCACHE_BASEDIR="$PWD"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-1700000000}"
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
# A module includes only the headers of the modules it links.
python3 scripts/check-includes.py build
cmake --build build --parallel "$jobs"
cd build
ctest --output-on-failure --parallel "$jobs" --timeout 600
cd ..

# The readers of peer input under libFuzzer, a few seconds each (clang only).
bash fuzz/run.sh
