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

# The toggles and the camera pictures on a real voice link over the
# transport tests' scripted stand-in for the library, with the audio tests'
# fake endpoints and the camera call's fakes, as the chat's media tests do.
target_link_libraries(tests_chatview PRIVATE rtc_shim Ostrel::Transport)
target_compile_definitions(tests_chatview PRIVATE OSTREL_RTC_SHIM_PATH="$<TARGET_FILE:rtc_shim>")
target_sources(tests_chatview PRIVATE ${PROJECT_SOURCE_DIR}/tests/chat/VoiceRig.h
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
  ${PROJECT_SOURCE_DIR}/tests/cameracall/CameraCallFakes.h)
