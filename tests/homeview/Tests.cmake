# The home view offscreen over the real home page on the development server
# in this process, its windows replaced by fakes that log what they are
# asked (the notices window, the clipboard and the clock once the real
# ones); its pictures in the light and the dark variant.
ostrel_add_tests(homeview GUI DEPS Ostrel::AppViews OstrelAppViewsplugin Ostrel::AppThemes OstrelAppThemesplugin Ostrel::AppShell Ostrel::AppViewModels
  Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Media Ostrel::DevServer Ostrel::Qml Qt6::Quick Qt6::Test)
target_sources(tests_homeview PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/home/HomeFixture.h ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/options/OptionsFixture.h ${PROJECT_SOURCE_DIR}/tests/support_panel/SealedCredentials.h)
