# The screen viewer view on the real clock against the test agent in this
# process, through the console's own peer and the development server: the
# agent's picture in the window, the link dot and the status line, the agent
# going and coming back, frozen frames, the refresh, a change of resolution,
# and the clipboard exchange both ways (text, a picture, files; the cache
# folder in a temporary one). Every test process runs in the veth namespace of
# tests/transport/veth.sh; the tests skip themselves without one.
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/transport/veth.sh")
ostrel_add_tests(viewerviewagent GUI DEPS Ostrel::AppViewsViewer OstrelAppViewsViewerplugin
  Ostrel::AppViewsChat OstrelAppViewsChatplugin Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::DevServer Ostrel::Qml
  Ostrel::TestAgentShared Qt6::Quick Qt6::WebSockets)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_compile_definitions(tests_viewerviewagent PRIVATE OSTREL_DATACHANNEL_PATH="$<TARGET_FILE:datachannel>")
target_sources(tests_viewerviewagent PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/screenviewer/ViewerFixture.h ${PROJECT_SOURCE_DIR}/tests/screenviewer/ViewerAgentFixture.h
  ${PROJECT_SOURCE_DIR}/tests/testagent/AgentHarness.h ${PROJECT_SOURCE_DIR}/tests/client/SignIn.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)
