# The two-click confirmation, the device rows with their tab check boxes, the
# device tabs and the device list with its actions and personal tabs against
# the development server in this process, on the shared test clock (and once
# on the real one), in a pinned language and time zone.
ostrel_add_tests(devices DEPS Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::DevServer
  Qt6::Test)
# The pinned language, formatting culture and time zone of the core's tests.
target_sources(tests_devices PRIVATE ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h)
