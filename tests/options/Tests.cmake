# The audio and screen option pages: their rules over scripted device lists
# on the test clock, the kit's picker bound to the audio page offscreen (with
# its pictures), and the audio page over a private PulseAudio server.
ostrel_add_tests(options GUI DEPS Ostrel::AppViewModels Ostrel::AppCore Ostrel::Client Ostrel::Media
  Ostrel::AppThemes OstrelAppThemesplugin Ostrel::AppTexts Ostrel::Qml Qt6::Quick Qt6::Test)
# The picker's pictures, in both Tavrin variants.
target_compile_definitions(tests_options PRIVATE OSTREL_PICTURES_DIR="${PROJECT_BINARY_DIR}/pictures/options")
# The view tests' shared set-up and pictures.
target_sources(tests_options PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h)
