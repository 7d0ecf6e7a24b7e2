# The screen viewer: its start-up and disposal against the development server
# in this process on a scripted peer, and one real session with the test
# agent through the console's own peer. Every test process runs in a network
# namespace with a veth pair (tests/transport/veth.sh); the real session
# skips itself without one. The agent is the variant on the shared library,
# so that it and the console's binding share one copy of it.
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/transport/veth.sh")
ostrel_add_tests(screenviewer DEPS Ostrel::AppCore Ostrel::Client Ostrel::DevServer Ostrel::TestAgentShared
  Qt6::Gui Qt6::WebSockets)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_compile_definitions(tests_screenviewer PRIVATE OSTREL_DATACHANNEL_PATH="$<TARGET_FILE:datachannel>")
target_sources(tests_screenviewer PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)
