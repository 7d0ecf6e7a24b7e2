# Sourced by run.sh (and its test): what the run command does with its port.

# Prints "start" when nothing listens on 127.0.0.1:<port>, "console" when our
# development server answers there (a run is under way: only the console
# starts, and a running console comes forward). Fails, naming the port and
# OSTREL_RUN_PORT, when another program holds the port.
run_plan() {
  local port="$1" status="" line length=0 body="" lines=0
  # bash's /dev/tcp: nothing to install, and a refused connection means a free port.
  if ! { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
    echo start
    return 0
  fi
  printf 'GET /_test/health HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$port" >&3 2>/dev/null || true
  # Every read has a time limit: a program that never answers must not hold the run up.
  IFS= read -r -t 3 status <&3 || lines=100
  while [ "$lines" -lt 100 ] && IFS= read -r -t 3 line <&3; do
    lines=$((lines + 1))
    line="${line%$'\r'}"
    [ -z "$line" ] && break
    if [[ "${line,,}" =~ ^content-length:\ *([0-9]{1,4})$ ]]; then length="${BASH_REMATCH[1]}"; fi
  done
  if [ "$length" -gt 0 ]; then
    IFS= read -r -N "$length" -t 3 body <&3 || true
  fi
  exec 3<&- 3>&-
  if [[ "$status" == "HTTP/1.1 200 "* && "$body" == *'"service":"ostrel-devserver"'* ]]; then
    echo console
    return 0
  fi
  echo "run: another program listens on 127.0.0.1:$port; stop it or set OSTREL_RUN_PORT to a free port" >&2
  return 1
}
