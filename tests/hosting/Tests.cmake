# Install detection, the updater's published state, the update banner and the
# update framework, over temporary store roots.
ostrel_add_tests(hosting GUI DEPS Ostrel::AppShell Ostrel::AppCore Ostrel::AppTexts Ostrel::Platform)
