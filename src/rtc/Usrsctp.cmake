# usrsctp from Debian's source package (fetched by scripts/install-deps.sh),
# built here as a static, position-independent library at -O2: Debian's shared
# library is compiled without optimisation. Only AF_CONN is used, so the raw
# IPv4/IPv6 socket support and the debug output are left out.
set(OSTREL_USRSCTP_VERSION 0.9.5.0-2)
set(OSTREL_USRSCTP_SOURCE_DIR "$ENV{HOME}/.cache/ostrel/usrsctp-${OSTREL_USRSCTP_VERSION}/src"
    CACHE PATH "The unpacked libusrsctp ${OSTREL_USRSCTP_VERSION} source package")
set(usrsctp_source "${OSTREL_USRSCTP_SOURCE_DIR}/usrsctplib")
if(NOT EXISTS "${usrsctp_source}/usrsctp.h")
  message(FATAL_ERROR "usrsctp source not found in ${OSTREL_USRSCTP_SOURCE_DIR}: run scripts/install-deps.sh")
endif()

# Built from a copy in the build folder with changes, each checked to apply:
# the unpacked package stays as fetched. The changed files are left out of the
# copy and written only when their text differs: no rebuild at every configure.
set(usrsctp_lib "${CMAKE_CURRENT_BINARY_DIR}/usrsctp/usrsctplib")
set(usrsctp_changed netinet/sctp_output.c netinet/sctp_os_userspace.h)
set(usrsctp_copy FILES_MATCHING PATTERN "*.c" PATTERN "*.h")
foreach(file ${usrsctp_changed})
  get_filename_component(name "${file}" NAME)
  list(APPEND usrsctp_copy PATTERN "${name}" EXCLUDE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${usrsctp_source}/${file}")
endforeach()
file(COPY "${usrsctp_source}/" DESTINATION "${usrsctp_lib}" ${usrsctp_copy})

# usrsctp_change(<variable> <what> <text> <replacement>) on the text <variable> holds.
function(usrsctp_change variable what text replacement)
  string(FIND "${${variable}}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "usrsctp ${OSTREL_USRSCTP_VERSION}: ${what} was not found")
  endif()
  string(REPLACE "${text}" "${replacement}" changed "${${variable}}")
  set(${variable} "${changed}" PARENT_SCOPE)
endfunction()

function(usrsctp_write file content)
  file(WRITE "${usrsctp_lib}/${file}.new" "${content}")
  file(COPY_FILE "${usrsctp_lib}/${file}.new" "${usrsctp_lib}/${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${usrsctp_lib}/${file}.new")
endfunction()

# The packet fill moved a whole small message into the send queue even when it
# no longer fitted the packet being filled. That message then left alone in a
# packet of its own: under a full congestion window every other packet carried
# a single small message. It now waits for the next packet.
file(READ "${usrsctp_source}/netinet/sctp_output.c" output)
set(fill_loop "\twhile ((space_left > 0) && (strq != NULL)) {\n")
usrsctp_change(output "the packet fill loop of sctp_output.c" "${fill_loop}\t\tmoved = sctp_move_to_outqueue(" "${fill_loop}\
\t\tif (total_moved > 0) {\n\
\t\t\tstruct sctp_stream_queue_pending *next = TAILQ_FIRST(&strq->outqueue);\n\
\t\t\tif ((next != NULL) && next->msg_is_complete && (min(next->length, (uint32_t)frag_point) > space_left))\n\
\t\t\t\tbreak;\n\
\t\t}\n\
\t\tmoved = sctp_move_to_outqueue(")
usrsctp_write(netinet/sctp_output.c "${output}")

# Its zone allocator (plain malloc and free) goes to pools of our own
# (usrsctp/SctpZones.cpp).
file(READ "${usrsctp_source}/netinet/sctp_os_userspace.h" userspace)
usrsctp_change(userspace "the zone allocator of sctp_os_userspace.h" "#if defined(SCTP_SIMPLE_ALLOCATOR)\n" "\
#if defined(SCTP_SIMPLE_ALLOCATOR)\n\
void *ostrel_sctp_zone_get(size_t size);\n\
void ostrel_sctp_zone_free(size_t size, void *element);\n")
usrsctp_change(userspace "the zone get of sctp_os_userspace.h" "(type *)malloc(zone);" "(type *)ostrel_sctp_zone_get(zone);")
usrsctp_change(userspace "the zone free of sctp_os_userspace.h" "\tfree(element);  \\\n" "\tostrel_sctp_zone_free(zone, element);  \\\n")
usrsctp_write(netinet/sctp_os_userspace.h "${userspace}")

set(usrsctp_sources)
foreach(file netinet/sctp_asconf.c netinet/sctp_auth.c netinet/sctp_bsd_addr.c netinet/sctp_callout.c
             netinet/sctp_cc_functions.c netinet/sctp_crc32.c netinet/sctp_indata.c netinet/sctp_input.c
             netinet/sctp_output.c netinet/sctp_pcb.c netinet/sctp_peeloff.c netinet/sctp_sha1.c
             netinet/sctp_ss_functions.c netinet/sctp_sysctl.c netinet/sctp_timer.c netinet/sctp_userspace.c
             netinet/sctp_usrreq.c netinet/sctputil.c netinet6/sctp6_usrreq.c user_environment.c user_mbuf.c
             user_recv_thread.c user_socket.c)
  list(APPEND usrsctp_sources "${usrsctp_lib}/${file}")
endforeach()

add_library(OstrelSctpZones STATIC ${CMAKE_CURRENT_LIST_DIR}/usrsctp/SctpZones.cpp ${CMAKE_CURRENT_LIST_DIR}/usrsctp/SctpZones.h)
target_compile_options(OstrelSctpZones PRIVATE ${OSTREL_WARNINGS})
set_target_properties(OstrelSctpZones PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)

add_library(OstrelUsrsctp STATIC ${usrsctp_sources})
target_include_directories(OstrelUsrsctp SYSTEM PUBLIC "${usrsctp_lib}")
target_compile_definitions(OstrelUsrsctp PRIVATE __Userspace__ SCTP_SIMPLE_ALLOCATOR SCTP_PROCESS_LEVEL_LOCKS _GNU_SOURCE
  HAVE_SYS_QUEUE_H HAVE_LINUX_IF_ADDR_H HAVE_LINUX_RTNETLINK_H HAVE_NETINET_IP_ICMP_H HAVE_STDATOMIC_H)
# Fixed flags whatever the build type, and no absolute paths in the objects.
target_compile_options(OstrelUsrsctp PRIVATE -O2 -std=c99 -w -fno-strict-aliasing
  "-ffile-prefix-map=${CMAKE_CURRENT_BINARY_DIR}/usrsctp=usrsctp")
set_target_properties(OstrelUsrsctp PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
find_package(Threads REQUIRED)
target_link_libraries(OstrelUsrsctp PUBLIC Threads::Threads PRIVATE OstrelSctpZones)
