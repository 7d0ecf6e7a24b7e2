# The device row offscreen over the real devices view model on the
# development server in this process (an administrator, a plain technician),
# clicked through QTest, confirmations on the test clock and once on the
# system's; its pictures in the light and the dark variant.
ostrel_add_tests(devicerow GUI DEPS Ostrel::AppViewsHome OstrelAppViewsHomeplugin
  Ostrel::AppViewsDevices OstrelAppViewsDevicesplugin Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppShell Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client
  Ostrel::DevServer Ostrel::Qml Qt6::Quick Qt6::Test)
target_sources(tests_devicerow PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h ${PROJECT_SOURCE_DIR}/tests/views/QuickSearch.h
  ${PROJECT_SOURCE_DIR}/tests/devices/DeviceListFixture.h ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h)
