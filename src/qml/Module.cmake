# What markup needs beside the texts: the Tr lookup and the country flags
# (an image provider, hence Qt Quick).
# The client, the updater and the tools link none of it.
ostrel_add_module(Qml qml PUBLIC Ostrel::Localization Qt6::Gui Qt6::Qml Qt6::Quick)
# The QML module Ostrel.Localization (the Tr singleton), so that qmllint and
# the QML compiler know its types; TrExtension::RegisterQmlType registers it.
qt_add_qml_module(OstrelQml
  URI Ostrel.Localization
  VERSION 1.0
  NO_PLUGIN
  DEPENDENCIES QtQml
  OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/qml/Ostrel/Localization")
target_include_directories(OstrelQml PRIVATE "${CMAKE_CURRENT_LIST_DIR}")

# The flags come from the flag-icons package that scripts/install-deps.sh
# installs; they are rendered to 40 x 30 PNGs at build time and embedded
# under ":/Ostrel/Localization/Flags". The renderer fails on any warning of
# Qt's SVG reader, since what it warns about is missing from the picture.
set(OSTREL_FLAG_ICONS_DIR "$ENV{HOME}/.cache/ostrel/flag-icons-7.6.0/node_modules/flag-icons"
  CACHE PATH "Folder of the installed flag-icons package")
set(country_table "${PROJECT_SOURCE_DIR}/src/localization/Countries.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${country_table}")
file(STRINGS "${country_table}" country_rows REGEX "^[A-Z][A-Z]\\|")
set(flag_codes "")
set(flag_svgs "")
set(flag_pngs "")
set(flag_out "${CMAKE_CURRENT_BINARY_DIR}/localization_flags")
foreach(row IN LISTS country_rows)
  string(SUBSTRING "${row}" 0 2 code)
  string(TOLOWER "${code}" code)
  set(svg "${OSTREL_FLAG_ICONS_DIR}/flags/4x3/${code}.svg")
  if(NOT EXISTS "${svg}")
    message(FATAL_ERROR "Flag ${svg} not found: run scripts/install-deps.sh, or set OSTREL_FLAG_ICONS_DIR to the flag-icons package folder.")
  endif()
  list(APPEND flag_codes ${code})
  list(APPEND flag_svgs "${svg}")
  list(APPEND flag_pngs "${flag_out}/${code}.png")
endforeach()
if(NOT EXISTS "${OSTREL_FLAG_ICONS_DIR}/LICENSE")
  message(FATAL_ERROR "The flag-icons licence is missing from ${OSTREL_FLAG_ICONS_DIR}: run scripts/install-deps.sh.")
endif()
add_custom_command(
  OUTPUT ${flag_pngs} "${flag_out}/LICENSE"
  COMMAND ostrel_flagrender "${OSTREL_FLAG_ICONS_DIR}/flags/4x3" "${flag_out}" 40 30 ${flag_codes}
  COMMAND ${CMAKE_COMMAND} -E copy "${OSTREL_FLAG_ICONS_DIR}/LICENSE" "${flag_out}/LICENSE"
  DEPENDS ostrel_flagrender ${flag_svgs} "${OSTREL_FLAG_ICONS_DIR}/LICENSE"
  COMMENT "Rendering the country flags"
  VERBATIM)
qt_add_resources(OstrelQml "ostrel_localization_flags"
  PREFIX "/Ostrel/Localization/Flags"
  BASE "${flag_out}"
  FILES ${flag_pngs} "${flag_out}/LICENSE")
