# The console program: a thin executable over its libraries, with our WebRTC
# library beside it.
qt_add_executable(Ostrel.App ${CMAKE_CURRENT_LIST_DIR}/Main.cpp)
target_include_directories(Ostrel.App PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(Ostrel.App PRIVATE ${OSTREL_WARNINGS})
target_link_libraries(Ostrel.App PRIVATE Ostrel::AppShell)
ostrel_place_datachannel(Ostrel.App)
