# The chat session's view models: over an API client on a scripted handler,
# the real protected history store, the real file transfer engine with the
# test agent's file side at the other end (in memory), and the development
# server in this process with its hub. The desktop's file manager answers on
# a private D-Bus of the test's own.
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
ostrel_add_tests(chat DEPS Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Transport
  Ostrel::TestAgent Ostrel::DevServer Qt6::Network Qt6::WebSockets Qt6::Test Qt6::DBus)
target_sources(tests_chat PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h
  ${PROJECT_SOURCE_DIR}/tests/client/HubFixture.cpp ${PROJECT_SOURCE_DIR}/tests/client/HubFixture.h
  ${PROJECT_SOURCE_DIR}/tests/client/SignIn.h
  ${PROJECT_SOURCE_DIR}/tests/filetransfer/EngineFixture.h ${PROJECT_SOURCE_DIR}/tests/filetransfer/FileTransferFixtures.h)
