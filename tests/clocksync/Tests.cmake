# Clock sync, latency, receiver reports and the remote sound of a screen
# session: the pieces over a fake clock and the audio tests' fake endpoint
# layer, the viewer's wiring on the screen viewer tests' scripted peer, and a
# real session with the test agent in a network namespace with a veth pair
# (tests/transport/veth.sh; the real session skips itself without one).
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/transport/veth.sh")
ostrel_add_tests(clocksync DEPS Ostrel::AppCore Ostrel::Client Ostrel::DevServer Ostrel::TestAgentShared
  Qt6::Gui Qt6::WebSockets)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_compile_definitions(tests_clocksync PRIVATE OSTREL_DATACHANNEL_PATH="$<TARGET_FILE:datachannel>")
target_sources(tests_clocksync PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/screenviewer/ViewerFixture.h
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)
