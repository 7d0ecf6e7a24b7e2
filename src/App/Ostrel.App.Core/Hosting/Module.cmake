# Install detection, the updater's published state, the update framework and
# the per-user copy's own updates, part of the core library. Deferred: this folder sorts before the one that
# declares the library.
file(GLOB hosting_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")
cmake_language(EVAL CODE "
  cmake_language(DEFER CALL target_sources OstrelAppCore PRIVATE ${hosting_sources})
  cmake_language(DEFER CALL target_link_libraries OstrelAppCore PUBLIC Ostrel::Platform Ostrel::Client)")
# The per-user copy's update feed; none unless a deployment sets one.
set(OSTREL_CONSOLE_UPDATE_FEED "" CACHE STRING "Update feed of the per-user console (absolute https)")
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/AppUpdate.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  OSTREL_CONSOLE_UPDATE_FEED="${OSTREL_CONSOLE_UPDATE_FEED}")
