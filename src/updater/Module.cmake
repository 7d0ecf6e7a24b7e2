# The updater's library (engine and system layer); the program itself is
# Program/ and links it.
ostrel_add_module(Updater updater PUBLIC Ostrel::Common Ostrel::Contracts PRIVATE Ostrel::Platform)
get_target_property(updater_sources OstrelUpdater SOURCES)
list(FILTER updater_sources EXCLUDE REGEX "/updater/Program/")
set_target_properties(OstrelUpdater PROPERTIES SOURCES "${updater_sources}")
