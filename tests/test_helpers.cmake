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

# The same tests once more under a window manager (${target}_wm), as on a desktop: windows get
# frames and are shown only once the manager has placed them. An optional GoogleTest filter
# picks the tests that show what only a desktop shows.
find_program(OPENBOX openbox REQUIRED)
function(horolan_gui_test_with_window_manager target)
  set(filter "")
  if(ARGC GREATER 1)
    set(filter "--gtest_filter=${ARGV1}")
  endif()
  add_test(NAME ${target}_wm
           COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24 -noreset"
                   ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/with_window_manager.sh $<TARGET_FILE:${target}> ${filter})
  set_tests_properties(${target}_wm PROPERTIES ENVIRONMENT "NO_AT_BRIDGE=1")
endfunction()

# A test executable with real windows, on the GUI tests' shared main.
add_library(horolan_gui_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/gui/gui_test_main.cpp)
target_link_libraries(horolan_gui_test_main PUBLIC horolan_app horolan_test_support GTest::gtest)
function(horolan_add_gui_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE horolan_gui_test_main)
  horolan_gui_test(${name})
endfunction()
