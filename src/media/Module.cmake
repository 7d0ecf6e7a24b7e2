pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
ostrel_add_module(Media media DEPS Ostrel::Common PkgConfig::FFMPEG)
