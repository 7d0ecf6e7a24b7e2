ostrel_add_tests(appcore DEPS Ostrel::AppCore)
