# The technician's input through a real screen session: the console's own
# peer and the development server, against the test agent in this process,
# in the veth namespace of tests/transport/veth.sh (skipped without one).
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/transport/veth.sh")
ostrel_add_tests(remoteinputsession GUI DEPS Ostrel::AppViewsViewer OstrelAppViewsViewerplugin
  Ostrel::AppCore Ostrel::Client Ostrel::DevServer Ostrel::TestAgentShared Qt6::Quick Qt6::WebSockets)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_compile_definitions(tests_remoteinputsession PRIVATE OSTREL_DATACHANNEL_PATH="$<TARGET_FILE:datachannel>")
target_sources(tests_remoteinputsession PRIVATE ${PROJECT_SOURCE_DIR}/tests/screenviewer/ViewerFixture.h
  ${PROJECT_SOURCE_DIR}/tests/screenviewer/ViewerAgentFixture.h ${PROJECT_SOURCE_DIR}/tests/testagent/AgentHarness.h
  ${PROJECT_SOURCE_DIR}/tests/client/SignIn.h ${PROJECT_SOURCE_DIR}/tests/screensurfaces/Frames.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)
