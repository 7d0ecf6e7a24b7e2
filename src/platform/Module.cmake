ostrel_add_module(Platform platform DEPS Ostrel::Common OpenSSL::Crypto)
