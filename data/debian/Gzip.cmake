# cmake -DGZIP= -DIN= -DOUT= -P Gzip.cmake
# Compresses IN into OUT as Debian wants it: best compression, no name and no
# time stamp, so the same text always gives the same bytes.
get_filename_component(folder ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${GZIP} -9nc ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip failed on ${IN}")
endif()
