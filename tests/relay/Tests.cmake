# In a loopback-only namespace (loopback.sh): a name lookup or a stray
# datagram cannot leave the machine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/loopback.sh")
ostrel_add_tests(relay DEPS Ostrel::Relay Qt6::Network)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
# coturn, shared with the transport peer tests.
target_sources(tests_relay PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/Turn.h)
