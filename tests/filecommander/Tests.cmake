# The file commander's panes, job cards and view model: on the real chat
# session, a scripted side for this computer, the copier tests' scripted
# engine behind the customer's side, and real engines whose handshake the
# test agent's file side answers in memory (or nobody does).
ostrel_add_tests(filecommander DEPS Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Transport
  Ostrel::TestAgent Qt6::Network Qt6::Test)
target_sources(tests_filecommander PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h ${PROJECT_SOURCE_DIR}/tests/client/ScriptedApi.h
  ${PROJECT_SOURCE_DIR}/tests/filecopier/FakeEngine.h ${PROJECT_SOURCE_DIR}/tests/filetransfer/FileTransferFixtures.h
  ${PROJECT_SOURCE_DIR}/tests/chat/ChatSupport.h)

# The commander against the test agent through the development server in
# this process, over a real file link, in the veth namespace of
# tests/transport/veth.sh. Its source ends in .cc so that the glob above
# leaves it out.
add_executable(tests_filecommander_agent ${CMAKE_CURRENT_LIST_DIR}/agent/FileCommanderAgentTests.cc
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
  ${PROJECT_SOURCE_DIR}/tests/testagent/AgentHarness.h ${PROJECT_SOURCE_DIR}/tests/client/SignIn.h
  ${PROJECT_SOURCE_DIR}/tests/chat/ChatSupport.h)
target_link_libraries(tests_filecommander_agent PRIVATE OstrelTestMain Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts
  Ostrel::Client Ostrel::Transport Ostrel::TestAgentShared Ostrel::DevServer Qt6::Network GTest::gtest)
target_compile_options(tests_filecommander_agent PRIVATE ${OSTREL_WARNINGS})
target_compile_definitions(tests_filecommander_agent PRIVATE OSTREL_DATACHANNEL_PATH="$<TARGET_FILE:datachannel>")
set_target_properties(tests_filecommander_agent PROPERTIES AUTOMOC ON
  CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/transport/veth.sh")
gtest_discover_tests(tests_filecommander_agent DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 240 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
