# The support panel's tile, its records and the transfer cards, on the shared
# test clock (and once on the real one), in a pinned language and time zone.
# The tiles' chats run over an API client on a scripted handler.
ostrel_add_tests(support_vm DEPS Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client
  Qt6::Network Qt6::Test)
target_sources(tests_support_vm PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h ${PROJECT_SOURCE_DIR}/tests/client/ScriptedApi.h)
