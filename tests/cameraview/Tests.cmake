# The camera view over real camera pictures in offscreen windows: following
# the picture only while shown, mirror and stretch, and its pictures in the
# light and the dark variant.
ostrel_add_tests(cameraview GUI DEPS Ostrel::AppViewsChat OstrelAppViewsChatplugin
  Ostrel::AppThemes OstrelAppThemesplugin Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts
  Ostrel::Client Ostrel::Qml Qt6::Quick)
target_sources(tests_cameraview PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h)
