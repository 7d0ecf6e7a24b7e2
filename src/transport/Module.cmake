# The console's WebRTC peers. The library itself (src/rtc) is not linked:
# it is opened at run time from the program folder, so only its C header is used.
ostrel_add_module(Transport transport PUBLIC Ostrel::Common PRIVATE Ostrel::Contracts OpenSSL::Crypto ${CMAKE_DL_LIBS})
target_include_directories(OstrelTransport PUBLIC ${PROJECT_SOURCE_DIR}/src/rtc/include)
