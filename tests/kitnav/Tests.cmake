# The control kit's navigation, collection and overlay controls, loaded
# offscreen and driven by synthetic pointer, key and drag events.
ostrel_add_tests(kitnav GUI DEPS Ostrel::AppThemes OstrelAppThemesplugin Qt6::Quick Qt6::Test)
