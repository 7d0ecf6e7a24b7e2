#!/usr/bin/env bash
# run_plan against each kind of owner of the port: nobody, our development
# server, a foreign HTTP server and a listener that never answers.
set -uo pipefail
script="$1"
devserver="$2"
source "$script"

passed=0
failed=0
pids=()
temp=$(mktemp -d)
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$temp"
}
trap cleanup EXIT

check() {
  local name="$1" want="$2" got="$3"
  if [[ "$got" == $want ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name: wanted $want, got: $got"
  fi
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# Waits until something accepts connections on the port.
wait_listening() {
  for _ in $(seq 100); do
    python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Nothing on the port: the run starts everything.
port=$(free_port)
check "free port" "start*rc=0" "$(run_plan "$port" 2>&1; echo "rc=$?")"

# Our development server (the program the run command starts): only the console starts.
"$devserver" --port 0 --no-demo --state-dir "$temp/state" >"$temp/devserver.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "listening on" "$temp/devserver.log" && break; sleep 0.1; done
ours=$(sed -n 's|^devserver listening on http://127.0.0.1:\([0-9]*\)$|\1|p' "$temp/devserver.log")
check "our server's port was printed" "[0-9]*" "${ours:-none}"
check "our server" "console*rc=0" "$(run_plan "$ours" 2>/dev/null; echo "rc=$?")"

# Another web server: an error that names the port and the variable that moves it.
foreign=$(free_port)
python3 -m http.server --bind 127.0.0.1 --directory "$temp" "$foreign" >/dev/null 2>&1 &
pids+=($!)
wait_listening "$foreign"
output=$(run_plan "$foreign" 2>&1; echo "rc=$?")
check "foreign web server" "*127.0.0.1:$foreign*OSTREL_RUN_PORT*rc=1" "$output"
check "foreign web server prints no plan" "run:*" "$output"

# A listener that takes the connection and never answers: the same error, after the time limit.
silent=$(free_port)
python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen()
c = s.accept(); time.sleep(60)' "$silent" &
pids+=($!)
wait_listening "$silent"
started=$SECONDS
output=$(run_plan "$silent" 2>&1; echo "rc=$?")
check "silent listener" "*127.0.0.1:$silent*OSTREL_RUN_PORT*rc=1" "$output"
check "silent listener within its time limit" "yes" "$([ $((SECONDS - started)) -le 10 ] && echo yes || echo no)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
