pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
ostrel_add_module(Media media DEPS Ostrel::Common PkgConfig::FFMPEG)
# Cameras: Qt Multimedia; the camera's H.264 encoder: OpenH264 (BSD), never a GPL codec.
pkg_check_modules(OPENH264 REQUIRED IMPORTED_TARGET GLOBAL openh264)
target_link_libraries(OstrelMedia PRIVATE Qt6::Multimedia PkgConfig::OPENH264)
