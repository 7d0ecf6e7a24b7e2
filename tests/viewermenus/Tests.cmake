# The viewer's transfer menu over the real actions of two technicians'
# panels on the development server in this process, on the system's clock:
# Ann's viewer invites Bob and passes him the session from its Actions menu,
# and Bob's own panel receives both; pictures in the light and the dark variant.
ostrel_add_tests(viewermenus GUI DEPS Ostrel::AppViewsViewer OstrelAppViewsViewerplugin
  Ostrel::AppViewsChat OstrelAppViewsChatplugin Ostrel::AppViewsSupport OstrelAppViewsSupportplugin
  Ostrel::AppThemes OstrelAppThemesplugin Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client
  Ostrel::Media Ostrel::DevServer Ostrel::Qml Qt6::Quick Qt6::Test)
target_sources(tests_viewermenus PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/views/QuickSearch.h ${PROJECT_SOURCE_DIR}/tests/home/HomeFixture.h
  ${PROJECT_SOURCE_DIR}/tests/home/Colleagues.h ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/options/OptionsFixture.h)
