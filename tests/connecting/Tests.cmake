# The connecting page: its loop against the development server in this
# process, on a fake clock and a fixed jitter; and its view, rendered.
ostrel_add_tests(connecting GUI DEPS Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::DevServer)
target_sources(tests_connecting PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h)
target_link_libraries(tests_connecting PRIVATE Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppViews OstrelAppViewsplugin Ostrel::Qml Qt6::Quick)
# The view tests' shared set-up and pictures.
target_sources(tests_connecting PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h)
