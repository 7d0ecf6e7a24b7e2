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
target_sources(tests_screenviewer PRIVATE ${PROJECT_SOURCE_DIR}/tests/testagent/AgentHarness.h
  ${PROJECT_SOURCE_DIR}/tests/client/SignIn.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)

# The scripted-peer tests again with the viewer and its streams built under
# ThreadSanitizer: the peer's threads, the decode threads and the UI thread
# meet in these two files. The rest of the program stays as it is; the
# viewer's meta-object code comes from the core library (no moc here).
option(OSTREL_VIEWER_TSAN_TESTS "Also build and run the screen viewer tests under ThreadSanitizer" ON)
if(OSTREL_VIEWER_TSAN_TESTS)
  set(viewer_dir ${PROJECT_SOURCE_DIR}/src/App/Ostrel.App.Core/Realtime)
  ostrel_add_tsan_tests(tests_screenviewer_tsan SOURCES
    ${viewer_dir}/ScreenViewer.cpp ${viewer_dir}/ScreenStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ViewerLifecycleTests.cpp ${CMAKE_CURRENT_LIST_DIR}/ViewerMessagesTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ViewerFixture.h ${PROJECT_SOURCE_DIR}/tests/client/SignIn.h
    ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h
    DEPS Ostrel::AppCore Ostrel::Client Ostrel::DevServer Qt6::Gui Qt6::WebSockets)
  target_include_directories(tests_screenviewer_tsan PRIVATE ${PROJECT_BINARY_DIR}/generated)
  set_target_properties(tests_screenviewer_tsan PROPERTIES AUTOMOC OFF)
endif()
