# The voice call over the audio tests' fake endpoint layer, the device switch,
# the media texts and the camera picker entries.
ostrel_add_tests(voice DEPS Ostrel::Media)
target_sources(tests_voice PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)
