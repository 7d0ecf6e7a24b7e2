#!/bin/sh
# Runs a test program where only loopback exists, so that no packet of a
# network test can leave the machine. Without the right to make a network
# namespace the program runs as it is (it binds to 127.0.0.1 only).
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null 2>&1 && unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
