# Global: the security-key tests call libfido2 themselves. The console loads
# it on first use (Fido2SecurityKeys.cpp) and takes only its headers here.
pkg_check_modules(FIDO2 REQUIRED IMPORTED_TARGET GLOBAL libfido2>=1.12)
ostrel_add_module(Client client PUBLIC Ostrel::Localization Ostrel::Platform Qt6::Network QCoro6::Network
  Qt6::WebSockets QCoro6::WebSockets PRIVATE ${CMAKE_DL_LIBS})
target_include_directories(OstrelClient SYSTEM PRIVATE $<TARGET_PROPERTY:PkgConfig::FIDO2,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(OstrelClient PRIVATE $<TARGET_PROPERTY:PkgConfig::FIDO2,INTERFACE_COMPILE_OPTIONS>)
target_compile_definitions(OstrelClient PRIVATE
  OSTREL_SERVER_URL="${OSTREL_SERVER_URL}"
  OSTREL_VERSION="${PROJECT_VERSION}")
ostrel_add_text_table(OstrelClient ${CMAKE_CURRENT_LIST_DIR}/ClientTexts.texts NAMESPACE Ostrel::Client)
