# The voice link over a file-link peer on the transport tests' scripted
# stand-in for the library, with the audio tests' fake endpoints and the
# camera call's fakes.
ostrel_add_tests(voicelink DEPS Ostrel::Transport rtc_shim)
target_compile_definitions(tests_voicelink PRIVATE OSTREL_RTC_SHIM_PATH="$<TARGET_FILE:rtc_shim>")
target_sources(tests_voicelink PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
  ${PROJECT_SOURCE_DIR}/tests/cameracall/CameraCallFakes.h)
