# The camera call over fake cameras, encoders, decoders and a clock the tests
# drive; the H.264 fixtures of the media tests build the received streams.
ostrel_add_tests(cameracall DEPS Ostrel::Media PkgConfig::FFMPEG)
target_sources(tests_cameracall PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/media/H264Fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/media/H264Fixtures.h
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)
