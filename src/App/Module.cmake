# The console's libraries declare themselves in App/<project>/Module.cmake or
# App/<project>/<folder>/Module.cmake.
file(GLOB app_module_files CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_LIST_DIR}/*/Module.cmake" "${CMAKE_CURRENT_LIST_DIR}/*/*/Module.cmake")
list(SORT app_module_files)
foreach(app_module_file IN LISTS app_module_files)
  include(${app_module_file})
endforeach()
