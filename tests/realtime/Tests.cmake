# The screen session's decode streams; the real decode's stream comes from
# the media tests' fixtures (libx264 through libavcodec).
ostrel_add_tests(realtime DEPS Ostrel::AppCore PkgConfig::FFMPEG)
target_sources(tests_realtime PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h
  ${PROJECT_SOURCE_DIR}/tests/media/H264Fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/media/H264Fixtures.h)

# The same tests with the stream and the decoder built under
# ThreadSanitizer: the peer's thread, the decode thread and the test's thread
# meet in them. The rest of the program stays as it is, as the rtc tests do
# with AddressSanitizer.
option(OSTREL_STREAM_TSAN_TESTS "Also build and run the screen stream tests under ThreadSanitizer" ON)
if(OSTREL_STREAM_TSAN_TESTS)
  file(GLOB realtime_test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")
  ostrel_add_tsan_tests(tests_realtime_tsan SOURCES
    ${PROJECT_SOURCE_DIR}/src/App/Ostrel.App.Core/Realtime/ScreenStream.cpp
    ${PROJECT_SOURCE_DIR}/src/media/H264Decoder.cpp
    ${realtime_test_sources}
    ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h
    ${PROJECT_SOURCE_DIR}/tests/media/H264Fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/media/H264Fixtures.h
    DEPS Ostrel::AppCore PkgConfig::FFMPEG)
endif()
