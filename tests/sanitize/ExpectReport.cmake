# Runs PROGRAM with FAULT and fails unless a sanitizer reported it and the
# process ended with a failing status.
execute_process(COMMAND ${PROGRAM} ${FAULT} RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status EQUAL 0)
  message(FATAL_ERROR "'${FAULT}' ended with status 0 although a sanitizer should report it:\n${errors}")
endif()
if(NOT errors MATCHES "SUMMARY: [A-Za-z]+Sanitizer|runtime error: ")
  message(FATAL_ERROR "'${FAULT}' ended with status ${status} but without a sanitizer's report:\n${errors}")
endif()
message(STATUS "'${FAULT}' reported and ended with status ${status}")
