ostrel_add_tests(devserver DEPS Ostrel::DevServer Qt6::Network Qt6::WebSockets)
