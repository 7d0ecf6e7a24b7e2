# The licence notices: their resources, embedded and from a test folder, and
# the notices window, built offscreen and rendered.
ostrel_add_tests(notices GUI DEPS Ostrel::AppViews OstrelAppViewsplugin Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppTexts Ostrel::Client Ostrel::Qml Qt6::Quick)
# The view tests' shared set-up and pictures.
target_sources(tests_notices PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h)
