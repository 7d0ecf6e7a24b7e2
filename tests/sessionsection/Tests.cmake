# The Sessions section offscreen over the real home page on the development
# server in this process: its figures, banners, search, empty state and
# footer, the request tiles with their actions menu and the colleagues'
# offer cards, clicked through QTest; the home view's windows as recording
# factories; pictures in the light and the dark variant.
ostrel_add_tests(sessionsection GUI DEPS Ostrel::AppViewsHome OstrelAppViewsHomeplugin
  Ostrel::AppViewsSupport OstrelAppViewsSupportplugin Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppShell Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Media
  Ostrel::DevServer Ostrel::Qml Qt6::Quick Qt6::Test)
target_sources(tests_sessionsection PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h ${PROJECT_SOURCE_DIR}/tests/views/QuickSearch.h
  ${PROJECT_SOURCE_DIR}/tests/home/HomeFixture.h ${PROJECT_SOURCE_DIR}/tests/home/Colleagues.h ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/options/OptionsFixture.h)
