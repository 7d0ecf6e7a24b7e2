# The binding's tests run against a scripted stand-in for libdatachannel.so.
# Its source ends in .cc so that the test program's glob leaves it out.
add_library(rtc_shim SHARED ${CMAKE_CURRENT_LIST_DIR}/shim/RtcShim.cc ${CMAKE_CURRENT_LIST_DIR}/shim/RtcShim.h)
target_include_directories(rtc_shim PUBLIC ${PROJECT_SOURCE_DIR}/src/rtc/include ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(rtc_shim PRIVATE RTC_BUILDING_LIBRARY)

ostrel_add_tests(transport DEPS Ostrel::Transport rtc_shim)
target_compile_definitions(tests_transport PRIVATE
  OSTREL_RTC_SHIM_PATH="$<TARGET_FILE:rtc_shim>"
  OSTREL_RTC_NOT_RTC_PATH="$<TARGET_FILE:ZLIB::ZLIB>")
