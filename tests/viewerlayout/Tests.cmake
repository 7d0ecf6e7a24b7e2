# The screen viewer's layout offscreen: every named control with its kind,
# first state, texts and hints, the language and theme switches, the link
# dot's colours, the one-way toggles, the radio groups; its pictures in the
# light and the dark variant at two sizes.
ostrel_add_tests(viewerlayout GUI DEPS Ostrel::AppViewsViewer OstrelAppViewsViewerplugin
  Ostrel::AppViewsChat OstrelAppViewsChatplugin Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Qml Qt6::Quick Qt6::Test)
target_sources(tests_viewerlayout PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h
  ${PROJECT_SOURCE_DIR}/tests/client/ScriptedApi.h ${PROJECT_SOURCE_DIR}/tests/chat/ChatSupport.h)
