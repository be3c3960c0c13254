# The Debian package (cpack -G DEB, run by scripts/package): installs under
# /usr; Depends comes from dpkg-shlibdeps over the programs and libraries.
set(CPACK_PACKAGE_NAME zota)
set(CPACK_PACKAGE_VENDOR Tarnvale)
set(CPACK_PACKAGE_CONTACT "ZOTA support <support@tarnvale.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch encoder that turns audio files into MP3 files")
set(CPACK_PACKAGE_DESCRIPTION
  "ZOTA collects audio files in a job list and encodes them into MP3 files with\n\
per-file encoder settings, showing each file's and the whole run's progress.\n\
It reads WAV, AIFF, FLAC, Ogg (Vorbis, Opus), CAF, AU, W64, RF64 and\n\
libsndfile's other formats; through FFmpeg MPEG-4 audio (AAC, ALAC), ADTS\n\
AAC, AC-3 and E-AC-3, DTS, MPEG layer II, WavPack, Monkey's Audio, True\n\
Audio, Musepack, Matroska and WebM audio, DSD (DSF, DSDIFF) and the first\n\
audio stream of a film; and Windows Media Audio; a cue sheet gives the\n\
tracks of its image. It carries tags over.\n\
zota-cli encodes files and folders from a terminal or a script.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.tarnvale.example/")
set(CPACK_PACKAGE_VERSION ${ZOTA_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program's own libraries travel in the package; dpkg-shlibdeps must find
# them there instead of asking which package provides them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# Only the programs and libraries that the package holds, never the tests.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")

include(CPack)
