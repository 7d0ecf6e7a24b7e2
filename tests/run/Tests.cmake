# The run command's choice for its port (scripts/run-port.sh): free, our own
# development server (the real program) or another program on it.
add_test(NAME run.PortPlan
  COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/RunPlanTests.sh" "${PROJECT_SOURCE_DIR}/scripts/run-port.sh" $<TARGET_FILE:devserver>)
set_tests_properties(run.PortPlan PROPERTIES TIMEOUT 60)
