# The chat session's view models: over an API client on a scripted handler,
# the real protected history store, the real file transfer engine with the
# test agent's file side at the other end (in memory), and the development
# server in this process with its hub. The desktop's file manager answers on
# a private D-Bus of the test's own.
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
ostrel_add_tests(chat DEPS Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Transport
  Ostrel::TestAgent Ostrel::DevServer Qt6::Network Qt6::WebSockets Qt6::Test Qt6::DBus)
target_sources(tests_chat PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h ${PROJECT_SOURCE_DIR}/tests/client/ScriptedApi.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h
  ${PROJECT_SOURCE_DIR}/tests/client/HubFixture.cpp ${PROJECT_SOURCE_DIR}/tests/client/HubFixture.h
  ${PROJECT_SOURCE_DIR}/tests/client/SignIn.h
  ${PROJECT_SOURCE_DIR}/tests/filetransfer/EngineFixture.h ${PROJECT_SOURCE_DIR}/tests/filetransfer/FileTransferFixtures.h)

# The media side on a real voice link over the transport tests' scripted
# stand-in for the library, with the audio tests' fake endpoints and the
# camera call's fakes.
target_link_libraries(tests_chat PRIVATE rtc_shim)
target_compile_definitions(tests_chat PRIVATE OSTREL_RTC_SHIM_PATH="$<TARGET_FILE:rtc_shim>")
target_sources(tests_chat PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
  ${PROJECT_SOURCE_DIR}/tests/cameracall/CameraCallFakes.h)

# The chat's media side against the test agent through the development
# server, in the transport tests' veth namespace. Its source ends in .cc so
# that the glob above leaves it out.
add_executable(tests_chat_agent ${CMAKE_CURRENT_LIST_DIR}/agent/ChatMediaAgentTests.cc
  ${CMAKE_CURRENT_LIST_DIR}/ChatFixture.h ${CMAKE_CURRENT_LIST_DIR}/ChatSupport.h
  ${PROJECT_SOURCE_DIR}/tests/testagent/AgentSession.h ${PROJECT_SOURCE_DIR}/tests/testagent/AgentHarness.h
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h ${PROJECT_SOURCE_DIR}/tests/client/ScriptedApi.h
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
  ${PROJECT_SOURCE_DIR}/tests/camera/FakeCameraCapture.cpp ${PROJECT_SOURCE_DIR}/tests/camera/FakeCameraCapture.h
  ${PROJECT_SOURCE_DIR}/tests/camera/CameraTestPictures.cpp ${PROJECT_SOURCE_DIR}/tests/camera/CameraTestPictures.h)
target_link_libraries(tests_chat_agent PRIVATE OstrelTestMain Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts
  Ostrel::Client Ostrel::Transport Ostrel::TestAgentShared Ostrel::DevServer Qt6::Network GTest::gtest)
target_compile_options(tests_chat_agent PRIVATE ${OSTREL_WARNINGS})
target_compile_definitions(tests_chat_agent PRIVATE OSTREL_DATACHANNEL_PATH="$<TARGET_FILE:datachannel>")
set_target_properties(tests_chat_agent PROPERTIES
  CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/transport/veth.sh")
gtest_discover_tests(tests_chat_agent DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 180 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
