# usrsctp from Debian's source package (fetched by scripts/install-deps.sh),
# built here as a static, position-independent library at -O2: Debian's shared
# library is compiled without optimisation. Only AF_CONN is used, so the raw
# IPv4/IPv6 socket support and the debug output are left out.
set(OSTREL_USRSCTP_VERSION 0.9.5.0-2)
set(OSTREL_USRSCTP_SOURCE_DIR "$ENV{HOME}/.cache/ostrel/usrsctp-${OSTREL_USRSCTP_VERSION}/src"
    CACHE PATH "The unpacked libusrsctp ${OSTREL_USRSCTP_VERSION} source package")
set(usrsctp_lib "${OSTREL_USRSCTP_SOURCE_DIR}/usrsctplib")
if(NOT EXISTS "${usrsctp_lib}/usrsctp.h")
  message(FATAL_ERROR "usrsctp source not found in ${OSTREL_USRSCTP_SOURCE_DIR}: run scripts/install-deps.sh")
endif()

set(usrsctp_sources)
foreach(file netinet/sctp_asconf.c netinet/sctp_auth.c netinet/sctp_bsd_addr.c netinet/sctp_callout.c
             netinet/sctp_cc_functions.c netinet/sctp_crc32.c netinet/sctp_indata.c netinet/sctp_input.c
             netinet/sctp_output.c netinet/sctp_pcb.c netinet/sctp_peeloff.c netinet/sctp_sha1.c
             netinet/sctp_ss_functions.c netinet/sctp_sysctl.c netinet/sctp_timer.c netinet/sctp_userspace.c
             netinet/sctp_usrreq.c netinet/sctputil.c netinet6/sctp6_usrreq.c user_environment.c user_mbuf.c
             user_recv_thread.c user_socket.c)
  list(APPEND usrsctp_sources "${usrsctp_lib}/${file}")
endforeach()

add_library(OstrelUsrsctp STATIC ${usrsctp_sources})
target_include_directories(OstrelUsrsctp SYSTEM PUBLIC "${usrsctp_lib}")
target_compile_definitions(OstrelUsrsctp PRIVATE __Userspace__ SCTP_SIMPLE_ALLOCATOR SCTP_PROCESS_LEVEL_LOCKS _GNU_SOURCE
  HAVE_SYS_QUEUE_H HAVE_LINUX_IF_ADDR_H HAVE_LINUX_RTNETLINK_H HAVE_NETINET_IP_ICMP_H HAVE_STDATOMIC_H)
# Fixed flags whatever the build type, and no absolute paths in the objects.
target_compile_options(OstrelUsrsctp PRIVATE -O2 -std=c99 -w -fno-strict-aliasing
  "-ffile-prefix-map=${OSTREL_USRSCTP_SOURCE_DIR}=usrsctp")
set_target_properties(OstrelUsrsctp PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
find_package(Threads REQUIRED)
target_link_libraries(OstrelUsrsctp PUBLIC Threads::Threads)
