# The updater's library (engine, Linux system layer, service host and roles);
# the program Tavrin.ConsoleUpdater is Program/ around it.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
set(OSTREL_UPDATE_FEED_URL "https://updates.ostrel.example/console/" CACHE STRING
  "Update feed of the machine-wide install (absolute https)")

ostrel_add_module(Updater updater
  PUBLIC Ostrel::Common Ostrel::Contracts Ostrel::Platform Qt6::Network QCoro6::Network
  PRIVATE PkgConfig::SYSTEMD)
get_target_property(updater_sources OstrelUpdater SOURCES)
list(FILTER updater_sources EXCLUDE REGEX "/updater/Program/")
set_target_properties(OstrelUpdater PROPERTIES SOURCES "${updater_sources}")
target_compile_definitions(OstrelUpdater PRIVATE
  OSTREL_UPDATE_FEED_URL="${OSTREL_UPDATE_FEED_URL}"
  OSTREL_VERSION="${PROJECT_VERSION}")

add_executable(Tavrin.ConsoleUpdater ${CMAKE_CURRENT_LIST_DIR}/Program/Main.cpp)
target_link_libraries(Tavrin.ConsoleUpdater PRIVATE Ostrel::Updater)
target_compile_options(Tavrin.ConsoleUpdater PRIVATE ${OSTREL_WARNINGS})
# The console's trusted key list, embedded under the updater's resource name.
# (UpdateKeys.cmake is include-guarded with a directory variable, so it is
# not included a second time from here.)
set(updater_keys_dir "${CMAKE_CURRENT_BINARY_DIR}/updater_update_keys")
configure_file("${PROJECT_SOURCE_DIR}/src/App/Ostrel.App.Core/Hosting/console-update-keys.txt"
  "${updater_keys_dir}/Ostrel.App.Updater.console-update-keys.txt" COPYONLY)
qt_add_resources(Tavrin.ConsoleUpdater "updater_update_keys"
  PREFIX "/"
  BASE "${updater_keys_dir}"
  FILES "${updater_keys_dir}/Ostrel.App.Updater.console-update-keys.txt")
