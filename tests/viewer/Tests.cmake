# The screen viewer's helpers of the core library.
ostrel_add_tests(viewer DEPS Ostrel::AppCore)
# The core tests' language environment, shared as a header.
target_sources(tests_viewer PRIVATE ${PROJECT_SOURCE_DIR}/tests/appcore/Environment.h)
