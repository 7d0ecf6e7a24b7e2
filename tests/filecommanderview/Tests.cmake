# The file commander's decisions and its question queue without pixels; its
# panes and window offscreen on the commander fixture's scripted sides: the
# selection, keys, dialogs, closing, the registry, drops; their pictures in
# the light and the dark variant; the chat's Files button opening it.
ostrel_add_tests(filecommanderview GUI DEPS Ostrel::AppViews OstrelAppViewsplugin
  Ostrel::AppViewsChat OstrelAppViewsChatplugin Ostrel::AppViewsFiles OstrelAppViewsFilesplugin
  Ostrel::AppThemes OstrelAppThemesplugin Ostrel::AppViewModels Ostrel::AppTexts Ostrel::AppCore Ostrel::Common
  Ostrel::Client Ostrel::Transport Ostrel::TestAgent Ostrel::Qml Qt6::Network Qt6::Quick Qt6::Test)
target_sources(tests_filecommanderview PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h
  ${PROJECT_SOURCE_DIR}/tests/filecommander/CommanderFixture.h
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h ${PROJECT_SOURCE_DIR}/tests/client/ScriptedApi.h
  ${PROJECT_SOURCE_DIR}/tests/filecopier/FakeEngine.h ${PROJECT_SOURCE_DIR}/tests/filetransfer/FileTransferFixtures.h
  ${PROJECT_SOURCE_DIR}/tests/chat/ChatSupport.h)
# Real drags between the panes, which the offscreen platform does not carry.
find_program(OSTREL_XVFB_RUN xvfb-run)
if(OSTREL_XVFB_RUN)
  add_test(NAME FileCommanderUnderXvfb.Drags
    COMMAND ${OSTREL_XVFB_RUN} -a $<TARGET_FILE:tests_filecommanderview> --gtest_filter=CommanderWindowOnScreen.*)
  set_tests_properties(FileCommanderUnderXvfb.Drags PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;OSTREL_FILES_ON_SCREEN=1;LC_ALL=C.UTF-8" TIMEOUT 120)
endif()
