# The WebRTC library's tests need no Qt: a plain GoogleTest program.
file(GLOB rtc_test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")

add_executable(tests_rtc ${rtc_test_sources})
target_link_libraries(tests_rtc PRIVATE Ostrel::RtcStatic GTest::gtest GTest::gtest_main)
target_compile_options(tests_rtc PRIVATE ${OSTREL_WARNINGS})
# Every test process runs in a loopback-only network namespace.
set_target_properties(tests_rtc PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/loopback.sh")
gtest_discover_tests(tests_rtc DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
