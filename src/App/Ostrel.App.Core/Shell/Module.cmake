# The console shell's core: error log, console language and the composition
# root, part of the core library.
file(GLOB shell_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")
target_sources(OstrelAppCore PRIVATE ${shell_sources})
target_link_libraries(OstrelAppCore PUBLIC Ostrel::Client)
