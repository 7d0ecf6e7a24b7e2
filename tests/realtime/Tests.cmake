# The screen session's decode streams; the real decode's stream comes from
# the media tests' fixtures (libx264 through libavcodec).
ostrel_add_tests(realtime DEPS Ostrel::AppCore PkgConfig::FFMPEG)
target_sources(tests_realtime PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h
  ${PROJECT_SOURCE_DIR}/tests/media/H264Fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/media/H264Fixtures.h)
