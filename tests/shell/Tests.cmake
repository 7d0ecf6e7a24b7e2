# The console shell: view-model base, commands, window model, error log and
# hooks, console language, and the composition root against the development
# server and a scripted loopback server.
ostrel_add_tests(shell GUI DEPS Ostrel::AppShell Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client
  Ostrel::DevServer)
target_sources(tests_shell PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/client/LoopbackServer.cpp ${PROJECT_SOURCE_DIR}/tests/client/LoopbackServer.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)
