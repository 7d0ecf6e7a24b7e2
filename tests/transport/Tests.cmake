# The binding's tests run against a scripted stand-in for libdatachannel.so.
# Its source ends in .cc so that the test program's glob leaves it out.
add_library(rtc_shim SHARED ${CMAKE_CURRENT_LIST_DIR}/shim/RtcShim.cc ${CMAKE_CURRENT_LIST_DIR}/shim/RtcShim.h)
target_include_directories(rtc_shim PUBLIC ${PROJECT_SOURCE_DIR}/src/rtc/include ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(rtc_shim PRIVATE RTC_BUILDING_LIBRARY)

ostrel_add_tests(transport DEPS Ostrel::Transport rtc_shim)
target_compile_definitions(tests_transport PRIVATE
  OSTREL_RTC_SHIM_PATH="$<TARGET_FILE:rtc_shim>"
  OSTREL_RTC_NOT_RTC_PATH="$<TARGET_FILE:ZLIB::ZLIB>")

# The peers against the real library, in a namespace with a veth pair (veth.sh).
function(ostrel_transport_peer_tests name library prefix)
  add_executable(${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/peers/PeerTests.cc ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TestPeer.h
    ${PROJECT_SOURCE_DIR}/tests/support/Turn.h)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  # The answerer calls the very file the binding opens, so both share one copy of the library.
  target_link_libraries(${name} PRIVATE OstrelTestMain Ostrel::Transport ${library} Qt6::Network GTest::gtest)
  target_compile_options(${name} PRIVATE ${OSTREL_WARNINGS})
  target_compile_definitions(${name} PRIVATE OSTREL_DATACHANNEL_PATH="$<TARGET_FILE:${library}>")
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/veth.sh")
  gtest_discover_tests(${name} TEST_PREFIX "${prefix}" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ${ARGN})
endfunction()

ostrel_transport_peer_tests(tests_transport_peers datachannel "")

# Again on an AddressSanitizer build of the library, so that a callback
# reaching a disposed peer shows up as an error.
if(TARGET OstrelRtcAsan)
  add_library(datachannel_asan SHARED ${PROJECT_SOURCE_DIR}/src/rtc/include/rtc/rtc.h)
  target_link_libraries(datachannel_asan PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,OstrelRtcAsan>")
  target_link_options(datachannel_asan PRIVATE -fsanitize=address)
  set_target_properties(datachannel_asan PROPERTIES OUTPUT_NAME datachannel LINKER_LANGUAGE CXX
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/asan)
  ostrel_transport_peer_tests(tests_transport_peers_asan datachannel_asan "asan."
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  target_compile_options(tests_transport_peers_asan PRIVATE -fsanitize=address -fno-omit-frame-pointer)
  target_link_options(tests_transport_peers_asan PRIVATE -fsanitize=address)
endif()

# The console's screen and file-link peers against the test agent through the
# development server, in the veth namespace. The agent is the variant on the
# shared library, so that it and the binding share one copy of it.
pkg_check_modules(TRANSPORT_TEST_MEDIA REQUIRED IMPORTED_TARGET libavcodec libavutil opus openh264)
# The rtc tests' encoder helper (header only) makes this side's camera.
add_executable(tests_transport_agent ${CMAKE_CURRENT_LIST_DIR}/agent/AgentPeerTests.cc
  ${PROJECT_SOURCE_DIR}/tests/testagent/AgentSession.h ${PROJECT_SOURCE_DIR}/tests/testagent/AgentHarness.h
  ${PROJECT_SOURCE_DIR}/tests/rtc/Encoder.h ${PROJECT_SOURCE_DIR}/tests/support/H264Units.h)
target_link_libraries(tests_transport_agent PRIVATE OstrelTestMain Ostrel::Transport Ostrel::TestAgentShared
  Ostrel::DevServer Qt6::Network PkgConfig::TRANSPORT_TEST_MEDIA GTest::gtest)
target_compile_options(tests_transport_agent PRIVATE ${OSTREL_WARNINGS})
target_compile_definitions(tests_transport_agent PRIVATE OSTREL_DATACHANNEL_PATH="$<TARGET_FILE:datachannel>")
set_target_properties(tests_transport_agent PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/veth.sh")
gtest_discover_tests(tests_transport_agent DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 180 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
