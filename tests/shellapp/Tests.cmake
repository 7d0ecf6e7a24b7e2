# The console's application class: its own main, since the application
# under test is the one the program runs.
add_executable(tests_shellapp ${PROJECT_SOURCE_DIR}/tests/shellapp/AppTests.cpp)
target_link_libraries(tests_shellapp PRIVATE Ostrel::AppShell GTest::gtest)
target_include_directories(tests_shellapp PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(tests_shellapp PRIVATE ${OSTREL_WARNINGS})
set_target_properties(tests_shellapp PROPERTIES AUTOMOC ON)
gtest_discover_tests(tests_shellapp
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
