# The console program's application class, its error hooks and the
# registration of its text tables; a library so that tests link them.
ostrel_add_module(AppShell App/Ostrel.App/Shell
  PUBLIC Ostrel::AppViewModels Ostrel::AppCore Qt6::Gui
  PRIVATE Ostrel::AppTexts)
