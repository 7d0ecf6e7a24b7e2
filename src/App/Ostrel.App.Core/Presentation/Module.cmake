# The console's core library: presentation helpers here; other folders of
# Ostrel.App.Core add their sources to it.
ostrel_add_module(AppCore App/Ostrel.App.Core/Presentation PUBLIC Ostrel::Localization Ostrel::Contracts Ostrel::Media)
