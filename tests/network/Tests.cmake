# The relay rows and probe lines of the network page: their values, their
# templates offscreen, and a row from real probe results against coturn, in a
# loopback-only namespace (tests/relay/loopback.sh) so no datagram leaves.
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/relay/loopback.sh")
ostrel_add_tests(network GUI DEPS Ostrel::AppViewModels Ostrel::AppTexts Ostrel::Relay Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppViewsNetwork OstrelAppViewsNetworkplugin Ostrel::AppViewsHome OstrelAppViewsHomeplugin Ostrel::Qml Qt6::Quick)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_sources(tests_network PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/Turn.h ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h)
