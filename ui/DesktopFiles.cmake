# Writes the desktop entry and the AppStream file from their templates with the
# MIME types the readers declare, one a line from TOOL, in the readers' order.
execute_process(COMMAND ${TOOL} OUTPUT_VARIABLE printed RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${TOOL} did not list the MIME types: ${failed}")
endif()
string(STRIP "${printed}" printed)
string(REPLACE "\n" ";" types "${printed}")
if(types STREQUAL "")
  message(FATAL_ERROR "${TOOL} listed no MIME type")
endif()
# Each goes verbatim into a key file and XML: a stray character must stop the
# build, not write a file a desktop would misread.
foreach(type IN LISTS types)
  if(NOT type MATCHES "^[a-z]+/[-+.a-z0-9]+$")
    message(FATAL_ERROR "not a MIME type: \"${type}\"")
  endif()
endforeach()

list(JOIN types ";" ZOTA_DESKTOP_MIME_TYPES)
string(APPEND ZOTA_DESKTOP_MIME_TYPES ";")
list(TRANSFORM types PREPEND "<mediatype>")
list(TRANSFORM types APPEND "</mediatype>")
list(JOIN types "\n    " ZOTA_METAINFO_MEDIA_TYPES)
configure_file(${DESKTOP_IN} ${DESKTOP} @ONLY)
configure_file(${METAINFO_IN} ${METAINFO} @ONLY)
