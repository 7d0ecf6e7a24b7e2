# The Devices section offscreen in the home view over the real home page on
# the development server in this process (a technician, an organisation
# administrator): header, tab strip and new-tab flyout, banner, empty states
# and rows, clicked and typed through QTest; the access window a recording
# fake; pictures in the light and the dark variant.
ostrel_add_tests(devicessection GUI DEPS Ostrel::AppViewsHome OstrelAppViewsHomeplugin
  Ostrel::AppViewsDevices OstrelAppViewsDevicesplugin Ostrel::AppViewsSupport OstrelAppViewsSupportplugin
  Ostrel::AppThemes OstrelAppThemesplugin Ostrel::AppShell Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts
  Ostrel::Client Ostrel::Media Ostrel::DevServer Ostrel::Qml Qt6::Quick Qt6::Test)
target_sources(tests_devicessection PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/views/QuickSearch.h ${PROJECT_SOURCE_DIR}/tests/home/HomeFixture.h
  ${PROJECT_SOURCE_DIR}/tests/homeview/FakeWindows.h ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/options/OptionsFixture.h)
