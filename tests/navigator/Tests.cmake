# The navigator against the development server in-process: first page,
# session ended, client outdated with each install's advice, sign-out.
ostrel_add_tests(navigator GUI DEPS Ostrel::AppViewModels Ostrel::AppShell Ostrel::AppCore Ostrel::AppTexts
  Ostrel::Client Ostrel::DevServer Ostrel::Platform)
target_sources(tests_navigator PRIVATE ${PROJECT_SOURCE_DIR}/tests/hosting/HostingFixture.h)
