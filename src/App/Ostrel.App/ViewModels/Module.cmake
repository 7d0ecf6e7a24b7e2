# The console's view models and commands, a library so that tests link them.
ostrel_add_module(AppViewModels App/Ostrel.App/ViewModels PUBLIC Ostrel::Common Qt6::Core QCoro6::Core)
