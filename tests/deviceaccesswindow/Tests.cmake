# The device access window offscreen over its view model on the development
# server in this process (so the state, the read-only account and the busy
# phases are the server's): what shows and what is enabled in each phase,
# the two-way bindings, one load per opening, closing; its pictures in the
# light and the dark variant.
ostrel_add_tests(deviceaccesswindow GUI DEPS Ostrel::AppViewsDevices OstrelAppViewsDevicesplugin
  Ostrel::AppThemes OstrelAppThemesplugin Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts
  Ostrel::Client Ostrel::DevServer Ostrel::Qml Qt6::Quick Qt6::Test)
target_sources(tests_deviceaccesswindow PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h ${PROJECT_SOURCE_DIR}/tests/devices/DeviceListFixture.h)
