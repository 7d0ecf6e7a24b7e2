ostrel_add_tests(texts GUI DEPS Ostrel::TextIndex Ostrel::AppTexts Ostrel::Qml Qt6::Quick)
target_compile_definitions(tests_texts PRIVATE OSTREL_TEXTGEN="$<TARGET_FILE:ostrel_textgen>")
add_dependencies(tests_texts ostrel_textgen)
