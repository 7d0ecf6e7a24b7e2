# Sign-in against the development server, in this process on a loopback port.
ostrel_add_tests(signin DEPS Ostrel::Client Ostrel::DevServer OpenSSL::Crypto)
# The security-key sign-in signs with the tests' scripted key.
target_sources(tests_signin PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ScriptedSecurityKey.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/ScriptedSecurityKey.h)
