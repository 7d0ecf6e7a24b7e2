# The file link of a support request and the reconnect policy it shares with
# the screen session, part of the core library. Deferred: this folder sorts
# before the one that declares the library.
file(GLOB links_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")
cmake_language(EVAL CODE "
  cmake_language(DEFER CALL target_sources OstrelAppCore PRIVATE ${links_sources})
  cmake_language(DEFER CALL target_link_libraries OstrelAppCore PUBLIC Ostrel::Client Ostrel::Transport Ostrel::Media)")
