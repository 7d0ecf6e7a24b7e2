# The markup lookup is a QML type.
target_link_libraries(OstrelLocalization PUBLIC Qt6::Qml)
