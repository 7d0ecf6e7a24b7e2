#!/bin/sh
# Starts the console on the X display and reads the class of its window.
set -u
console="$1"
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" "$console" >"$home/log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  for w in $(xwininfo -root -children | grep -o '0x[0-9a-f]*'); do
    # Only the console's own windows: under a parallel run another program
    # can share the display.
    owner=$(xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -o '[0-9]*$' || true)
    [ "$owner" = "$pid" ] || continue
    class=$(xprop -id "$w" WM_CLASS 2>/dev/null | grep '=' || true)
    if [ -n "$class" ]; then
      echo "$class"
      [ "$class" = 'WM_CLASS(STRING) = "tavrin-console", "tavrin-console"' ] && exit 0
      exit 1
    fi
  done
  sleep 0.1
done
echo "no console window appeared" >&2
cat "$home/log" >&2
exit 1
