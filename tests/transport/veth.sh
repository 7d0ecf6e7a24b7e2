#!/bin/sh
# Runs a test program in a network namespace of its own, with loopback and a
# veth pair on 198.18.0.1/24 and 198.18.0.2/24: addresses that exist only in
# there, so that peers without a bind address gather candidates and no packet
# can leave the machine. Without the right to make one, the program runs with
# OSTREL_TEST_NETNS unset and its network tests skip themselves.
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null 2>&1 && unshare -n true 2>/dev/null; then
    exec unshare -n sh -c '
        ip link set lo up &&
        ip link add t0 type veth peer name t1 &&
        ip addr add 198.18.0.1/24 dev t0 &&
        ip addr add 198.18.0.2/24 dev t1 &&
        ip link set t0 up && ip link set t1 up &&
        OSTREL_TEST_NETNS=veth exec "$@"' sh "$@"
fi
unset OSTREL_TEST_NETNS
exec "$@"
