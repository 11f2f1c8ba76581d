# Read by ctest before it runs, through the file kx_table_tests writes for a test program: one
# test per table of cases (a parametrised suite instantiated as `Table`) that runs all the
# table's rows in one process. The tables are listed again when the program or that file is
# newer than the list. Set by that file: KX_TABLE_PROGRAM, KX_TABLE_EMULATOR (empty unless
# cross-built), KX_TABLE_LIST (where the list goes), KX_TABLE_INCLUDE (that file itself),
# KX_TABLE_TIMEOUT (the hang guard of each test).
if(NOT EXISTS "${KX_TABLE_PROGRAM}")
  # As gtest_discover_tests does: a test that fails, naming what is not built.
  get_filename_component(kx_table_name "${KX_TABLE_PROGRAM}" NAME_WE)
  add_test(${kx_table_name}_tables_NOT_BUILT ${kx_table_name}_tables_NOT_BUILT)
  return()
endif()

if(NOT EXISTS "${KX_TABLE_LIST}" OR
   NOT "${KX_TABLE_LIST}" IS_NEWER_THAN "${KX_TABLE_PROGRAM}" OR
   NOT "${KX_TABLE_LIST}" IS_NEWER_THAN "${KX_TABLE_INCLUDE}")
  execute_process(
    COMMAND ${KX_TABLE_EMULATOR} "${KX_TABLE_PROGRAM}" --gtest_list_tests "--gtest_filter=Table/*"
    OUTPUT_VARIABLE kx_table_listing
    ERROR_VARIABLE kx_table_errors
    RESULT_VARIABLE kx_table_result
    TIMEOUT 300)
  if(NOT kx_table_result EQUAL 0)
    message(FATAL_ERROR "Cannot list the tables of ${KX_TABLE_PROGRAM} (${kx_table_result}):\n"
                        "${kx_table_listing}${kx_table_errors}")
  endif()
  # Suites start a line; their tests are indented below them.
  string(REPLACE "\r" "" kx_table_listing "${kx_table_listing}")
  string(REGEX MATCHALL "(^|\n)Table/[^.\n]+" kx_table_suites "${kx_table_listing}")
  set(kx_table_script "")
  foreach(kx_table_suite IN LISTS kx_table_suites)
    string(STRIP "${kx_table_suite}" kx_table_suite)
    set(kx_table_command "")
    foreach(kx_table_word IN LISTS KX_TABLE_EMULATOR)
      string(APPEND kx_table_command " [==[${kx_table_word}]==]")
    endforeach()
    string(APPEND kx_table_script
      "add_test([==[${kx_table_suite}]==]${kx_table_command} [==[${KX_TABLE_PROGRAM}]==] "
      "[==[--gtest_filter=${kx_table_suite}.*]==])\n"
      "set_tests_properties([==[${kx_table_suite}]==] PROPERTIES "
      "ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${KX_TABLE_TIMEOUT})\n")
  endforeach()
  file(WRITE "${KX_TABLE_LIST}" "${kx_table_script}")
endif()
include("${KX_TABLE_LIST}")
