# The secret service's GLib headers stay inside SecretServiceKey.cpp; the
# library itself is loaded there on first use, not linked.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1>=0.20)
ostrel_add_module(Platform platform PUBLIC Ostrel::Common PRIVATE OpenSSL::Crypto Ostrel::Contracts Qt6::Network
  ${CMAKE_DL_LIBS})
target_include_directories(OstrelPlatform SYSTEM PRIVATE
  $<TARGET_PROPERTY:PkgConfig::LIBSECRET,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(OstrelPlatform PRIVATE $<TARGET_PROPERTY:PkgConfig::LIBSECRET,INTERFACE_COMPILE_OPTIONS>)
