#!/usr/bin/env bash
# Runs the console against the development server on this machine, with a
# test agent attached to the demo support request. The console is built into
# build-run/ with the server address on 127.0.0.1; the server and the agent
# stop when the console exits.
set -euo pipefail
cd "$(dirname "$0")"

port="${OSTREL_RUN_PORT:-5080}"
build="${OSTREL_RUN_BUILD:-build-run}"

bash scripts/install-deps.sh

# A run under way already holds the port: then only the console starts, and
# the running console comes forward instead.
source scripts/run-port.sh
plan=$(run_plan "$port") || exit 1

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_BASEDIR="$PWD"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-1700000000}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_SERVER_URL="http://127.0.0.1:$port" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target Ostrel.App devserver testagent

if [ "$plan" = console ]; then
  echo "run: the development server already runs on 127.0.0.1:$port; starting only the console"
  exec "$build/src/Ostrel.App"
fi

work=$(mktemp -d)
server_pid=""
agent_pid=""
follow_pid=""
stop() {
  set +e
  for pid in $follow_pid $agent_pid $server_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

# Waits until the log holds the line, or the process has ended.
wait_for() {
  local log="$1" text="$2" pid="$3"
  for _ in $(seq 200); do
    grep -q "$text" "$log" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$log" >&2
  return 1
}

password_args=()
[ -n "${OSTREL_DEMO_PASSWORD:-}" ] && password_args=(--password "$OSTREL_DEMO_PASSWORD")
# Accounts, sign-ins and keys outlive the run, so "Stay signed in" holds next time.
state="${XDG_CACHE_HOME:-$HOME/.cache}/ostrel-devserver"
"$build/tools/devserver/devserver" --port "$port" --state-dir "$state" "${password_args[@]}" >"$work/devserver.log" 2>&1 &
server_pid=$!
wait_for "$work/devserver.log" "demo technician" "$server_pid" || {
  echo "run: the development server did not start (set OSTREL_RUN_PORT to use another port than $port)" >&2
  exit 1
}
# The start-up lines, then what the server prints later (the e-mail sign-in codes).
tail -n +1 -f "$work/devserver.log" &
follow_pid=$!

mkdir "$work/files"
echo "A file on the customer's side." >"$work/files/readme.txt"
code=$(sed -n 's/^demo agent code: //p' "$work/devserver.log")
"$build/tools/testagent/testagent" --server "http://127.0.0.1:$port" --code "$code" --folder "$work/files" \
  >"$work/testagent.log" 2>&1 &
agent_pid=$!
wait_for "$work/testagent.log" "testagent attached" "$agent_pid" || { echo "run: the test agent did not attach" >&2; exit 1; }
cat "$work/testagent.log"

set +e
"$build/src/Ostrel.App"
status=$?
set -e
exit "$status"
