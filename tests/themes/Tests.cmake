ostrel_add_tests(themes GUI DEPS Ostrel::AppThemes OstrelAppThemesplugin Qt6::Quick Qt6::Test)
