ostrel_add_tests(platform DEPS Ostrel::Platform)
