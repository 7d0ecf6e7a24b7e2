# The home page's frame (status bar, side menu, page header) offscreen over
# the real home page on the development server in this process, its states
# set through the server's test controls; its pictures in the light and the
# dark variant.
ostrel_add_tests(homeshell GUI DEPS Ostrel::AppViews OstrelAppViewsplugin Ostrel::AppThemes OstrelAppThemesplugin Ostrel::AppShell Ostrel::AppViewModels
  Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Media Ostrel::DevServer Ostrel::Qml Qt6::Quick Qt6::Test)
target_sources(tests_homeshell PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/home/HomeFixture.h ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/options/OptionsFixture.h)
