# Names that QML uses as string literals (style classes, icon kinds, palette
# keys, text keys) are checked against the sheet, the icons, the palettes and
# the text tables; the scan reads the source tree in place.
ostrel_add_tests(qmlscan GUI DEPS Ostrel::AppThemes Ostrel::AppTexts Ostrel::Localization)
target_compile_definitions(tests_qmlscan PRIVATE OSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
