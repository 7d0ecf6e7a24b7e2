#!/bin/sh
# Runs a test program where only loopback exists and tells it so
# (OSTREL_TEST_NETNS=loopback); without the right to make a namespace it runs
# as it is and the tests that need one skip themselves.
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null 2>&1 && unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && OSTREL_TEST_NETNS=loopback exec "$@"' sh "$@"
fi
unset OSTREL_TEST_NETNS
exec "$@"
