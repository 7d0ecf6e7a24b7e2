# The screen viewer view's lifecycle offscreen over scripted sessions on a
# manual clock: start, shown and hidden, the chat panel's count, stop and
# release, the close-all of the sign-out (also on the real clock), and one
# view over a real screen session on a scripted peer.
ostrel_add_tests(viewerview GUI DEPS Ostrel::AppViewsViewer OstrelAppViewsViewerplugin
  Ostrel::AppViewsChat OstrelAppViewsChatplugin Ostrel::AppViewsSupport OstrelAppViewsSupportplugin Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::DevServer Ostrel::Qml Ostrel::Transport Ostrel::TestAgent
  Qt6::Quick Qt6::Test Qt6::WebSockets)
target_sources(tests_viewerview PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h
  ${PROJECT_SOURCE_DIR}/tests/client/ScriptedApi.h ${PROJECT_SOURCE_DIR}/tests/chat/ChatSupport.h
  ${PROJECT_SOURCE_DIR}/tests/remoteinput/RecordingSession.h ${PROJECT_SOURCE_DIR}/tests/screensurfaces/Frames.h
  ${PROJECT_SOURCE_DIR}/tests/screenviewer/ViewerFixture.h ${PROJECT_SOURCE_DIR}/tests/client/SignIn.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)
