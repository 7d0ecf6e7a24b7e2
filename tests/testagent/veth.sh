#!/bin/sh
# Runs a test program in a network namespace of its own with loopback and a
# veth pair (198.18.0.1 and 198.18.0.2, a benchmarking range), so that peers
# without a bind address gather candidates and no packet leaves the machine.
# Without the right to make a namespace the program runs as it is and the
# tests bind their peers to 127.0.0.1.
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null 2>&1 && unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up &&
        ip link add t0 type veth peer name t1 &&
        ip addr add 198.18.0.1/24 dev t0 && ip addr add 198.18.0.2/24 dev t1 &&
        ip link set t0 up && ip link set t1 up &&
        OSTREL_TEST_VETH=1 exec "$@"' sh "$@"
fi
exec "$@"
