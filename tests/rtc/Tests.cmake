# The WebRTC library's tests need no Qt: a plain GoogleTest program.
file(GLOB rtc_test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")

# FFmpeg decodes the browser's H.264 and libopus encodes our voice in the browser tests.
pkg_check_modules(RTC_TEST_FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil)
pkg_check_modules(RTC_TEST_OPUS REQUIRED IMPORTED_TARGET opus)
# OpenH264, the camera's encoder, makes what we send to the browser.
pkg_check_modules(RTC_TEST_OPENH264 REQUIRED IMPORTED_TARGET openh264)

add_executable(tests_rtc ${rtc_test_sources})
target_link_libraries(tests_rtc PRIVATE Ostrel::RtcStatic GTest::gtest GTest::gtest_main PkgConfig::RTC_TEST_FFMPEG
  PkgConfig::RTC_TEST_OPUS PkgConfig::RTC_TEST_OPENH264)
target_compile_options(tests_rtc PRIVATE ${OSTREL_WARNINGS})
# Not __FILE__: ccache's base-dir rewriting makes it relative to the build folder.
target_compile_definitions(tests_rtc PRIVATE OSTREL_RTC_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
# Every test process runs in a loopback-only network namespace.
set_target_properties(tests_rtc PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/loopback.sh")
gtest_discover_tests(tests_rtc DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The same tests against an AddressSanitizer build of the library, so that a
# callback reaching a deleted object shows up as an error, not as luck.
option(OSTREL_RTC_ASAN_TESTS "Also build and run the WebRTC tests under AddressSanitizer" ON)
if(OSTREL_RTC_ASAN_TESTS)
  pkg_check_modules(RTC_TEST_NICE REQUIRED IMPORTED_TARGET nice>=0.1.21)
  pkg_check_modules(RTC_TEST_USRSCTP REQUIRED IMPORTED_TARGET usrsctp>=0.9.5)
  pkg_check_modules(RTC_TEST_SRTP2 REQUIRED IMPORTED_TARGET libsrtp2>=2.5)
  file(GLOB rtc_asan_library_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/rtc/*.cpp")
  add_library(OstrelRtcAsan STATIC ${rtc_asan_library_sources})
  target_include_directories(OstrelRtcAsan PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/rtc/include)
  target_compile_options(OstrelRtcAsan PRIVATE ${OSTREL_WARNINGS} -fsanitize=address -fno-omit-frame-pointer)
  target_link_options(OstrelRtcAsan PUBLIC -fsanitize=address)
  target_link_libraries(OstrelRtcAsan PUBLIC PkgConfig::RTC_TEST_NICE PkgConfig::RTC_TEST_USRSCTP PkgConfig::RTC_TEST_SRTP2
    OpenSSL::SSL OpenSSL::Crypto)

  add_executable(tests_rtc_asan ${rtc_test_sources})
  target_link_libraries(tests_rtc_asan PRIVATE OstrelRtcAsan GTest::gtest GTest::gtest_main PkgConfig::RTC_TEST_FFMPEG
    PkgConfig::RTC_TEST_OPUS PkgConfig::RTC_TEST_OPENH264)
  target_compile_options(tests_rtc_asan PRIVATE ${OSTREL_WARNINGS} -fsanitize=address -fno-omit-frame-pointer)
  target_compile_definitions(tests_rtc_asan PRIVATE OSTREL_RTC_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  set_target_properties(tests_rtc_asan PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/loopback.sh")
  # GLib and usrsctp keep process-wide state until exit; leaks are not what this run looks for.
  gtest_discover_tests(tests_rtc_asan TEST_PREFIX "asan." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 180 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
endif()
