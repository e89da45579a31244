# Runs TOOL with ARGS (a ;-list) and fails unless its exit value, as the shell sees it, is
# EXPECTED.
string(REPLACE "," ";" arguments "${ARGS}")
execute_process(COMMAND ${TOOL} ${arguments} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(NOT result STREQUAL EXPECTED)
  message(FATAL_ERROR "${TOOL} ${ARGS} exited with ${result}, not ${EXPECTED}")
endif()
