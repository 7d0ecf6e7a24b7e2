# The session recorder on a fake clock against the development server in this
# process; its streams are made with the media tests' H.264 syntax helpers.
ostrel_add_tests(recorder DEPS Ostrel::AppCore Ostrel::Client Ostrel::DevServer PkgConfig::FFMPEG)
target_sources(tests_recorder PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/media/H264Fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/media/H264Fixtures.h
  ${PROJECT_SOURCE_DIR}/tests/client/SignIn.h)
