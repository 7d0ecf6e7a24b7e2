# The computer information and administrator credentials windows offscreen,
# on scripted loaders and send operations, in a pinned language and time
# zone, typed into with keys; their pictures in the light and dark variants.
ostrel_add_tests(supportwindows GUI DEPS Ostrel::AppViewsSupport OstrelAppViewsSupportplugin
  Ostrel::AppThemes OstrelAppThemesplugin Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Qml
  Qt6::Quick Qt6::Test)
target_sources(tests_supportwindows PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)
