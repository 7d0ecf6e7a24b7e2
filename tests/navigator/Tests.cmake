# The navigator against the development server in-process: first page,
# session ended, client outdated with each install's advice, sign-out (also
# with a stopping screen viewer, through the shell's close-all).
ostrel_add_tests(navigator GUI DEPS Ostrel::AppViewModels Ostrel::AppShell Ostrel::AppCore Ostrel::AppTexts
  Ostrel::Client Ostrel::DevServer Ostrel::Platform
  Ostrel::AppViewsViewer OstrelAppViewsViewerplugin Ostrel::AppViewsChat OstrelAppViewsChatplugin
  Ostrel::AppThemes OstrelAppThemesplugin Ostrel::Qml Qt6::Quick)
target_sources(tests_navigator PRIVATE ${PROJECT_SOURCE_DIR}/tests/hosting/HostingFixture.h
  ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h)
