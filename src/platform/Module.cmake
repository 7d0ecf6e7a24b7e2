# The secret service's GLib headers stay inside SecretServiceKey.cpp.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1>=0.20)
ostrel_add_module(Platform platform PUBLIC Ostrel::Common PRIVATE OpenSSL::Crypto Ostrel::Contracts Qt6::Network
  PkgConfig::LIBSECRET)
