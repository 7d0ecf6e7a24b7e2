# The trusted key list of console updates, embedded into a program as the Qt
# resource ":/<resource name>". The console and the updater embed the same file
# under their own names:
#   include(${PROJECT_SOURCE_DIR}/src/App/Ostrel.App.Core/Hosting/UpdateKeys.cmake)
#   ostrel_embed_update_keys(<target> Ostrel.App.Core.console-update-keys.txt)
include_guard(GLOBAL)

function(ostrel_embed_update_keys target resource_name)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_update_keys")
  # configure_file re-runs when the list changes; the copy carries the resource name.
  # The function's own folder: the guard keeps a variable set at include time
  # from reaching the other folders that call this.
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/console-update-keys.txt" "${dir}/${resource_name}" COPYONLY)
  qt_add_resources(${target} "${target}_update_keys"
    PREFIX "/"
    BASE "${dir}"
    FILES "${dir}/${resource_name}")
endfunction()
