# Runs qtn with the arguments ARGS ("|" between them) and fails unless it exits with STATUS and
# what it printed matches MATCH (when given) and not REJECT (when given).
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${QTN} ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "qtn exited with ${status}, not ${STATUS}")
endif()
if(DEFINED MATCH AND NOT "${out}${err}" MATCHES "${MATCH}")
  message(FATAL_ERROR "qtn printed nothing that matches ${MATCH}")
endif()
if(DEFINED REJECT AND "${out}${err}" MATCHES "${REJECT}")
  message(FATAL_ERROR "qtn printed ${REJECT}")
endif()
