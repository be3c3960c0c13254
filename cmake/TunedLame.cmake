# libmp3lame for the program's own library folder: the same LAME as the
# system's, from Debian's source package with Debian's patches and configure
# options, built twice in the build tree. The baseline x86-64 build goes beside
# the other libraries; the x86-64-v3 one (AVX2, FMA) under glibc-hwcaps/, where
# the dynamic loader prefers it on a processor that has them (glibc 2.33 on).
# Both keep every floating-point operation as the stock build does it (no fused
# multiply-adds, no fast-math), so the frames are the stock library's.
#
# Gives zota::mp3lame to link with, and ZOTA_TUNED_LAME_BUILT: ON when the
# tuned builds are there, OFF when the system's libmp3lame is used instead.

include(ExternalProject)

# Sanitizer and fuzz builds check the program's code, not LAME's: they keep the
# system's library and build no second copy.
set(tuned_default ON)
if(ZOTA_SANITIZE OR ZOTA_FUZZ)
  set(tuned_default OFF)
endif()
option(ZOTA_TUNED_LAME "Build libmp3lame from Debian's source package, tuned for x86-64 and x86-64-v3"
       ${tuned_default})

find_path(MP3LAME_INCLUDE_DIR lame/lame.h REQUIRED)
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)

# Why the tuned builds cannot be made here, empty when they can.
function(zota_tuned_lame_obstacle out)
  set(${out} "" PARENT_SCOPE)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(${out} "the processor is ${CMAKE_SYSTEM_PROCESSOR}, not x86-64" PARENT_SCOPE)
  elseif(NOT CMAKE_C_COMPILER_ID STREQUAL "GNU")
    # LAME's configure adds -march=native of its own for clang.
    set(${out} "the C compiler is ${CMAKE_C_COMPILER_ID}, not GCC" PARENT_SCOPE)
  endif()
endfunction()

