# The home page at the size of a large organisation, offscreen over the real
# home page on the development server in this process: which delegates its
# long lists make, what its sections hold before their first show, and how
# often the style sheet is asked. Nothing here is timed (bench/home_page is).
ostrel_add_tests(homescale GUI DEPS Ostrel::AppViews OstrelAppViewsplugin Ostrel::AppThemes OstrelAppThemesplugin Ostrel::AppShell Ostrel::AppViewModels
  Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Media Ostrel::DevServer Ostrel::Qml Qt6::Quick Qt6::Test)
target_sources(tests_homescale PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h ${PROJECT_SOURCE_DIR}/tests/views/FrameRegions.h
  ${PROJECT_SOURCE_DIR}/tests/home/HomeFixture.h ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/options/OptionsFixture.h)
