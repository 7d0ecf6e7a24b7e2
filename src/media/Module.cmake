# Global: the test fixtures and the benchmark encode with libavcodec themselves.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavcodec libavutil libswscale)
ostrel_add_module(Media media PUBLIC Ostrel::Common PRIVATE PkgConfig::FFMPEG)
