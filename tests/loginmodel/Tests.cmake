# The sign-in page model over a scripted server and a fake clock, and once
# against the development server in this process.
ostrel_add_tests(loginmodel GUI DEPS Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::DevServer)
target_sources(tests_loginmodel PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h)
