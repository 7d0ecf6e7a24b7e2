# The file link on fakes: the server calls scripted, the peers on the rtc
# tests' scripted stand-in for the library, the clock a fake one.
ostrel_add_tests(filelink DEPS Ostrel::AppCore Ostrel::Client Ostrel::Transport rtc_shim)
target_sources(tests_filelink PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/filetransfer/FileTransferFixtures.h
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h)
target_compile_definitions(tests_filelink PRIVATE OSTREL_RTC_SHIM_PATH="$<TARGET_FILE:rtc_shim>")
