# The UI-thread adapters: the signals that the screen viewer, the file
# transfer engine and the hub client raise on their own threads, raised again
# on the UI thread for the view models. Part of the core library.
file(GLOB uithread_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")
target_sources(OstrelAppCore PRIVATE ${uithread_sources})
target_link_libraries(OstrelAppCore PUBLIC Ostrel::Client Ostrel::Transport)
