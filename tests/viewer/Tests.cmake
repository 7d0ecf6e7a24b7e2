# The screen viewer's helpers of the core library.
ostrel_add_tests(viewer DEPS Ostrel::AppCore)
