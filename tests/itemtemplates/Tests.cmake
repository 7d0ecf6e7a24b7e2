# The home page's small item templates offscreen (device tabs with their
# menu and panel, access checks, tab choices, colleague rows, the relay list
# panel) over the real devices view model and support panel on the
# development server in this process, clicked through QTest; their pictures
# in the light and the dark variant.
ostrel_add_tests(itemtemplates GUI DEPS Ostrel::AppViewsHome OstrelAppViewsHomeplugin
  Ostrel::AppViewsDevices OstrelAppViewsDevicesplugin Ostrel::AppViewsSupport OstrelAppViewsSupportplugin
  Ostrel::AppViewsNetwork OstrelAppViewsNetworkplugin Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppShell Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Media
  Ostrel::DevServer Ostrel::Qml Qt6::Quick Qt6::Test)
target_sources(tests_itemtemplates PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h ${PROJECT_SOURCE_DIR}/tests/views/QuickSearch.h
  ${PROJECT_SOURCE_DIR}/tests/home/HomeFixture.h ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/options/OptionsFixture.h)
