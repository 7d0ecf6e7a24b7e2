# The QML control kit: each control loaded offscreen, driven by keys and
# checked against the palette in force.
ostrel_add_tests(kit GUI DEPS Ostrel::AppThemes OstrelAppThemesplugin Qt6::Quick)
