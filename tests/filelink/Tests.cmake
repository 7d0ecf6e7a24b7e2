# The file link on fakes: the server calls scripted, the peers on the rtc
# tests' scripted stand-in for the library, the clock a fake one.
ostrel_add_tests(filelink DEPS Ostrel::AppCore Ostrel::Client Ostrel::Transport rtc_shim)
target_sources(tests_filelink PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h)
target_compile_definitions(tests_filelink PRIVATE OSTREL_RTC_SHIM_PATH="$<TARGET_FILE:rtc_shim>")

# The file link against the test agent through the development server, in
# the veth namespace (tests/transport/veth.sh), with coturn for the relayed
# case. The agent is the variant on the shared library that the binding opens.
add_executable(tests_filelink_agent ${CMAKE_CURRENT_LIST_DIR}/agent/FileLinkAgentTests.cc
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
  ${PROJECT_SOURCE_DIR}/tests/support/Turn.h ${PROJECT_SOURCE_DIR}/tests/testagent/AgentHarness.h
  ${PROJECT_SOURCE_DIR}/tests/client/SignIn.h)
target_link_libraries(tests_filelink_agent PRIVATE OstrelTestMain Ostrel::AppCore Ostrel::Client Ostrel::Transport
  Ostrel::TestAgentShared Ostrel::DevServer Qt6::Network GTest::gtest)
target_compile_options(tests_filelink_agent PRIVATE ${OSTREL_WARNINGS})
target_compile_definitions(tests_filelink_agent PRIVATE OSTREL_DATACHANNEL_PATH="$<TARGET_FILE:datachannel>")
set_target_properties(tests_filelink_agent PROPERTIES AUTOMOC ON
  CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/transport/veth.sh")
gtest_discover_tests(tests_filelink_agent DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 180 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
