# The viewer's screens, detached screens, actual size and floating bar, its
# menus, resolution menu, screen captures and the customer's camera, and its windows: the own window, the tabs window with its flyout and the
# detached screen window, offscreen over scripted sessions and on the
# console's own application (its shutdown closes them); their pictures in the
# light and the dark variant. The window states once more under Xvfb.
add_executable(tests_viewerwindows
  ${PROJECT_SOURCE_DIR}/tests/viewerwindows/Main.cpp
  ${PROJECT_SOURCE_DIR}/tests/viewerwindows/ViewerWindows.h
  ${PROJECT_SOURCE_DIR}/tests/viewerwindows/ViewerScreensTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/viewerwindows/ViewerWindowsTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/viewerwindows/ViewerWindowsPictures.cpp
  ${PROJECT_SOURCE_DIR}/tests/viewerwindows/ViewerFeaturesTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/viewerwindows/ViewerFeaturesPictures.cpp
  ${PROJECT_SOURCE_DIR}/tests/viewerwindows/ViewerMenusTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/viewerwindows/ViewerMenusPictures.cpp
  ${PROJECT_SOURCE_DIR}/tests/viewerview/ViewerView.h
  ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/support/TestSupport.h ${PROJECT_SOURCE_DIR}/tests/support/TestSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/ManualClock.h ${PROJECT_SOURCE_DIR}/tests/support/ManualClock.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/StepClock.h
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h
  ${PROJECT_SOURCE_DIR}/tests/client/ScriptedApi.h ${PROJECT_SOURCE_DIR}/tests/chat/ChatSupport.h
  ${PROJECT_SOURCE_DIR}/tests/remoteinput/RecordingSession.h ${PROJECT_SOURCE_DIR}/tests/screensurfaces/Frames.h)
target_link_libraries(tests_viewerwindows PRIVATE Ostrel::AppShell Ostrel::AppViewsViewer OstrelAppViewsViewerplugin
  Ostrel::AppViewsChat OstrelAppViewsChatplugin Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Qml Ostrel::Common
  Qt6::Quick Qt6::Test QCoro6::Core GTest::gtest GTest::gmock)
target_include_directories(tests_viewerwindows PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_compile_options(tests_viewerwindows PRIVATE ${OSTREL_WARNINGS})
set_target_properties(tests_viewerwindows PROPERTIES AUTOMOC ON)
gtest_discover_tests(tests_viewerwindows
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# Offscreen only imitates window states: the full-screen and closing cases
# again on a real X server.
find_program(OSTREL_XVFB_RUN xvfb-run)
if(OSTREL_XVFB_RUN)
  add_test(NAME ViewerWindowsUnderXvfb.WindowStates
    COMMAND ${OSTREL_XVFB_RUN} -a $<TARGET_FILE:tests_viewerwindows> --gtest_filter=WindowsTest.*)
  set_tests_properties(ViewerWindowsUnderXvfb.WindowStates PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;LC_ALL=C.UTF-8" TIMEOUT 180)
endif()

# The microphone of the tabs' picture on a real voice link over the transport
# tests' scripted stand-in for the library, as the chat view's tests do.
target_link_libraries(tests_viewerwindows PRIVATE rtc_shim Ostrel::Transport)
target_compile_definitions(tests_viewerwindows PRIVATE OSTREL_RTC_SHIM_PATH="$<TARGET_FILE:rtc_shim>")
target_sources(tests_viewerwindows PRIVATE ${PROJECT_SOURCE_DIR}/tests/chat/VoiceRig.h
  ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.cpp ${PROJECT_SOURCE_DIR}/tests/audio/FakeEndpoints.h
  ${PROJECT_SOURCE_DIR}/tests/cameracall/CameraCallFakes.h)
