# Warnings for our own code only.
set(OSTREL_WARNINGS -Wall -Wextra)

# ostrel_add_module(<Name> <folder> [PUBLIC ...] [PRIVATE ...]): a static
# library Ostrel<Name>, aliased Ostrel::<Name>, from every .cpp/.h under
# <folder>. PUBLIC dependencies are those whose headers the module's own
# headers include; a library used only inside .cpp files is PRIVATE.
# DEPS is the older spelling of PUBLIC.
function(ostrel_add_module name folder)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${folder}/*.cpp" "${folder}/*.h")
  set(target Ostrel${name})
  add_library(${target} STATIC ${sources})
  add_library(Ostrel::${name} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${OSTREL_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
endfunction()

# ostrel_add_view_module(<Name> <folder> URI <uri> [PUBLIC ...] [PRIVATE ...]
#                        [IMPORTS ...]): a static library Ostrel<Name>, aliased
# Ostrel::<Name>, of the .cpp/.h directly in <folder> (not below it), and the
# QML module <uri> of the .qml files there, found under qrc:/<uri as a path>/.
# IMPORTS are the QML modules its files import, each as its CMake target (for
# the link, the module's plugin included) and its URI: "Target=URI". The
# module declares them, so that qmllint and the QML compiler resolve every
# type; a feature imports the kit and the themes, never another feature.
function(ostrel_add_view_module name folder)
  cmake_parse_arguments(ARG "" "URI" "PUBLIC;PRIVATE;IMPORTS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  file(GLOB qml_names CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*.qml")
  list(SORT qml_names)
  set(target Ostrel${name})
  add_library(${target} STATIC ${sources})
  add_library(Ostrel::${name} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  # The generated QML type registration includes the headers by file name.
  target_include_directories(${target} PRIVATE "${dir}")
  target_compile_options(${target} PRIVATE ${OSTREL_WARNINGS})
  set(import_uris "")
  set(import_targets "")
  foreach(import IN LISTS ARG_IMPORTS)
    string(REPLACE "=" ";" pair "${import}")
    list(GET pair 0 import_target)
    list(GET pair 1 import_uri)
    list(APPEND import_targets ${import_target} $<TARGET_NAME_IF_EXISTS:${import_target}plugin>)
    list(APPEND import_uris ${import_uri})
  endforeach()
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} ${import_targets} PRIVATE ${ARG_PRIVATE})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  string(REPLACE "." "/" uri_path "${ARG_URI}")
  set(qml_files "")
  foreach(qml IN LISTS qml_names)
    # Directly under the module's path, not under the folder's path from src/.
    set_source_files_properties("${dir}/${qml}" PROPERTIES QT_RESOURCE_ALIAS "${qml}")
    list(APPEND qml_files "${dir}/${qml}")
  endforeach()
  # A view's own style rules (<Name>Styles.txt beside its QML, named by
  # Styled.sheet): checked as the console's sheet is, then embedded beside
  # the QML files.
  file(GLOB style_names CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*Styles.txt")
  list(SORT style_names)
  set(style_files "")
  foreach(style IN LISTS style_names)
    set(checked "${PROJECT_BINARY_DIR}/generated/views/${uri_path}/${style}")
    add_custom_command(
      OUTPUT "${checked}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/generated/views/${uri_path}"
      COMMAND ostrel_stylegen --view "${dir}/${style}" "${checked}"
      DEPENDS ostrel_stylegen "${dir}/${style}"
      COMMENT "Checking the view rules ${style}"
      VERBATIM)
    set_source_files_properties("${checked}" PROPERTIES QT_RESOURCE_ALIAS "${style}" GENERATED TRUE)
    list(APPEND style_files "${checked}")
  endforeach()
  set(style_resources "")
  if(style_files)
    set(style_resources RESOURCES ${style_files})
  endif()
  qt_add_qml_module(${target}
    URI ${ARG_URI}
    VERSION 1.0
    OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/qml/${uri_path}"
    # Its C++ types derive from Qt Quick's.
    DEPENDENCIES QtQuick
    IMPORTS ${import_uris}
    QML_FILES ${qml_files}
    ${style_resources})
  ostrel_lint_qml(${target} ${qml_files})
endfunction()

# ostrel_lint_qml(<target> <qml files>): a test "qmllint.<target>" that fails
# when qmllint cannot resolve an import or a type of the module's files.
function(ostrel_lint_qml target)
  find_program(OSTREL_QMLLINT qmllint PATHS /usr/lib/qt6/bin NO_DEFAULT_PATH)
  if(NOT OSTREL_QMLLINT OR NOT ARGN)
    return()
  endif()
  add_test(NAME qmllint.${target}
    COMMAND python3 "${PROJECT_SOURCE_DIR}/scripts/qmllint-check.py" ${OSTREL_QMLLINT} "${PROJECT_BINARY_DIR}/qml" ${ARGN})
endfunction()

# ostrel_add_tests(<module> [GUI] [DEPS ...]): one GoogleTest program from
# every .cpp in tests/<module>/, on the shared test main.
function(ostrel_add_tests module)
  cmake_parse_arguments(ARG "GUI" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/tests/${module}/*.cpp" "${PROJECT_SOURCE_DIR}/tests/${module}/*.h")
  set(target tests_${module})
  add_executable(${target} ${sources})
  if(ARG_GUI)
    target_link_libraries(${target} PRIVATE OstrelTestMainGui)
  else()
    target_link_libraries(${target} PRIVATE OstrelTestMain)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_compile_options(${target} PRIVATE ${OSTREL_WARNINGS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/OstrelTexts.cmake)

# ostrel_place_datachannel(<target>): copies our WebRTC library beside the
# program, the only place the console's binding opens it from.
function(ostrel_place_datachannel target)
  add_dependencies(${target} datachannel)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:datachannel> $<TARGET_FILE_DIR:${target}>/libdatachannel.so
    VERBATIM)
endfunction()

# Writes <build>/ostrel-targets.txt: every target of the build with its
# defining folder, sources, include folders and link dependencies, for
# scripts/check-includes.py.
function(_ostrel_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _ostrel_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_ostrel_resolved_deps target property out)
  get_target_property(deps ${target} ${property})
  set(result "")
  foreach(dep IN LISTS deps)
    if(dep MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(prefix "private ")
      set(dep "${CMAKE_MATCH_1}")
    else()
      set(prefix "")
    endif()
    if(dep MATCHES "^\\$<" OR NOT TARGET ${dep})
      continue()
    endif()
    get_target_property(aliased ${dep} ALIASED_TARGET)
    if(aliased)
      set(dep ${aliased})
    endif()
    list(APPEND result "${prefix}${dep}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(ostrel_write_target_manifest)
  _ostrel_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(text "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    string(APPEND text "target ${target}\nfolder ${source_dir}\n")
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<TARGET_OBJECTS:(.*)>$")
        # The objects of another target: its headers come with them.
        string(APPEND text "link ${CMAKE_MATCH_1}\ninterface ${CMAKE_MATCH_1}\n")
        continue()
      elseif(source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      string(APPEND text "source ${source}\n")
    endforeach()
    foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(dirs ${target} ${property})
      foreach(dir IN LISTS dirs)
        if(NOT dir MATCHES "^\\$<" AND dir)
          string(APPEND text "include ${dir}\n")
        endif()
      endforeach()
    endforeach()
    _ostrel_resolved_deps(${target} LINK_LIBRARIES links)
    foreach(dep IN LISTS links)
      string(APPEND text "link ${dep}\n")
    endforeach()
    _ostrel_resolved_deps(${target} INTERFACE_LINK_LIBRARIES interface)
    foreach(dep IN LISTS interface)
      string(APPEND text "interface ${dep}\n")
    endforeach()
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/ostrel-targets.txt "${text}")
endfunction()
