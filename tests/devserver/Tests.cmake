ostrel_add_tests(devserver DEPS Ostrel::DevServer Qt6::Network Qt6::WebSockets)
# The program test starts the real binary, as the run command does.
target_compile_definitions(tests_devserver PRIVATE DEVSERVER_PROGRAM="$<TARGET_FILE:devserver>")
add_dependencies(tests_devserver devserver)
