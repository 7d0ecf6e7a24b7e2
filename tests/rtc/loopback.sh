#!/bin/sh
# Runs a test program where only loopback exists, so that no packet of a
# network test can leave the machine. Without the right to make a network
# namespace the program runs as it is (it binds to 127.0.0.1 only).
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null 2>&1 && unshare -n true 2>/dev/null; then
    # accept_local: with both ends of a veth pair in here, the kernel would
    # otherwise drop packets between their two local addresses.
    exec unshare -n sh -c 'ip link set lo up && sysctl -qw net.ipv4.conf.all.accept_local=1 net.ipv4.conf.default.accept_local=1 >/dev/null 2>&1; exec "$@"' sh "$@"
fi
exec "$@"
