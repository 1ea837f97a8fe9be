# Runs one qtn command of the render set-up and checks it: exit status 0, the lines EXPECT
# (a ;-list of regular expressions) in its output, and the files FILES (a ;-list) non-empty.
execute_process(COMMAND ${QTN} ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "qtn ${ARGS} exited with ${status}:\n${out}\n${err}")
endif()
foreach(expected IN LISTS EXPECT)
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "qtn ${ARGS}: no \"${expected}\" in:\n${out}")
  endif()
endforeach()
foreach(file IN LISTS FILES)
  file(SIZE "${file}" size)
  if(NOT size GREATER 0)
    message(FATAL_ERROR "qtn ${ARGS}: ${file} is missing or empty")
  endif()
endforeach()
