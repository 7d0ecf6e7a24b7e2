# The session recorder: screen frames written as fragmented MP4 and uploaded
# while the session runs. Part of the core library.
file(GLOB recording_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")
target_sources(OstrelAppCore PRIVATE ${recording_sources})
target_link_libraries(OstrelAppCore PUBLIC Ostrel::Client Ostrel::Transport Ostrel::Media)
