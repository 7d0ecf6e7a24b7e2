# The camera picture: frames pushed from worker threads, applied on the UI
# thread through the prioritised post.
ostrel_add_tests(camerapicture DEPS Ostrel::AppViewModels Qt6::Gui)

# The same tests with the picture built under ThreadSanitizer: the pushing
# threads and the UI thread meet at its lock. The meta-object code comes from
# the library (no moc here).
option(OSTREL_CAMERAPICTURE_TSAN_TESTS "Also build and run the camera picture tests under ThreadSanitizer" ON)
if(OSTREL_CAMERAPICTURE_TSAN_TESTS)
  ostrel_add_tsan_tests(tests_camerapicture_tsan SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CameraPictureTests.cpp
    ${PROJECT_SOURCE_DIR}/src/App/Ostrel.App/ViewModels/Chat/CameraPicture.cpp
    DEPS Ostrel::AppViewModels Qt6::Gui)
  set_target_properties(tests_camerapicture_tsan PROPERTIES AUTOMOC OFF)
endif()
