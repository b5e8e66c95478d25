# Formats the manual page PAGE with GROFF, tables and all warnings on, and fails on any
# warning. Run with cmake -P.
execute_process(COMMAND ${GROFF} -t -man -Tutf8 -ww -z ${PAGE}
  RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff (${status}): ${warnings}")
endif()
