# The screen viewer's helpers without UI: resolution fit, screenshots, the
# refresh watch, technician keys, the annotation board and client copies.
# Part of the core library.
file(GLOB viewer_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")
target_sources(OstrelAppCore PRIVATE ${viewer_sources})
