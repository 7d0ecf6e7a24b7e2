# The console's views: the QML module Ostrel.App, with the C++ classes of the
# views that have behaviour of their own.
ostrel_add_module(AppViews App/Ostrel.App/Views
  PUBLIC Ostrel::AppViewModels Qt6::Gui Qt6::Qml Qt6::Quick
  PRIVATE Ostrel::AppThemes Ostrel::Qml)
# The generated QML type registration includes the headers by file name.
target_include_directories(OstrelAppViews PRIVATE "${CMAKE_CURRENT_LIST_DIR}")

# qrc:/Ostrel/App/Views/<Name>.qml (MainWindow::ViewsUrl).
set(view_qml_files "")
foreach(name MainWindow MessageView LoginView ConnectingView HomeView MsiMigrationView NoticesWindow)
  set(file "${CMAKE_CURRENT_LIST_DIR}/${name}.qml")
  set_source_files_properties("${file}" PROPERTIES QT_RESOURCE_ALIAS "Views/${name}.qml")
  list(APPEND view_qml_files "${file}")
endforeach()
qt_add_qml_module(OstrelAppViews
  URI Ostrel.App
  VERSION 1.0
  OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/qml/Ostrel/App"
  IMPORTS Ostrel.App.Themes
  QML_FILES ${view_qml_files})

include(${CMAKE_CURRENT_LIST_DIR}/ThirdPartyNotices.cmake)
