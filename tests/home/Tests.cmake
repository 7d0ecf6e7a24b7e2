# The home page against the development server in this process (HTTP and
# hub) with its real sections, scripted device lists and relay probe, on the
# shared test clock, in a pinned language, with the per-user folder in a
# temporary folder; the main window's close through the shell's finder.
ostrel_add_tests(home DEPS Ostrel::AppShell Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client
  Ostrel::Media Ostrel::DevServer Qt6::Test)
target_sources(tests_home PRIVATE ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/options/OptionsFixture.h)
