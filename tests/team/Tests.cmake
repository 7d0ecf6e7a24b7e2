# The team page: its rows and summary in a pinned language, the page against
# the development server in this process on the test clock (and once on the
# system's), and the member rows rendered offscreen.
ostrel_add_tests(team GUI DEPS Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::DevServer
  Ostrel::AppThemes OstrelAppThemesplugin Ostrel::AppViewsTeam OstrelAppViewsTeamplugin Ostrel::Qml Qt6::Quick Qt6::Test)
target_sources(tests_team PRIVATE ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h)
