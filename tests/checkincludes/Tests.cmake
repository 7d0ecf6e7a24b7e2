# The module-order rule of scripts/check-includes.py, on a small made-up
# build and table.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME checkincludes.order
  COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/CheckOrderTests.py" -v)
