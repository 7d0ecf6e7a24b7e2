# The console program's start-up, application class, error hooks, restart and
# the registration of its text tables; a library so that tests link them.
ostrel_add_module(AppShell App/Ostrel.App/Shell
  PUBLIC Ostrel::AppViewModels Ostrel::AppCore Qt6::Gui QCoro6::Core
  PRIVATE Ostrel::AppTexts Ostrel::AppViews OstrelAppViewsplugin Ostrel::AppThemes OstrelAppThemesplugin
    Ostrel::Qml Ostrel::Platform Qt6::Qml Qt6::Quick Qt6::DBus)
