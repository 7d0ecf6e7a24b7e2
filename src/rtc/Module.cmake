# Our WebRTC library, loaded by the console at run time as libdatachannel.so.
# No Qt here: libnice's GLib headers and Qt's macros do not mix.
pkg_check_modules(NICE REQUIRED IMPORTED_TARGET nice>=0.1.21)
include(${CMAKE_CURRENT_LIST_DIR}/Usrsctp.cmake)
pkg_check_modules(SRTP2 REQUIRED IMPORTED_TARGET libsrtp2>=2.5)

file(GLOB rtc_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")
# The ICE transport carries the tests' loss hook, so each variant compiles it
# on its own: the shipped library never has the hook.
set(rtc_hooked_sources "${CMAKE_CURRENT_LIST_DIR}/IceTransport.cpp")
list(REMOVE_ITEM rtc_sources ${rtc_hooked_sources})

# The objects, shared by the library and by the tests' static variant.
add_library(OstrelRtcObjects OBJECT ${rtc_sources} ${CMAKE_CURRENT_LIST_DIR}/include/rtc/rtc.h)
target_compile_definitions(OstrelRtcObjects PRIVATE RTC_BUILDING_LIBRARY)
target_compile_options(OstrelRtcObjects PRIVATE ${OSTREL_WARNINGS})
target_include_directories(OstrelRtcObjects PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(OstrelRtcObjects PUBLIC PkgConfig::NICE OstrelUsrsctp PkgConfig::SRTP2 OpenSSL::SSL OpenSSL::Crypto)
set_target_properties(OstrelRtcObjects PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_library(datachannel SHARED $<TARGET_OBJECTS:OstrelRtcObjects> ${rtc_hooked_sources})
target_compile_definitions(datachannel PRIVATE RTC_BUILDING_LIBRARY)
target_compile_options(datachannel PRIVATE ${OSTREL_WARNINGS})
set_target_properties(datachannel PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(datachannel PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(datachannel PRIVATE OstrelRtcObjects)
set_target_properties(datachannel PROPERTIES OUTPUT_NAME datachannel)

# For tests that look inside: the same objects, linked statically.
add_library(OstrelRtcStatic STATIC $<TARGET_OBJECTS:OstrelRtcObjects> ${rtc_hooked_sources})
target_compile_definitions(OstrelRtcStatic PRIVATE RTC_BUILDING_LIBRARY PUBLIC OSTREL_RTC_TEST_HOOKS)
target_compile_options(OstrelRtcStatic PRIVATE ${OSTREL_WARNINGS})
set_target_properties(OstrelRtcStatic PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_library(Ostrel::RtcStatic ALIAS OstrelRtcStatic)
target_include_directories(OstrelRtcStatic PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(OstrelRtcStatic PUBLIC PkgConfig::NICE OstrelUsrsctp PkgConfig::SRTP2 OpenSSL::SSL OpenSSL::Crypto)
