# The option pages: the audio, screen, appearance, camera and language pages'
# rules over scripted device lists on the test clock, the real theme manager
# and the development server in this process; the kit's pickers bound to
# them offscreen (with their pictures), and the audio page over a private
# PulseAudio server.
ostrel_add_tests(options GUI DEPS Ostrel::AppViewModels Ostrel::AppCore Ostrel::Client Ostrel::Media Ostrel::DevServer
  Ostrel::AppThemes OstrelAppThemesplugin Ostrel::AppViewsOptions OstrelAppViewsOptionsplugin Ostrel::AppTexts Ostrel::Qml Qt6::Quick Qt6::Test)
# The pickers' pictures, in both Tavrin variants.
target_compile_definitions(tests_options PRIVATE OSTREL_PICTURES_DIR="${PROJECT_BINARY_DIR}/pictures/options")
# The view tests' shared set-up and pictures, and the trace lines.
target_sources(tests_options PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/themes/ThemeTestSupport.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)
