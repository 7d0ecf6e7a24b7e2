# Install detection, the updater's published state and the update framework,
# part of the core library. Deferred: this folder sorts before the one that
# declares the library.
file(GLOB hosting_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")
cmake_language(EVAL CODE "
  cmake_language(DEFER CALL target_sources OstrelAppCore PRIVATE ${hosting_sources})
  cmake_language(DEFER CALL target_link_libraries OstrelAppCore PUBLIC Ostrel::Platform Ostrel::Client)")
