ostrel_add_tests(devserver DEPS Ostrel::DevServer Qt6::Network Qt6::WebSockets Qt6::Gui OpenSSL::Crypto)
# The security-key sign-in signs with the tests' scripted key.
target_sources(tests_devserver PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ScriptedSecurityKey.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/ScriptedSecurityKey.h)
# The program test starts the real binary, as the run command does.
target_compile_definitions(tests_devserver PRIVATE DEVSERVER_PROGRAM="$<TARGET_FILE:devserver>")
add_dependencies(tests_devserver devserver)
