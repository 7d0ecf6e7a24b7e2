# The page base of the view models (guarded awaits, lazy commands, failures
# to the UI hook), the list model of value rows and the UI timer, on the
# shared test clock and once on the real one.
ostrel_add_tests(pagebase DEPS Ostrel::AppViewModels Ostrel::Common Qt6::Test)
