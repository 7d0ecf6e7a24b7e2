# The console's themes: variants, theme manager, palettes and fonts, with
# their QML module Ostrel.App.Themes.
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
ostrel_add_module(AppThemes App/Ostrel.App/Themes
  PUBLIC Ostrel::Client Qt6::Gui Qt6::Qml Qt6::Quick
  PRIVATE Ostrel::Common Ostrel::AppCore Qt6::DBus)

# The generated QML type registration includes the headers by file name.
target_include_directories(OstrelAppThemes PRIVATE "${CMAKE_CURRENT_LIST_DIR}")

# The palette data file becomes C++ at build time.
set(palette_data "${CMAKE_CURRENT_LIST_DIR}/Palettes.txt")
set(palette_rows "${PROJECT_BINARY_DIR}/generated/App/Ostrel.App/Themes/PaletteRows.cpp")
add_custom_command(
  OUTPUT "${palette_rows}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/generated/App/Ostrel.App/Themes"
  COMMAND ${CMAKE_COMMAND} -DIN=${palette_data} -DOUT=${palette_rows} -P "${CMAKE_CURRENT_LIST_DIR}/PalettesGen.cmake"
  DEPENDS "${palette_data}" "${CMAKE_CURRENT_LIST_DIR}/PalettesGen.cmake"
  COMMENT "Generating the theme palettes"
  VERBATIM)
target_sources(OstrelAppThemes PRIVATE "${palette_rows}")

# The element components: qrc:/Ostrel/App/Themes/Controls/<Name>.qml.
# Every .qml under Controls/ is a control of the kit.
file(GLOB theme_qml_names CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_LIST_DIR}/Controls"
  "${CMAKE_CURRENT_LIST_DIR}/Controls/*.qml")
list(SORT theme_qml_names)
set(theme_qml_files "")
foreach(name IN LISTS theme_qml_names)
  set(file "${CMAKE_CURRENT_LIST_DIR}/Controls/${name}")
  set_source_files_properties("${file}" PROPERTIES QT_RESOURCE_ALIAS "Controls/${name}")
  list(APPEND theme_qml_files "${file}")
endforeach()
qt_add_qml_module(OstrelAppThemes
  URI Ostrel.App.Themes
  VERSION 1.0
  OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/qml/Ostrel/App/Themes"
  # Its C++ types derive from Qt Quick's.
  DEPENDENCIES QtQuick
  QML_FILES ${theme_qml_files})
ostrel_lint_qml(OstrelAppThemes ${theme_qml_files})

# Embedded fonts: the "assets:Fonts" collection from the pinned @fontsource
# packages (Latin subset, WOFF, which Qt's FreeType reads), and Inter from
# Debian's fonts-inter; both installed by scripts/install-deps.sh.
set(OSTREL_FONTSOURCE_DIR "$ENV{HOME}/.cache/ostrel/fontsource-5.3.0/node_modules/@fontsource"
  CACHE PATH "Folder of the installed @fontsource packages")
set(OSTREL_INTER_DIR "/usr/share/fonts/opentype/inter" CACHE PATH "Folder of Inter's OpenType files")
set(theme_fonts
  "archivo:400 500 600 700"
  "atkinson-hyperlegible:400 700"
  "ibm-plex-mono:400 500 600"
  "ibm-plex-sans:400 500 600 700")
set(font_licences "")
foreach(entry IN LISTS theme_fonts)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 package)
  list(GET parts 1 weights)
  string(REPLACE " " ";" weights "${weights}")
  set(files "")
  foreach(weight IN LISTS weights)
    set(file "${OSTREL_FONTSOURCE_DIR}/${package}/files/${package}-latin-${weight}-normal.woff")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "Font ${file} not found: run scripts/install-deps.sh, or set OSTREL_FONTSOURCE_DIR.")
    endif()
    list(APPEND files "${file}")
  endforeach()
  qt_add_resources(OstrelAppThemes "ostrel_theme_fonts_${package}"
    PREFIX "/Ostrel/App/Assets/Fonts"
    BASE "${OSTREL_FONTSOURCE_DIR}/${package}/files"
    FILES ${files})
  set(licence "${OSTREL_FONTSOURCE_DIR}/${package}/LICENSE")
  set_source_files_properties("${licence}" PROPERTIES QT_RESOURCE_ALIAS "${package}.txt")
  qt_add_resources(OstrelAppThemes "ostrel_theme_licence_${package}"
    PREFIX "/Ostrel/App/Themes/Licences"
    FILES "${licence}")
endforeach()
set(inter_files "")
foreach(weight Regular Medium SemiBold Bold)
  set(file "${OSTREL_INTER_DIR}/Inter-${weight}.otf")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "Font ${file} not found: run scripts/install-deps.sh (fonts-inter), or set OSTREL_INTER_DIR.")
  endif()
  list(APPEND inter_files "${file}")
endforeach()
qt_add_resources(OstrelAppThemes "ostrel_theme_fonts_inter"
  PREFIX "/Ostrel/App/Themes/Fonts/Inter"
  BASE "${OSTREL_INTER_DIR}"
  FILES ${inter_files})
set(inter_licence "/usr/share/doc/fonts-inter/copyright")
set_source_files_properties("${inter_licence}" PROPERTIES QT_RESOURCE_ALIAS "inter.txt")
qt_add_resources(OstrelAppThemes "ostrel_theme_licence_inter"
  PREFIX "/Ostrel/App/Themes/Licences"
  FILES "${inter_licence}")

# The control style sheet: its rule file is checked and turned into C++ by
# a small tool built from the sheet's own parser.
add_executable(ostrel_stylegen ${PROJECT_SOURCE_DIR}/tools/stylegen/StyleGen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StyleSheet.cpp ${CMAKE_CURRENT_LIST_DIR}/StyleSheet.h
  ${CMAKE_CURRENT_LIST_DIR}/BoxShadow.cpp ${CMAKE_CURRENT_LIST_DIR}/BoxShadow.h)
target_include_directories(ostrel_stylegen PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(ostrel_stylegen PRIVATE Ostrel::Common Qt6::Gui)
target_compile_options(ostrel_stylegen PRIVATE ${OSTREL_WARNINGS})
set(style_rules "${CMAKE_CURRENT_LIST_DIR}/TavrinStyles.txt")
set(style_rules_cpp "${PROJECT_BINARY_DIR}/generated/App/Ostrel.App/Themes/StyleRules.cpp")
add_custom_command(
  OUTPUT "${style_rules_cpp}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/generated/App/Ostrel.App/Themes"
  COMMAND ostrel_stylegen "${style_rules}" "${style_rules_cpp}"
  DEPENDS ostrel_stylegen "${style_rules}"
  COMMENT "Checking and generating the control style sheet"
  VERBATIM)
target_sources(OstrelAppThemes PRIVATE "${style_rules_cpp}")
