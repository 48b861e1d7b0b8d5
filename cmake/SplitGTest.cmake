# Read by CTest (TEST_INCLUDE_FILES): registers one test per GoogleTest case of a suite executable, so
# that the cases of a whole-program suite run side by side. Set before including: split_exe,
# split_prefix, split_environment (a list), split_timeout, split_labels, split_cost. A suite that
# cannot list its cases (not built) becomes one failing test.
execute_process(COMMAND "${split_exe}" --gtest_list_tests
    OUTPUT_VARIABLE split_out ERROR_VARIABLE split_err RESULT_VARIABLE split_rc TIMEOUT 60)
if(NOT split_rc EQUAL 0)
    add_test(${split_prefix}_NOT_LISTED "${split_exe}" --gtest_list_tests)
    set_tests_properties(${split_prefix}_NOT_LISTED PROPERTIES LABELS "${split_labels}")
    return()
endif()
# Comments name the parameter values, which may hold anything.
string(REGEX REPLACE "[ ]+#[^\n]*" "" split_out "${split_out}")
string(REPLACE ";" "" split_out "${split_out}")
string(REPLACE "\n" ";" split_lines "${split_out}")
set(split_suite "")
foreach(line IN LISTS split_lines)
    if(line MATCHES "^([^ ].*\\.)$")
        set(split_suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT split_suite STREQUAL "")
        set(split_case "${split_suite}${CMAKE_MATCH_1}")
        if(split_case MATCHES "(^|\\.|/)DISABLED_")
            continue()
        endif()
        add_test(${split_prefix}.${split_case} "${split_exe}" --gtest_filter=${split_case})
        set_tests_properties(${split_prefix}.${split_case} PROPERTIES ENVIRONMENT "${split_environment}"
            TIMEOUT ${split_timeout} LABELS "${split_labels}" COST ${split_cost})
    endif()
endforeach()
