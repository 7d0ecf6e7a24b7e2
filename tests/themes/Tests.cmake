ostrel_add_tests(themes GUI DEPS Ostrel::AppThemes OstrelAppThemesplugin Qt6::Quick Qt6::Test)
target_sources(tests_themes PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/FrameRegions.h)
