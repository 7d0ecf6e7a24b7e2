# The console's view models, commands and the navigator, a library so that
# tests link them.
ostrel_add_module(AppViewModels App/Ostrel.App/ViewModels
  PUBLIC Ostrel::Common Ostrel::AppCore Ostrel::Relay Qt6::Core Qt6::Gui QCoro6::Core
  PRIVATE Ostrel::AppTexts)
