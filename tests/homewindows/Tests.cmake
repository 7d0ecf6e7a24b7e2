# The home view offscreen with the console's own windows, over the real home
# page on the development server in this process and the test agent attached
# to its request: viewers in tabs and in their own windows, chats, the file
# commander, the access window and the credentials dialog opened and closed.
# Every test process runs in the veth namespace of tests/transport/veth.sh;
# the tests skip themselves without one.
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/transport/veth.sh")
ostrel_add_tests(homewindows GUI DEPS Ostrel::AppViews OstrelAppViewsplugin Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppShell Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Media
  Ostrel::DevServer Ostrel::Qml Ostrel::TestAgentShared Qt6::Quick Qt6::Test)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_compile_definitions(tests_homewindows PRIVATE OSTREL_DATACHANNEL_PATH="$<TARGET_FILE:datachannel>")
target_sources(tests_homewindows PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/home/HomeFixture.h ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/options/OptionsFixture.h ${PROJECT_SOURCE_DIR}/tests/testagent/AgentHarness.h)
