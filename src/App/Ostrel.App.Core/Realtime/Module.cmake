# Real-time formatting of what the agent reports, part of the core library.
file(GLOB realtime_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")
target_sources(OstrelAppCore PRIVATE ${realtime_sources})
