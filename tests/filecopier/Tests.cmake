# The file copier: on a scripted engine behind the customer's side (its
# changes raised from a thread of its own), and on the real engine paired in
# memory with the test agent's file side.
ostrel_add_tests(filecopier DEPS Ostrel::AppCore Ostrel::Transport Ostrel::TestAgent)
