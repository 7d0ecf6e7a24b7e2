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
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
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
