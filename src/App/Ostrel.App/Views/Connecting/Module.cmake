# The connecting page's view: qrc:/Ostrel/App/Views/Connecting/ConnectingView.qml,
# bound to a ConnectingViewModel given as `model`.
qt_add_library(OstrelConnectingView STATIC)
add_library(Ostrel::ConnectingView ALIAS OstrelConnectingView)
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/ConnectingView.qml" PROPERTIES QT_RESOURCE_ALIAS "ConnectingView.qml")
qt_add_qml_module(OstrelConnectingView
  URI Ostrel.App.Views.Connecting
  VERSION 1.0
  OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/qml/Ostrel/App/Views/Connecting"
  QML_FILES "${CMAKE_CURRENT_LIST_DIR}/ConnectingView.qml")
target_link_libraries(OstrelConnectingView PRIVATE Qt6::Quick)
