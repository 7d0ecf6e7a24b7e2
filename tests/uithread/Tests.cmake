# The UI-thread adapters of the core library over the real screen viewer (on
# a scripted peer against the development server in this process), the real
# file transfer engine (on an in-memory channel) and the real hub client
# (over the development server's hub).
set(uithread_shared
  ${PROJECT_SOURCE_DIR}/tests/screenviewer/ViewerFixture.h ${PROJECT_SOURCE_DIR}/tests/client/SignIn.h
  ${PROJECT_SOURCE_DIR}/tests/client/HubFixture.cpp ${PROJECT_SOURCE_DIR}/tests/client/HubFixture.h)
ostrel_add_tests(uithread DEPS Ostrel::AppCore Ostrel::Client Ostrel::DevServer Qt6::Gui Qt6::WebSockets)
target_sources(tests_uithread PRIVATE ${uithread_shared})

# The same tests with the adapters, the viewer and the engine built under
# ThreadSanitizer: the raising threads, the adapter's queue and the UI thread
# meet there. The hub client is among them because the records it raises die
# on its thread: built without the sanitizer, their reference counts would be
# invisible and every shared text a reported race. The meta-object code comes
# from the libraries (no moc here).
option(OSTREL_UITHREAD_TSAN_TESTS "Also build and run the UI-thread adapter tests under ThreadSanitizer" ON)
if(OSTREL_UITHREAD_TSAN_TESTS)
  file(GLOB uithread_adapter_sources ${PROJECT_SOURCE_DIR}/src/App/Ostrel.App.Core/UiThread/*.cpp)
  file(GLOB uithread_test_sources ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
  set(uithread_raising_sources ${PROJECT_SOURCE_DIR}/src/App/Ostrel.App.Core/Realtime/ScreenViewer.cpp
    ${PROJECT_SOURCE_DIR}/src/transport/Files/FileTransferEngine.cpp
    ${PROJECT_SOURCE_DIR}/src/client/TechnicianHubClient.cpp)
  ostrel_add_tsan_tests(tests_uithread_tsan SOURCES ${uithread_adapter_sources} ${uithread_raising_sources}
    ${uithread_test_sources} ${uithread_shared}
    DEPS Ostrel::AppCore Ostrel::Client Ostrel::DevServer Qt6::Gui Qt6::WebSockets)
  target_include_directories(tests_uithread_tsan PRIVATE ${PROJECT_BINARY_DIR}/generated)
  set_target_properties(tests_uithread_tsan PROPERTIES AUTOMOC OFF)
endif()
