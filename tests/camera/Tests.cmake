# Cameras, camera pictures and the camera's OpenH264 encoder; capture runs
# through a fake camera, as no camera can be attached to CI.
ostrel_add_tests(camera DEPS Ostrel::Media Qt6::Multimedia PkgConfig::OPENH264)
