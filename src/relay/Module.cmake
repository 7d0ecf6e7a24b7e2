ostrel_add_module(Relay relay PUBLIC Ostrel::Common Qt6::Network PRIVATE OpenSSL::Crypto)
