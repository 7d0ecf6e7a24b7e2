# FFmpeg decodes what the agent sends, as the console's decoder would.
pkg_check_modules(TESTAGENT_TEST_FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil)
# OpenH264 makes the technician's camera (the rtc tests' encoder).
pkg_check_modules(TESTAGENT_TEST_OPENH264 REQUIRED IMPORTED_TARGET openh264)
# Every test process runs in a network namespace with a veth pair; the target
# takes its emulator when it is made, and test discovery reads it from there.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/veth.sh")
ostrel_add_tests(testagent DEPS Ostrel::TestAgent Ostrel::DevServer Qt6::Network PkgConfig::TESTAGENT_TEST_FFMPEG
  PkgConfig::TESTAGENT_TEST_OPENH264)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_compile_definitions(tests_testagent PRIVATE DEVSERVER_PROGRAM="$<TARGET_FILE:devserver>"
  TESTAGENT_PROGRAM="$<TARGET_FILE:testagent>")
add_dependencies(tests_testagent devserver testagent)
# The rtc tests' encoder helper (header only).
target_sources(tests_testagent PRIVATE ${PROJECT_SOURCE_DIR}/tests/rtc/Encoder.h)
# FFmpeg reads back what the agent sends (shared with the transport agent tests).
target_sources(tests_testagent PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/H264Units.h)
