# Installs the build into a fresh PREFIX and checks that every file a desktop
# and a distribution expect is there, and that the installed programs run
# from there with nothing of the build tree.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
string(REPLACE "|" ";" FILES "${FILES}")
foreach(file IN LISTS FILES)
  if(NOT EXISTS ${PREFIX}/${file})
    message(SEND_ERROR "missing from the installed tree: ${file}")
  endif()
endforeach()
file(GLOB stray ${PREFIX}/lib/*.so ${PREFIX}/lib/*/*.so)
foreach(library IN LISTS stray)
  if(NOT library MATCHES "/zota/[^/]+\\.so$")
    message(SEND_ERROR "a library outside the program's own folder: ${library}")
  endif()
endforeach()

execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${PREFIX}/share/applications/zota.desktop
  RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(failed OR NOT said STREQUAL "")
  message(SEND_ERROR "the installed desktop entry: ${said}")
endif()

# The installed zota-cli finds its libraries through its own folder only.
file(WRITE ${PREFIX}/empty/ignored "")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
                        ${PREFIX}/${BINDIR}/zota-cli --dry-run ${PREFIX}/empty
  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status MATCHES "^[0-9]+$" OR said MATCHES "error while loading shared libraries")
  message(SEND_ERROR "the installed zota-cli does not start: ${status} ${said}")
endif()

# ... and its media module there too: a file only FFmpeg and TagLib would
# read makes it load the module, whose absence the dry run would name.
file(WRITE ${PREFIX}/odd/not-audio.m4a "not audio at all")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
                        ${PREFIX}/${BINDIR}/zota-cli --dry-run ${PREFIX}/odd/not-audio.m4a
  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status MATCHES "^[0-9]+$" OR said MATCHES "libzota_media")
  message(SEND_ERROR "the installed zota-cli does not find its media module: ${status} ${said}")
endif()

# ... and the libmp3lame installed beside its libraries, never the build's.
if(TUNED_LAME)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH LD_DEBUG=libs
                          ${PREFIX}/${BINDIR}/zota-cli --dry-run ${PREFIX}/empty
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE said)
  string(REGEX MATCH "calling init: [^\n]*/libmp3lame\\.so\\.0" loaded "${said}")
  string(REPLACE "calling init: " "" loaded "${loaded}")
  cmake_path(ABSOLUTE_PATH loaded NORMALIZE)
  string(FIND "${loaded}" "${PREFIX}/${LIBDIR}/" at)
  if(NOT at EQUAL 0)
    message(SEND_ERROR "the installed zota-cli loads libmp3lame from '${loaded}', not from ${PREFIX}/${LIBDIR}")
  endif()
endif()
