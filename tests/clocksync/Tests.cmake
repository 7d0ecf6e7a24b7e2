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
  ${PROJECT_SOURCE_DIR}/tests/screenviewer/ViewerFixture.h ${PROJECT_SOURCE_DIR}/tests/screenviewer/ViewerAgentFixture.h
  ${PROJECT_SOURCE_DIR}/tests/testagent/AgentHarness.h ${PROJECT_SOURCE_DIR}/tests/client/SignIn.h
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)

# The viewer's timing tests again with the viewer, its streams, the report
# timer, clock sync and the sound path under ThreadSanitizer: the report
# timer's thread meets the peer's threads and the UI thread there. The rest
# of the program stays as it is (see tests/screenviewer/Tests.cmake).
option(OSTREL_VIEWER_TSAN_TESTS "Also build and run the screen viewer tests under ThreadSanitizer" ON)
if(OSTREL_VIEWER_TSAN_TESTS)
  set(realtime_dir ${PROJECT_SOURCE_DIR}/src/App/Ostrel.App.Core/Realtime)
  ostrel_add_tsan_tests(tests_clocksync_tsan SOURCES
    ${realtime_dir}/ScreenViewer.cpp ${realtime_dir}/ScreenStream.cpp ${realtime_dir}/ClockSync.cpp
    ${realtime_dir}/QueueDelayEstimator.cpp ${realtime_dir}/SessionTiming.cpp ${realtime_dir}/ReportTimer.cpp
    ${realtime_dir}/ScreenSound.cpp ${realtime_dir}/LatencyText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ViewerTimingTests.cpp ${CMAKE_CURRENT_LIST_DIR}/FakeClock.h
    ${CMAKE_CURRENT_LIST_DIR}/SoundFixtures.h ${PROJECT_SOURCE_DIR}/tests/screenviewer/ViewerFixture.h
    ${PROJECT_SOURCE_DIR}/tests/client/SignIn.h
    ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
    DEPS Ostrel::AppCore Ostrel::Client Ostrel::DevServer Qt6::Gui Qt6::WebSockets)
  target_include_directories(tests_clocksync_tsan PRIVATE ${PROJECT_BINARY_DIR}/generated)
  set_target_properties(tests_clocksync_tsan PROPERTIES AUTOMOC OFF)
endif()
