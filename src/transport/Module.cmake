# The console's WebRTC peers, and the voice link over the media layer. The
# library itself (src/rtc) is not linked: it is opened at run time from the
# program folder, so only its C header is used.
ostrel_add_module(Transport transport PUBLIC Ostrel::Common Ostrel::Contracts Ostrel::Localization Ostrel::Media PRIVATE OpenSSL::Crypto ${CMAKE_DL_LIBS})
target_include_directories(OstrelTransport PUBLIC ${PROJECT_SOURCE_DIR}/src/rtc/include)
ostrel_add_text_table(OstrelTransport ${CMAKE_CURRENT_LIST_DIR}/Texts/TransferTexts.texts NAMESPACE Ostrel::Transport::Texts)
