# The voice link over a file-link peer on the transport tests' scripted
# stand-in for the library, with the audio tests' fake endpoints and the
# camera call's fakes.
ostrel_add_tests(voicelink DEPS Ostrel::Transport rtc_shim)
target_compile_definitions(tests_voicelink PRIVATE OSTREL_RTC_SHIM_PATH="$<TARGET_FILE:rtc_shim>")
target_sources(tests_voicelink PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
  ${PROJECT_SOURCE_DIR}/tests/cameracall/CameraCallFakes.h)

# The voice link against the test agent through the development server, in
# the transport tests' veth namespace. Its source ends in .cc so that the
# glob above leaves it out.
add_executable(tests_voicelink_agent ${CMAKE_CURRENT_LIST_DIR}/agent/VoiceLinkAgentTests.cc
  ${PROJECT_SOURCE_DIR}/tests/testagent/AgentSession.h ${PROJECT_SOURCE_DIR}/tests/testagent/AgentHarness.h
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
  ${PROJECT_SOURCE_DIR}/tests/camera/FakeCameraCapture.cpp ${PROJECT_SOURCE_DIR}/tests/camera/FakeCameraCapture.h
  ${PROJECT_SOURCE_DIR}/tests/camera/CameraTestPictures.cpp ${PROJECT_SOURCE_DIR}/tests/camera/CameraTestPictures.h)
target_link_libraries(tests_voicelink_agent PRIVATE OstrelTestMain Ostrel::Transport Ostrel::TestAgentShared
  Ostrel::DevServer Qt6::Network GTest::gtest)
target_compile_options(tests_voicelink_agent PRIVATE ${OSTREL_WARNINGS})
target_compile_definitions(tests_voicelink_agent PRIVATE OSTREL_DATACHANNEL_PATH="$<TARGET_FILE:datachannel>")
set_target_properties(tests_voicelink_agent PROPERTIES
  CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/transport/veth.sh")
gtest_discover_tests(tests_voicelink_agent DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 180 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
