# The console's view models, commands and the navigator, a library so that
# tests link them. D-Bus: the chat shows received files through the desktop's
# file manager.
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
ostrel_add_module(AppViewModels App/Ostrel.App/ViewModels
  PUBLIC Ostrel::Common Ostrel::AppCore Ostrel::Relay Qt6::Core Qt6::Gui QCoro6::Core
  PRIVATE Ostrel::AppTexts Qt6::DBus)
