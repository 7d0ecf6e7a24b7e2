ostrel_add_tests(texts GUI DEPS Ostrel::TextIndex Ostrel::AppTexts Qt6::Qml Qt6::Quick)
