# The single-instance lock and activation socket, in this process and between
# processes of a small helper that stands in for the console.
add_executable(ostrel_single_instance_helper ${PROJECT_SOURCE_DIR}/tests/singleinstancehelper/Main.cpp)
target_link_libraries(ostrel_single_instance_helper PRIVATE Ostrel::Platform)
ostrel_add_tests(singleinstance DEPS Ostrel::Platform Qt6::Network)
add_dependencies(tests_singleinstance ostrel_single_instance_helper)
target_compile_definitions(tests_singleinstance PRIVATE
  OSTREL_SINGLE_INSTANCE_HELPER="$<TARGET_FILE:ostrel_single_instance_helper>")
