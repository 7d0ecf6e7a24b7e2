# The file transfer engine and its companions; the test agent's file side is
# the peer where one is needed (in memory, no network). The flood test runs
# the engine over the rtc binding on the transport tests' scripted stand-in
# for the library.
ostrel_add_tests(filetransfer DEPS Ostrel::Transport Ostrel::TestAgent rtc_shim)
target_compile_definitions(tests_filetransfer PRIVATE OSTREL_RTC_SHIM_PATH="$<TARGET_FILE:rtc_shim>")
