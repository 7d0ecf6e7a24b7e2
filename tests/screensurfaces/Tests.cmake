# The screen surfaces and their panel: the geometry as tables, the items in
# offscreen windows, and their pictures in the light and the dark variant.
ostrel_add_tests(screensurfaces GUI DEPS Ostrel::AppViewsViewer OstrelAppViewsViewerplugin
  Ostrel::AppViewsChat OstrelAppViewsChatplugin Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Qml Qt6::Quick Qt6::Test)
target_sources(tests_screensurfaces PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/remoteinput/RecordingSession.h)
# Actual size at a device pixel ratio of 1.5, which only the environment of
# the process sets.
add_test(NAME PanelScaledUnderScaleFactor.ActualSizeAtAPixelRatioOfOneAndAHalfStartsAtTheTopLeft
  COMMAND tests_screensurfaces --gtest_filter=PanelScaled.*)
set_tests_properties(PanelScaledUnderScaleFactor.ActualSizeAtAPixelRatioOfOneAndAHalfStartsAtTheTopLeft PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=1.5"
  FAIL_REGULAR_EXPRESSION "SKIPPED")
