# Sound: formats, frame assembly, the playback buffer, Opus, the capture and
# playback threads over a fake endpoint layer, and one run through a private
# PulseAudio server.
ostrel_add_tests(audio DEPS Ostrel::Media)
target_sources(tests_audio PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.cpp ${PROJECT_SOURCE_DIR}/tests/client/TraceCapture.h)
pkg_check_modules(OPUS_TESTS REQUIRED IMPORTED_TARGET opus>=1.3)
target_link_libraries(tests_audio PRIVATE PkgConfig::OPUS_TESTS)
