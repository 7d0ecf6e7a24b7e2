# The console's view models, commands and the navigator, a library so that
# tests link them. The navigator reads the updater banner's advice, which
# lives with the shell that links this library back (static libraries).
ostrel_add_module(AppViewModels App/Ostrel.App/ViewModels
  PUBLIC Ostrel::Common Ostrel::AppCore Qt6::Core QCoro6::Core
  PRIVATE Ostrel::AppTexts Ostrel::AppShell)
