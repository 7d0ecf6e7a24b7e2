# The chat view and the chat window offscreen, over a chat on a scripted
# API: Enter to send, the draft's length, scrolling to the end, the window's
# share in the view counting, the Files button; their pictures in the light
# and the dark variant.
ostrel_add_tests(chatview GUI DEPS Ostrel::AppViewsChat OstrelAppViewsChatplugin
  Ostrel::AppThemes OstrelAppThemesplugin Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts
  Ostrel::Client Ostrel::Qml Qt6::Quick Qt6::Test)
target_sources(tests_chatview PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h
  ${PROJECT_SOURCE_DIR}/tests/client/ScriptedApi.h ${PROJECT_SOURCE_DIR}/tests/chat/ChatSupport.h)
