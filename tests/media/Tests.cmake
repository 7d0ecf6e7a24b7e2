# The fixtures encode their streams with libavcodec's H.264 encoder (libx264),
# which only this test program uses.
ostrel_add_tests(media DEPS Ostrel::Media PkgConfig::FFMPEG)
# Trace lines of the recording's refusals.
target_sources(tests_media PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)
