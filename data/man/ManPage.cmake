# cmake -DAWK= -DGZIP= -DREADME= -DSCRIPT= -DVERSION= -DOUT= -P ManPage.cmake
# Writes OUT (the page) and OUT.gz; a failing step fails the build.
get_filename_component(folder ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${AWK} "-v" "version=${VERSION}" -f ${SCRIPT} ${README}
  OUTPUT_FILE ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "awk failed on ${README}")
endif()
execute_process(COMMAND ${GZIP} -9nc ${OUT} OUTPUT_FILE ${OUT}.gz RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed on ${OUT}")
endif()
