# Global: the test fixtures and the benchmark encode with libavcodec themselves.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavcodec libavutil libswscale)
ostrel_add_module(Media media PUBLIC Ostrel::Common PRIVATE PkgConfig::FFMPEG)
# Sound: Qt Multimedia endpoints and libopus, linked at build time.
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus>=1.3)
target_link_libraries(OstrelMedia PUBLIC Qt6::Multimedia PRIVATE PkgConfig::OPUS)
