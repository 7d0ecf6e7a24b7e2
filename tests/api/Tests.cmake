# The API client against the development server, in this process on a loopback port.
ostrel_add_tests(api DEPS Ostrel::Client Ostrel::DevServer)
