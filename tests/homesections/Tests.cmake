# The Team, Network, Account and Options sections offscreen in the real home
# view over the real home page on the development server in this process:
# their widths, states and bindings, clicked through QTest, the relays from a
# scripted probe, the update check over the updater's check socket and
# store of the test's own; the home view's windows as recording factories;
# pictures in the light and the dark variant.
ostrel_add_tests(homesections GUI DEPS Ostrel::AppViews OstrelAppViewsplugin Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppShell Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Media Ostrel::Platform
  Ostrel::DevServer Ostrel::Qml Qt6::Quick Qt6::Test)
target_sources(tests_homesections PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/views/QuickSearch.h ${PROJECT_SOURCE_DIR}/tests/home/HomeFixture.h
  ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h ${PROJECT_SOURCE_DIR}/tests/options/OptionsFixture.h)
