# The delayed cancellations under ThreadSanitizer: the timer thread, the ends
# of states whose timers come due and their registrations meet on several
# threads. The token's code is built with the tests, not taken from the library.
option(OSTREL_COMMON_TSAN_TESTS "Also build and run the delayed cancellation tests under ThreadSanitizer" ON)
if(OSTREL_COMMON_TSAN_TESTS)
  ostrel_add_tsan_tests(tests_common_tsan SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DelayedCancellationTests.cpp
    ${PROJECT_SOURCE_DIR}/src/common/CancellationToken.cpp
    DEPS Ostrel::Common)
endif()
