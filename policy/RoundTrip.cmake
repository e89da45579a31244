# Decodes ENGINE_FILE into the text form with PLIMSY, encodes that text again with VENDLE and
# fails unless both steps succeed and the two engine files are byte-identical.
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${PLIMSY} -s ${ENGINE_FILE} OUTPUT_FILE ${WORK_DIR}/decoded.tvs
                ERROR_VARIABLE decode_log RESULT_VARIABLE decode_result)
if(NOT decode_result EQUAL 0)
  message(FATAL_ERROR "plimsy failed (${decode_result}) on ${ENGINE_FILE}:\n${decode_log}")
endif()
execute_process(COMMAND ${VENDLE} ${WORK_DIR}/decoded.tvs ${WORK_DIR}/reencoded.DVS
                ERROR_VARIABLE encode_log RESULT_VARIABLE encode_result)
if(NOT encode_result EQUAL 0)
  message(FATAL_ERROR "vendle failed (${encode_result}) on the decoded text:\n${encode_log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ENGINE_FILE} ${WORK_DIR}/reencoded.DVS
                RESULT_VARIABLE compare_result)
if(NOT compare_result EQUAL 0)
  message(FATAL_ERROR "${ENGINE_FILE} does not encode back to the same bytes from its decoded text")
endif()
