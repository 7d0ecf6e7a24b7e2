ostrel_add_tests(client DEPS Ostrel::Client Qt6::Network Ostrel::DevServer PkgConfig::FIDO2)
