# The update section's three roads: the updater service over a test-bound
# check socket and a temporary store on a scripted clock, the per-user copy,
# and the update framework against an HTTPS feed of the test's own CA.
ostrel_add_tests(updateoptions DEPS Ostrel::AppViewModels Ostrel::AppShell Ostrel::AppCore Ostrel::AppTexts
  Ostrel::Platform Ostrel::ManifestSigner OpenSSL::Crypto Qt6::Network)
target_sources(tests_updateoptions PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/updater/TlsFeedServer.cpp ${PROJECT_SOURCE_DIR}/tests/updater/TlsFeedServer.h
  ${PROJECT_SOURCE_DIR}/tests/contracts/ReleaseTestKey.cpp ${PROJECT_SOURCE_DIR}/tests/contracts/ReleaseTestKey.h
  ${PROJECT_SOURCE_DIR}/tests/hosting/HostingFixture.h ${PROJECT_SOURCE_DIR}/tests/hosting/FakeUpdateFramework.h
  ${PROJECT_SOURCE_DIR}/tests/selfupdate/SelfUpdateFixture.h)
target_include_directories(tests_updateoptions PRIVATE ${PROJECT_SOURCE_DIR}/tests/selfupdate)
