# The licence notices the console shows, written at configure time from what
# this build really contains: the Debian copyright files of the packages that
# own the linked libraries, the licences of the embedded flags and fonts, and
# the IP data provider's attribution. Embedded under ":/Ostrel/App/Notices/".

set(notices_out "${PROJECT_BINARY_DIR}/generated/App/Ostrel.App/Notices")
set(notices_source_dir "${CMAKE_CURRENT_LIST_DIR}")
set(notices_rule "================================================================================")

# The files behind the targets: their imported locations and the absolute
# library paths that pkg-config targets carry.
function(_ostrel_notice_files out)
  set(files "")
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "Notices: ${target} is not a target")
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
      foreach(config IN LISTS configs)
        get_target_property(location ${target} IMPORTED_LOCATION_${config})
        if(location)
          list(APPEND files "${location}")
        endif()
      endforeach()
      get_target_property(location ${target} IMPORTED_LOCATION)
      if(location)
        list(APPEND files "${location}")
      endif()
    endif()
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(IS_ABSOLUTE "${link}" AND EXISTS "${link}")
        list(APPEND files "${link}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# The Debian packages that own the files, asked in one call (dpkg is slow to
# start); with merged /usr dpkg may know a library only without "/usr".
function(_ostrel_notice_owners out)
  set(candidates "")
  foreach(file IN LISTS ARGN)
    file(REAL_PATH "${file}" real)
    foreach(path "${real}" "${file}")
      string(REGEX REPLACE "^/usr/" "/" bare "${path}")
      list(APPEND candidates "${path}" "${bare}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES candidates)
  execute_process(COMMAND dpkg-query -S ${candidates} OUTPUT_VARIABLE answer ERROR_QUIET)
  string(REPLACE "\n" ";" lines "${answer}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^:, ]+)[^ ]*: (/.*)$")
      set(owner_${CMAKE_MATCH_2} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(packages "")
  foreach(file IN LISTS ARGN)
    file(REAL_PATH "${file}" real)
    set(package "")
    foreach(path "${real}" "${file}")
      string(REGEX REPLACE "^/usr/" "/" bare "${path}")
      foreach(candidate "${path}" "${bare}")
        if(NOT package AND DEFINED owner_${candidate})
          set(package "${owner_${candidate}}")
        endif()
      endforeach()
    endforeach()
    if(NOT package)
      message(FATAL_ERROR "Notices: no Debian package owns ${file}")
    endif()
    list(APPEND packages "${package}")
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  set(${out} "${packages}" PARENT_SCOPE)
endfunction()

# Appends one titled section to the variable.
function(_ostrel_notice_section var title body)
  string(STRIP "${body}" body)
  set(text "${${var}}")
  if(NOT text STREQUAL "")
    string(APPEND text "\n\n")
  endif()
  string(APPEND text "${notices_rule}\n${title}\n${notices_rule}\n\n${body}\n")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# The common licence texts a copyright file refers to.
function(_ostrel_notice_common_licences out text)
  string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+-]+" found "${text}")
  set(files "")
  foreach(name IN LISTS found)
    string(REGEX REPLACE "[.]+$" "" name "${name}")
    if(EXISTS "${name}" AND NOT IS_DIRECTORY "${name}")
      # "GPL" is "GPL-3" under another name: one text each.
      file(REAL_PATH "${name}" name)
      list(APPEND files "${name}")
    endif()
  endforeach()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# One resource from targets (and extra files owned by packages): a section per
# distinct copyright file, titled with its packages and their versions, then
# the common licence texts the sections refer to.
function(_ostrel_notice_packages_text out intro)
  cmake_parse_arguments(ARG "" "" "TARGETS;FILES;SOURCES" ${ARGN})
  _ostrel_notice_files(files ${ARG_TARGETS})
  list(APPEND files ${ARG_FILES})
  _ostrel_notice_owners(packages ${files})
  execute_process(COMMAND dpkg-query -W "-f=\${Package} \${Version}\n" ${packages} OUTPUT_VARIABLE answer ERROR_QUIET)
  string(REPLACE "\n" ";" lines "${answer}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+) (.+)$")
      set(version_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endforeach()

  # Packages of one source share their copyright file: one section for them.
  set(groups "")
  foreach(package IN LISTS packages)
    set(copyright "/usr/share/doc/${package}/copyright")
    if(NOT EXISTS "${copyright}")
      message(FATAL_ERROR "Notices: ${copyright} is missing")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${copyright}")
    file(SHA256 "${copyright}" hash)
    if(NOT hash IN_LIST groups)
      list(APPEND groups ${hash})
      set(group_${hash}_file "${copyright}")
      set(group_${hash}_names "")
    endif()
    list(APPEND group_${hash}_names "${package} ${version_${package}}")
  endforeach()

  set(text "${intro}")
  set(licences "")
  foreach(hash IN LISTS groups)
    list(JOIN group_${hash}_names ", " title)
    file(READ "${group_${hash}_file}" body)
    _ostrel_notice_common_licences(referenced "${body}")
    list(APPEND licences ${referenced})
    _ostrel_notice_section(text "${title}\nSource: Debian, ${group_${hash}_file}" "${body}")
  endforeach()
  # Sources built into the console from a source package of their own.
  foreach(entry IN LISTS ARG_SOURCES)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 title)
    list(GET parts 1 copyright)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${copyright}")
    file(READ "${copyright}" body)
    _ostrel_notice_common_licences(referenced "${body}")
    list(APPEND licences ${referenced})
    _ostrel_notice_section(text "${title}\nSource: ${copyright}" "${body}")
  endforeach()
  list(REMOVE_DUPLICATES licences)
  list(SORT licences)
  foreach(licence IN LISTS licences)
    file(READ "${licence}" body)
    _ostrel_notice_section(text "Licence text: ${licence}" "${body}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Written only when changed, so that an unchanged configure rebuilds nothing.
function(_ostrel_notice_write name text)
  set(file "${notices_out}/${name}")
  set(old "")
  if(EXISTS "${file}")
    file(READ "${file}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${file}" "${text}")
  endif()
endfunction()

# Run once the whole source tree is read: the media, client and rtc modules
# find their libraries after this folder.
function(_ostrel_write_notices)
  # What ships as native libraries: our WebRTC library and what it links.
  _ostrel_notice_packages_text(native_text
    "libdatachannel.so, the console's WebRTC library, is built from the console's own sources. It contains or links the following libraries."
    TARGETS PkgConfig::NICE PkgConfig::SRTP2 OpenSSL::SSL OpenSSL::Crypto
    SOURCES "usrsctp ${OSTREL_USRSCTP_VERSION} (built into libdatachannel.so from Debian's source package)|${OSTREL_USRSCTP_SOURCE_DIR}/debian/copyright")
  _ostrel_notice_write("Ostrel.ThirdPartyNotices.txt" "${native_text}")

  # What the console itself is built from. nlohmann/json is header-only: its
  # package is the one that owns its CMake configuration.
  _ostrel_notice_packages_text(libraries_text
    "The console is built with the following libraries."
    TARGETS Qt6::Core Qt6::Gui Qt6::Network Qt6::WebSockets Qt6::Qml Qt6::Quick Qt6::QuickControls2
      Qt6::Multimedia Qt6::Svg Qt6::DBus QCoro6::Core QCoro6::Network QCoro6::WebSockets QCoro6::Qml QCoro6::Quick
      PkgConfig::FFMPEG PkgConfig::OPENH264 PkgConfig::OPUS ZLIB::ZLIB PkgConfig::FIDO2
    FILES "${nlohmann_json_CONFIG}")
  _ostrel_notice_write("Ostrel.ThirdPartyNotices.Libraries.txt" "${libraries_text}")

  # The data, images and fonts embedded in the console.
  set(assets_text "")
  file(READ "${OSTREL_FLAG_ICONS_DIR}/package.json" flag_package)
  string(JSON flag_version ERROR_VARIABLE flag_error GET "${flag_package}" version)
  file(READ "${OSTREL_FLAG_ICONS_DIR}/LICENSE" body)
  _ostrel_notice_section(assets_text "Country flags: flag-icons ${flag_version} (https://github.com/lipis/flag-icons)" "${body}")
  foreach(entry IN LISTS theme_fonts)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 package)
    file(READ "${OSTREL_FONTSOURCE_DIR}/${package}/package.json" font_package)
    string(JSON font_version ERROR_VARIABLE font_error GET "${font_package}" version)
    file(READ "${OSTREL_FONTSOURCE_DIR}/${package}/LICENSE" body)
    _ostrel_notice_section(assets_text "Font: @fontsource/${package} ${font_version} (Latin subset)" "${body}")
  endforeach()
  execute_process(COMMAND dpkg-query -W -f=\${Version} fonts-inter OUTPUT_VARIABLE inter_version ERROR_QUIET)
  file(READ "/usr/share/doc/fonts-inter/copyright" body)
  _ostrel_notice_section(assets_text "Font: Inter, fonts-inter ${inter_version}\nSource: Debian, /usr/share/doc/fonts-inter/copyright" "${body}")
  file(READ "${notices_source_dir}/IpDataAttribution.txt" body)
  _ostrel_notice_section(assets_text "IP address data: DB-IP (https://db-ip.com)" "${body}")
  _ostrel_notice_write("Ostrel.ThirdPartyNotices.Assets.txt" "${assets_text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${OSTREL_FLAG_ICONS_DIR}/LICENSE" "/usr/share/doc/fonts-inter/copyright" "${notices_source_dir}/IpDataAttribution.txt")

  qt_add_resources(OstrelAppViewsUpdates "ostrel_third_party_notices"
    PREFIX "/Ostrel/App/Notices"
    BASE "${notices_out}"
    FILES "${notices_out}/Ostrel.ThirdPartyNotices.txt" "${notices_out}/Ostrel.ThirdPartyNotices.Libraries.txt"
      "${notices_out}/Ostrel.ThirdPartyNotices.Assets.txt")
endfunction()
cmake_language(DEFER CALL _ostrel_write_notices)
