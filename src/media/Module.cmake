# Global: the test fixtures and the benchmark encode with libavcodec themselves.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavcodec libavutil libswscale)
ostrel_add_module(Media media PUBLIC Ostrel::Common Ostrel::Localization PRIVATE PkgConfig::FFMPEG)
# Device failure sentences and the camera picker's labels.
ostrel_add_text_table(OstrelMedia ${CMAKE_CURRENT_LIST_DIR}/Texts/MediaTexts.texts NAMESPACE Ostrel::Media::Texts)
# Sound and cameras: Qt Multimedia endpoints; libopus, linked at build time.
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus>=1.3)
target_link_libraries(OstrelMedia PUBLIC Qt6::Multimedia PRIVATE PkgConfig::OPUS)
# The camera's H.264 encoder: OpenH264 (BSD), never a GPL codec.
pkg_check_modules(OPENH264 REQUIRED IMPORTED_TARGET GLOBAL openh264)
target_link_libraries(OstrelMedia PRIVATE PkgConfig::OPENH264)