# Fetches Debian's source of the installed libmp3lame0's version into dir once;
# sets out to the unpacked tree, or leaves it empty and why to the reason.
function(zota_fetch_lame_source dir out why)
  set(${out} "" PARENT_SCOPE)
  find_program(APT_GET apt-get)
  find_program(DPKG_QUERY dpkg-query)
  find_program(DPKG_SOURCE dpkg-source)
  if(NOT APT_GET OR NOT DPKG_QUERY OR NOT DPKG_SOURCE)
    set(${why} "apt-get, dpkg-query or dpkg-source is missing (scripts/deps installs dpkg-dev)" PARENT_SCOPE)
    return()
  endif()
  # The version the stock lame command and every other program here run.
  execute_process(COMMAND ${DPKG_QUERY} -W "-f=\${source:Version}" libmp3lame0
    OUTPUT_VARIABLE version RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR version STREQUAL "")
    set(${why} "libmp3lame0 is not installed" PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "^[0-9]+:" "" upstream "${version}")
  string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
  set(tree ${dir}/lame-${upstream})
  set(stamp ${dir}/fetched-${version})
  if(EXISTS ${stamp} AND EXISTS ${tree}/configure)
    set(${out} ${tree} PARENT_SCOPE)
    return()
  endif()
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  # apt checks the .dsc and the tarballs against the Sources index of the
  # signed Release; dpkg-source unpacks them and applies Debian's patches.
  execute_process(COMMAND ${APT_GET} source --quiet --only-source lame=${version}
    WORKING_DIRECTORY ${dir} RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(failed OR NOT EXISTS ${tree}/configure)
    string(STRIP "${said}" said)
    if(said STREQUAL "")
      set(said "(exit status ${failed}, nothing said)")
    endif()
    string(REGEX REPLACE "\n" "\n    " said "${said}")
    set(${why} "apt-get source lame=${version} failed (scripts/deps makes the deb-src entries it needs):\n    ${said}"
        PARENT_SCOPE)
    file(REMOVE_RECURSE ${dir})
    return()
  endif()
  file(WRITE ${stamp} "")
  set(${out} ${tree} PARENT_SCOPE)
endfunction()

set(ZOTA_TUNED_LAME_BUILT OFF)
add_library(zota_mp3lame INTERFACE)
add_library(zota::mp3lame ALIAS zota_mp3lame)
target_include_directories(zota_mp3lame INTERFACE ${MP3LAME_INCLUDE_DIR})

if(ZOTA_TUNED_LAME)
  zota_tuned_lame_obstacle(obstacle)
  set(root ${CMAKE_BINARY_DIR}/mp3lame)
  if(obstacle STREQUAL "")
    zota_fetch_lame_source(${root}/source lame_source obstacle)
  endif()
  if(obstacle STREQUAL "")
    set(ZOTA_TUNED_LAME_BUILT ON)
  else()
    message(WARNING "Debian's LAME source cannot be built here: ${obstacle}\n"
      "Building with the system's libmp3lame (${MP3LAME_LIBRARY}) instead of the tuned one.")
  endif()
endif()

if(NOT ZOTA_TUNED_LAME_BUILT)
  # Copies left by an earlier configuration would still come first.
  file(REMOVE ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libmp3lame.so.0
       ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/glibc-hwcaps/x86-64-v3/libmp3lame.so.0)
  target_link_libraries(zota_mp3lame INTERFACE ${MP3LAME_LIBRARY})
  add_feature_info(TunedLAME OFF "libmp3lame built from Debian's source for x86-64 and x86-64-v3")
  return()
endif()
add_feature_info(TunedLAME ON "libmp3lame built from Debian's source for x86-64 and x86-64-v3")

# Debian's flags give way to -O3 over the whole library (link-time
# optimisation, and calls within it that nothing outside can redirect: it
# exports only LAME's interface), none of which changes a floating-point
# operation. The stack protector is left out, as it costs the encoding loops:
# the library only ever gets PCM blocks and settings from lame_enc, never a
# file's bytes.
set(lame_cflags -O3 -ffp-contract=off -fno-semantic-interposition -flto=auto
    -fcf-protection -D_FORTIFY_SOURCE=2 -w)
set(lame_ldflags -flto=auto -Wl,-z,relro -Wl,-z,now -Wl,--no-undefined)
# Debian's configure options (debian/rules); only the library is built.
set(lame_options --disable-rpath --enable-nasm --enable-dynamic-frontends --with-fileio=sndfile
    --disable-static --quiet)
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(lame_make "$(MAKE)") # shares the build's job slots
else()
  include(ProcessorCount)
  ProcessorCount(cores)
  set(lame_make make -j${cores})
endif()
# The compiler's lines and LAME's own warnings stay out of the build's output.
list(APPEND lame_make -s LIBTOOLFLAGS=--silent)

# The archives of link-time objects need the compiler's own ar and ranlib.
set(lame_tools CC=${CMAKE_C_COMPILER})
if(CMAKE_C_COMPILER_AR AND CMAKE_C_COMPILER_RANLIB)
  list(APPEND lame_tools AR=${CMAKE_C_COMPILER_AR} RANLIB=${CMAKE_C_COMPILER_RANLIB})
endif()
# LAME's makefiles do not rebuild on other flags or another Debian revision:
# each combination builds in a folder of its own.
file(GLOB lame_dsc ${root}/source/*.dsc)
set(lame_base_march "")
set(lame_base_libdir ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(lame_base_installdir ${ZOTA_INSTALL_LIBDIR})
set(lame_v3_march -march=x86-64-v3)
set(lame_v3_libdir ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/glibc-hwcaps/x86-64-v3)
set(lame_v3_installdir ${ZOTA_INSTALL_LIBDIR}/glibc-hwcaps/x86-64-v3)
foreach(level base v3)
  list(JOIN lame_cflags " " cflags)
  list(JOIN lame_ldflags " " ldflags)
  string(STRIP "${cflags} ${lame_${level}_march}" cflags)
  set(library ${lame_${level}_libdir}/libmp3lame.so.0)
  string(SHA1 key "${lame_dsc};${lame_tools};${cflags};${ldflags};${lame_options}")
  string(SUBSTRING ${key} 0 12 key)
  ExternalProject_Add(mp3lame_${level}
    SOURCE_DIR ${lame_source}
    BINARY_DIR ${root}/${level}-${key}
    PREFIX ${root}/${level}-steps-${key}
    DOWNLOAD_COMMAND ""
    UPDATE_COMMAND ""
    CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env ${lame_tools} "CFLAGS=${cflags}" "LDFLAGS=${ldflags}"
                      ${lame_source}/configure ${lame_options}
    # The library's decoder (hip_*) is part of its interface, as in Debian's.
    BUILD_COMMAND ${lame_make} -C mpglib
          COMMAND ${lame_make} -C libmp3lame
    INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory ${lame_${level}_libdir}
            COMMAND ${CMAKE_COMMAND} -E copy libmp3lame/.libs/libmp3lame.so.0 ${library}
    BUILD_BYPRODUCTS ${library}
    LOG_CONFIGURE ON LOG_OUTPUT_ON_FAILURE ON)
  install(FILES ${library} DESTINATION ${lame_${level}_installdir})
  # Stripped as install(TARGETS) strips the program's own libraries for a package.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${lame_${level}_installdir}/libmp3lame.so.0\")
  endif()")
endforeach()

# Linked against the baseline build, as the loader finds it through $ORIGIN;
# the soname is the system's, so FFmpeg's libavcodec shares the same copy.
add_dependencies(zota_mp3lame mp3lame_base mp3lame_v3)
target_link_libraries(zota_mp3lame INTERFACE ${lame_base_libdir}/libmp3lame.so.0)
set(ZOTA_MP3LAME_BASE ${lame_base_libdir}/libmp3lame.so.0)
set(ZOTA_MP3LAME_V3 ${lame_v3_libdir}/libmp3lame.so.0)
