# Sign-in against the development server, in this process on a loopback port.
ostrel_add_tests(signin DEPS Ostrel::Client Ostrel::DevServer)
