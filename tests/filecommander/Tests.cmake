# The file commander's panes, job cards and view model: on the real chat
# session, a scripted side for this computer, the copier tests' scripted
# engine behind the customer's side, and real engines whose handshake the
# test agent's file side answers in memory (or nobody does).
ostrel_add_tests(filecommander DEPS Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Transport
  Ostrel::TestAgent Qt6::Network Qt6::Test)
target_sources(tests_filecommander PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h ${PROJECT_SOURCE_DIR}/tests/client/ScriptedApi.h
  ${PROJECT_SOURCE_DIR}/tests/filecopier/FakeEngine.h ${PROJECT_SOURCE_DIR}/tests/filetransfer/FileTransferFixtures.h)

