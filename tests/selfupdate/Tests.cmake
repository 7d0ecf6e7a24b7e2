# The per-user self-update, the Linux update framework and the migration to
# the machine-wide install, against an HTTPS feed of the test's own CA, with
# manifests signed by a key made at run time; and the migration page, rendered.
ostrel_add_tests(selfupdate GUI DEPS Ostrel::AppShell Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts
  Ostrel::Platform Ostrel::ManifestSigner OpenSSL::Crypto Qt6::Network)
target_sources(tests_selfupdate PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/updater/TlsFeedServer.cpp ${PROJECT_SOURCE_DIR}/tests/updater/TlsFeedServer.h
  ${PROJECT_SOURCE_DIR}/tests/contracts/ReleaseTestKey.cpp ${PROJECT_SOURCE_DIR}/tests/contracts/ReleaseTestKey.h
  ${PROJECT_SOURCE_DIR}/tests/hosting/HostingFixture.h ${PROJECT_SOURCE_DIR}/tests/hosting/FakeUpdateFramework.h)
target_link_libraries(tests_selfupdate PRIVATE Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppViews OstrelAppViewsplugin Ostrel::Qml Qt6::Quick)
include(${PROJECT_SOURCE_DIR}/src/App/Ostrel.App.Core/Hosting/UpdateKeys.cmake)
ostrel_embed_update_keys(tests_selfupdate Ostrel.App.Core.console-update-keys.txt)
# The view tests' shared set-up and pictures.
target_sources(tests_selfupdate PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h)
