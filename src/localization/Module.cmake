# The country table, embedded under ":/Ostrel/Localization/".
set(country_table "${CMAKE_CURRENT_LIST_DIR}/Countries.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${country_table}")
qt_add_resources(OstrelLocalization "ostrel_localization_countries"
  PREFIX "/Ostrel/Localization"
  BASE "${CMAKE_CURRENT_LIST_DIR}"
  FILES "${country_table}")
