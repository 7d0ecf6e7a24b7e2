# The main window, its page host and the pages, rendered offscreen; the
# window's bringing to the front under Xvfb.
ostrel_add_tests(views GUI DEPS Ostrel::AppViews OstrelAppViewsplugin Ostrel::AppThemes OstrelAppThemesplugin Ostrel::Client
  Ostrel::AppShell Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Qml Qt6::Quick)
# There is no window manager under Xvfb: the test asserts the restore and the
# showing, not the stacking.
find_program(OSTREL_XVFB_RUN xvfb-run)
if(OSTREL_XVFB_RUN)
  add_test(NAME MainWindowUnderXvfb.BringToFrontRestoresAMinimisedWindow
    COMMAND ${OSTREL_XVFB_RUN} -a $<TARGET_FILE:tests_views> --gtest_filter=MainWindowOnScreen.*)
  set_tests_properties(MainWindowUnderXvfb.BringToFrontRestoresAMinimisedWindow PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;OSTREL_VIEWS_ON_SCREEN=1;LC_ALL=C.UTF-8")
endif()
