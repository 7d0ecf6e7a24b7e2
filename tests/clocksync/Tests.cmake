# Clock sync, latency, receiver reports and the remote sound of a screen
# session, over a fake clock and the audio tests' fake endpoint layer.
ostrel_add_tests(clocksync DEPS Ostrel::AppCore)
target_sources(tests_clocksync PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)
