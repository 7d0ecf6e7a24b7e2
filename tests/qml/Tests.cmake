ostrel_add_tests(qml GUI DEPS Ostrel::Qml)
