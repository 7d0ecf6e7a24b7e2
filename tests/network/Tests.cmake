# The network page: its relay rows and probe lines (values, templates
# offscreen, a row from real probe results against coturn), and the page's
# view model against the development server in this process, on the test
# clock with a scripted probe and on the real clock against coturn. In a
# loopback-only namespace (tests/relay/loopback.sh) so no datagram leaves.
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/relay/loopback.sh")
ostrel_add_tests(network GUI DEPS Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Relay
  Ostrel::DevServer Ostrel::AppThemes OstrelAppThemesplugin Ostrel::AppViewsNetwork OstrelAppViewsNetworkplugin
  Ostrel::AppViewsHome OstrelAppViewsHomeplugin Ostrel::Qml Qt6::Quick)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_sources(tests_network PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/Turn.h ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h ${PROJECT_SOURCE_DIR}/tests/network/NetworkPageFixture.h)
