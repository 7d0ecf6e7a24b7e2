# The machine-wide install: one Debian package (cpack -G DEB) with the
# console, its WebRTC library, the updater and the updater's systemd unit.
set(OSTREL_INSTALL_FOLDER "/opt/tavrin-console")
set(package_dir "${CMAKE_CURRENT_LIST_DIR}")
set(package_out "${PROJECT_BINARY_DIR}/package")

if(TARGET Ostrel.App)
  install(TARGETS Ostrel.App RUNTIME DESTINATION ${OSTREL_INSTALL_FOLDER})
endif()
install(TARGETS datachannel LIBRARY DESTINATION ${OSTREL_INSTALL_FOLDER} NAMELINK_SKIP)
install(TARGETS Tavrin.ConsoleUpdater RUNTIME DESTINATION ${OSTREL_INSTALL_FOLDER})

foreach(file zivivorevuzove.service tavrin-console.desktop postinst prerm postrm)
  configure_file("${package_dir}/${file}" "${package_out}/${file}" @ONLY)
endforeach()
file(CHMOD "${package_out}/postinst" "${package_out}/prerm" "${package_out}/postrm"
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES "${package_out}/zivivorevuzove.service" DESTINATION /lib/systemd/system)
install(FILES "${package_out}/tavrin-console.desktop" DESTINATION /usr/share/applications)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin-console)
set(CPACK_PACKAGE_VENDOR "Tavrin")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tavrin Console, machine-wide install, with its updater service")
set(CPACK_PACKAGE_FILE_NAME "TavrinConsole-${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tavrin <support@tavrin.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6core6, libqt6network6, libqt6gui6, libqt6qml6, libqt6quick6, libqt6multimedia6, libqt6svg6, libqt6websockets6, libqcoro6core0, libqcoro6network0, libssl3, libsystemd0, libnice10, libsrtp2-1, libusrsctp2, libavcodec59, libopus0, libfido2-1, zlib1g")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${package_out}/postinst;${package_out}/prerm;${package_out}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
