# The support panel against the development server in this process (HTTP and
# hub), on the shared test clock, in a pinned language and time zone, with
# the account's chat histories in a real protected store.
ostrel_add_tests(support_panel DEPS Ostrel::AppShell Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client
  Ostrel::DevServer Qt6::Test)
target_sources(tests_support_panel PRIVATE ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h)

# The panel's file links against the test agent through the development
# server in this process, in the veth namespace of tests/transport/veth.sh.
# Its source ends in .cc so that the glob above leaves it out.
add_executable(tests_support_panel_agent ${CMAKE_CURRENT_LIST_DIR}/agent/SupportPanelAgentTests.cc
  ${CMAKE_CURRENT_LIST_DIR}/PanelFixture.h ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
  ${PROJECT_SOURCE_DIR}/tests/testagent/AgentHarness.h)
target_link_libraries(tests_support_panel_agent PRIVATE OstrelTestMain Ostrel::AppViewModels Ostrel::AppCore
  Ostrel::AppTexts Ostrel::Client Ostrel::Transport Ostrel::TestAgentShared Ostrel::DevServer Qt6::Network Qt6::Test
  GTest::gtest)
target_compile_options(tests_support_panel_agent PRIVATE ${OSTREL_WARNINGS})
target_compile_definitions(tests_support_panel_agent PRIVATE OSTREL_DATACHANNEL_PATH="$<TARGET_FILE:datachannel>")
set_target_properties(tests_support_panel_agent PROPERTIES AUTOMOC ON
  CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/transport/veth.sh")
gtest_discover_tests(tests_support_panel_agent DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 240 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
