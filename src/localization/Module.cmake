# The country table, embedded under ":/Ostrel/Localization/".
set(country_table "${CMAKE_CURRENT_LIST_DIR}/Countries.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${country_table}")
qt_add_resources(OstrelLocalization "ostrel_localization_countries"
  PREFIX "/Ostrel/Localization"
  BASE "${CMAKE_CURRENT_LIST_DIR}"
  FILES "${country_table}")

# The core's text tables (namespace Ostrel::App::Core::Texts) are built here,
# below the server layer and the coded-text renderer that read them.
foreach(table AudioTexts AuthTexts CodeTexts PresenceTexts ServerTexts SessionTexts UpdateTexts ViewerTexts)
  ostrel_add_text_table(OstrelLocalization ${CMAKE_CURRENT_LIST_DIR}/Texts/${table}.texts NAMESPACE Ostrel::App::Core::Texts)
endforeach()
