# Start-up and shutdown: the console's application with its own main (the
# application under test is the one the program runs), the program itself for
# a second start, and its window class under Xvfb.
add_executable(tests_startup
  ${PROJECT_SOURCE_DIR}/tests/startup/StartupTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/hosting/HostingFixture.h
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h
  ${PROJECT_SOURCE_DIR}/tests/support/ManualClock.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/ManualClock.h
  ${PROJECT_SOURCE_DIR}/tests/support/TestSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TestSupport.h)
target_link_libraries(tests_startup PRIVATE Ostrel::AppShell Ostrel::AppViews Ostrel::AppThemes Ostrel::AppCore Ostrel::Client
  Ostrel::Platform Ostrel::DevServer Qt6::Quick GTest::gtest)
target_include_directories(tests_startup PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(tests_startup PRIVATE ${OSTREL_WARNINGS})
set_target_properties(tests_startup PROPERTIES AUTOMOC ON)
add_dependencies(tests_startup Ostrel.App)
target_compile_definitions(tests_startup PRIVATE OSTREL_CONSOLE_PROGRAM="$<TARGET_FILE:Ostrel.App>")
gtest_discover_tests(tests_startup
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

find_program(OSTREL_XVFB_RUN xvfb-run)
find_program(OSTREL_XPROP xprop)
find_program(OSTREL_XWININFO xwininfo)
if(OSTREL_XVFB_RUN AND OSTREL_XPROP AND OSTREL_XWININFO)
  add_test(NAME ConsoleUnderXvfb.WindowClass
    COMMAND ${OSTREL_XVFB_RUN} -a sh ${PROJECT_SOURCE_DIR}/tests/startup/window-class.sh $<TARGET_FILE:Ostrel.App>)
  set_tests_properties(ConsoleUnderXvfb.WindowClass PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb;LC_ALL=C.UTF-8" TIMEOUT 60)
endif()
