# Helpers shared by the test folders.

# GUI and end-to-end tests need a display: ctest runs them under xvfb-run. Its -a takes the
# first free display number from the one given; started at the same moment (ctest -j, other
# test runs on the machine) two would pick the same one and one test would end up on the other's
# display, which vanishes when that test ends. Each starts its search at a number of its own.
find_program(XVFB_RUN xvfb-run REQUIRED)
function(horolan_gui_test target)
  add_test(NAME ${target}
           COMMAND sh -c "exec '${XVFB_RUN}' -a -n $((100 + $$ % 5000)) -s '-screen 0 1280x1024x24' \"$0\""
                   $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "NO_AT_BRIDGE=1")
endfunction()

# A test executable with real windows, on the GUI tests' shared main.
add_library(horolan_gui_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/gui/gui_test_main.cpp)
target_link_libraries(horolan_gui_test_main PUBLIC horolan_gui horolan_test_support GTest::gtest)
function(horolan_add_gui_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE horolan_gui_test_main)
  horolan_gui_test(${name})
endfunction()
