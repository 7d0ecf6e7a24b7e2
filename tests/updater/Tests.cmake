ostrel_add_tests(updater DEPS Ostrel::Updater Ostrel::Platform Ostrel::Contracts OpenSSL::Crypto)
# The throw-away signing key of the contract tests.
target_sources(tests_updater PRIVATE ${PROJECT_SOURCE_DIR}/tests/contracts/ReleaseTestKey.cpp)
