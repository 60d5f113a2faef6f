# Helpers shared by the test folders.

# GUI and end-to-end tests need a display: ctest runs them under xvfb-run. Without -noreset the
# server resets whenever its last client disconnects, and a program that opens a display, closes
# it and opens it again (the daily task's check for a display) may then find none.
find_program(XVFB_RUN xvfb-run REQUIRED)
function(horolan_gui_test target)
  add_test(NAME ${target}
           COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24 -noreset" $<TARGET_FILE:${target}>)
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
