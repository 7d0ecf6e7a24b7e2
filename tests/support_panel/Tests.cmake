# The support panel against the development server in this process (HTTP and
# hub), on the shared test clock, in a pinned language and time zone, with
# the account's chat histories in a real protected store.
ostrel_add_tests(support_panel DEPS Ostrel::AppShell Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client
  Ostrel::DevServer Qt6::Test)
target_sources(tests_support_panel PRIVATE ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h)
