# The console program's start-up, application class, error hooks, restart and
# the registration of its text tables; a library so that tests link them.
ostrel_add_module(AppShell App/Ostrel.App/Shell
  PUBLIC Ostrel::AppViewModels Ostrel::AppCore Qt6::Gui QCoro6::Core
  PRIVATE Ostrel::AppTexts Ostrel::AppViews OstrelAppViewsplugin Ostrel::AppThemes OstrelAppThemesplugin
    Ostrel::Qml Ostrel::Platform Qt6::Qml Qt6::Quick Qt6::DBus)
# The per-user copy's update feed; none unless a deployment sets one.
set(OSTREL_CONSOLE_UPDATE_FEED "" CACHE STRING "Update feed of the per-user console (absolute https)")
target_compile_definitions(OstrelAppShell PRIVATE OSTREL_CONSOLE_UPDATE_FEED="${OSTREL_CONSOLE_UPDATE_FEED}")
