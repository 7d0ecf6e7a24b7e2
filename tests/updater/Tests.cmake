ostrel_add_tests(updater DEPS Ostrel::Updater Ostrel::Platform Ostrel::Contracts OpenSSL::Crypto)
# The throw-away signing key of the contract tests.
target_sources(tests_updater PRIVATE ${PROJECT_SOURCE_DIR}/tests/contracts/ReleaseTestKey.cpp
  ${PROJECT_SOURCE_DIR}/tests/contracts/ReleaseTestKey.h)

# The program with its machine under a test root, run as a subprocess.
add_executable(updater_test_program ${CMAKE_CURRENT_LIST_DIR}/program/TestProgram.cxx)
target_link_libraries(updater_test_program PRIVATE Ostrel::Updater)
add_dependencies(tests_updater updater_test_program Tavrin.ConsoleUpdater)
target_compile_definitions(tests_updater PRIVATE
  UPDATER_PROGRAM="$<TARGET_FILE:Tavrin.ConsoleUpdater>"
  UPDATER_TEST_PROGRAM="$<TARGET_FILE:updater_test_program>")

# The machine-wide package (cpack -G DEB) holds the programs, the library and the unit.
set(updater_package_console "")
if(TARGET Ostrel.App)
  set(updater_package_console "with-console")
endif()
add_test(NAME updater.Package
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/package-contents.sh ${PROJECT_BINARY_DIR} ${updater_package_console})
