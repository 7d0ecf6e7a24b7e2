# The technician's input over screen surfaces in offscreen windows, against a
# recording session on a manual clock (and once on the real clock).
ostrel_add_tests(remoteinput GUI DEPS Ostrel::AppViewsViewer OstrelAppViewsViewerplugin
  Ostrel::AppCore Ostrel::Contracts Qt6::Quick)
target_sources(tests_remoteinput PRIVATE ${PROJECT_SOURCE_DIR}/tests/screensurfaces/Frames.h)
