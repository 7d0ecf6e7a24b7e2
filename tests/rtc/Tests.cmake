# The WebRTC library's tests need no Qt: plain GoogleTest programs.
file(GLOB rtc_test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")
# Tests against independent peers (Chromium, werift) run one at a time.
set(rtc_browser_sources "${CMAKE_CURRENT_LIST_DIR}/ChromiumTests.cpp" "${CMAKE_CURRENT_LIST_DIR}/WeriftTests.cpp")
# Where scripts/install-deps.sh puts the pinned werift.
set(OSTREL_WERIFT_DIR "$ENV{HOME}/.cache/ostrel/werift-0.24.4")
list(REMOVE_ITEM rtc_test_sources ${rtc_browser_sources})

# FFmpeg decodes the browser's H.264 and libopus encodes our voice in the browser tests.
pkg_check_modules(RTC_TEST_FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil)
pkg_check_modules(RTC_TEST_OPUS REQUIRED IMPORTED_TARGET opus)
# OpenH264, the camera's encoder, makes what we send to the browser.
pkg_check_modules(RTC_TEST_OPENH264 REQUIRED IMPORTED_TARGET openh264)

# One test program on `library`; every test process runs in a loopback-only
# network namespace.
function(ostrel_rtc_test_program name library prefix timeout)
  cmake_parse_arguments(ARG "SERIAL;ASAN" "" "SOURCES" ${ARGN})
  # coturn's starter is shared with the console's relay tests.
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/Turn.h)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The pools behind usrsctp's allocator are tested directly.
  target_link_libraries(${name} PRIVATE ${library} OstrelSctpZones GTest::gtest GTest::gtest_main
    PkgConfig::RTC_TEST_FFMPEG PkgConfig::RTC_TEST_OPUS PkgConfig::RTC_TEST_OPENH264)
  target_compile_options(${name} PRIVATE ${OSTREL_WARNINGS})
  if(ARG_ASAN)
    target_compile_options(${name} PRIVATE -fsanitize=address -fno-omit-frame-pointer)
  endif()
  # Not __FILE__: ccache's base-dir rewriting makes it relative to the build folder.
  target_compile_definitions(${name} PRIVATE OSTREL_RTC_TEST_DIR="${CMAKE_CURRENT_FUNCTION_LIST_DIR}"
    OSTREL_WERIFT_DIR="${OSTREL_WERIFT_DIR}")
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/loopback.sh")
  set(properties TIMEOUT ${timeout})
  if(ARG_ASAN)
    # GLib and usrsctp keep process-wide state until exit; leaks are not what this run looks for.
    list(APPEND properties ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  endif()
  if(ARG_SERIAL)
    # A browser starved of CPU by a parallel test run drops datagrams in bursts.
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${prefix}" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

ostrel_rtc_test_program(tests_rtc Ostrel::RtcStatic "" 120 SOURCES ${rtc_test_sources})
ostrel_rtc_test_program(tests_rtc_browser Ostrel::RtcStatic "" 120 SERIAL SOURCES ${rtc_browser_sources})

# The same tests against an AddressSanitizer build of the library, so that a
# callback reaching a deleted object shows up as an error, not as luck.
option(OSTREL_RTC_ASAN_TESTS "Also build and run the WebRTC tests under AddressSanitizer" ON)
if(OSTREL_RTC_ASAN_TESTS)
  pkg_check_modules(RTC_TEST_NICE REQUIRED IMPORTED_TARGET nice>=0.1.21)
  pkg_check_modules(RTC_TEST_SRTP2 REQUIRED IMPORTED_TARGET libsrtp2>=2.5)
  file(GLOB rtc_asan_library_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/rtc/*.cpp" "${PROJECT_SOURCE_DIR}/src/rtc/*.h"
    "${PROJECT_SOURCE_DIR}/src/rtc/include/rtc/rtc.h")
  add_library(OstrelRtcAsan STATIC ${rtc_asan_library_sources})
  target_include_directories(OstrelRtcAsan PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/rtc/include)
  target_compile_definitions(OstrelRtcAsan PUBLIC OSTREL_RTC_TEST_HOOKS)
  target_compile_options(OstrelRtcAsan PRIVATE ${OSTREL_WARNINGS} -fsanitize=address -fno-omit-frame-pointer)
  target_link_options(OstrelRtcAsan PUBLIC -fsanitize=address)
  target_link_libraries(OstrelRtcAsan PUBLIC PkgConfig::RTC_TEST_NICE OstrelUsrsctp PkgConfig::RTC_TEST_SRTP2
    OpenSSL::SSL OpenSSL::Crypto)

  ostrel_rtc_test_program(tests_rtc_asan OstrelRtcAsan "asan." 180 ASAN SOURCES ${rtc_test_sources})
  ostrel_rtc_test_program(tests_rtc_browser_asan OstrelRtcAsan "asan." 180 ASAN SERIAL SOURCES ${rtc_browser_sources})
endif()
