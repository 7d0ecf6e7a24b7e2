# The file sides of the file commander: the local computer's and the
# customer's, with the records the copier shares; part of the core library.
# Deferred: this folder sorts before the one that declares the library.
file(GLOB files_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")
cmake_language(EVAL CODE "
  cmake_language(DEFER CALL target_sources OstrelAppCore PRIVATE ${files_sources})
  cmake_language(DEFER CALL target_link_libraries OstrelAppCore PUBLIC Ostrel::Contracts Ostrel::Transport)")
