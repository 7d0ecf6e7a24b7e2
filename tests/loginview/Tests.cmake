# The sign-in page's view, rendered offscreen over the page model on a
# scripted server; pictures of every step in a light and a dark variant.
ostrel_add_tests(loginview GUI DEPS Ostrel::AppViews OstrelAppViewsplugin Ostrel::AppThemes OstrelAppThemesplugin
  Ostrel::AppViewModels Ostrel::AppCore Ostrel::AppTexts Ostrel::Client Ostrel::Qml Qt6::Quick)
target_sources(tests_loginview PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/loginmodel/LoginModelFixture.cpp ${PROJECT_SOURCE_DIR}/tests/loginmodel/LoginModelFixture.h
  ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.cpp ${PROJECT_SOURCE_DIR}/tests/client/AuthFakes.h)
# The view tests' shared set-up and pictures.
target_sources(tests_loginview PRIVATE ${PROJECT_SOURCE_DIR}/tests/views/ViewPictures.h)
