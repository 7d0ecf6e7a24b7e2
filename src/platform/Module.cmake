ostrel_add_module(Platform platform PUBLIC Ostrel::Common PRIVATE OpenSSL::Crypto Ostrel::Contracts Qt6::Network)
