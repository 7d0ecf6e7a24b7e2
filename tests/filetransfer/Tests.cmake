# The file transfer engine and its companions; the test agent's file side is
# the peer where one is needed (in memory, no network).
ostrel_add_tests(filetransfer DEPS Ostrel::Transport Ostrel::TestAgent)
