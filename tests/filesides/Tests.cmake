# The file sides: the path functions and records, the local side on
# temporary trees, and the customer's side on the real engine paired in
# memory with the test agent's file side.
ostrel_add_tests(filesides DEPS Ostrel::AppCore Ostrel::Transport Ostrel::TestAgent)
