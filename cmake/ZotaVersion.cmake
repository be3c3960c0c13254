# Embeds the fixed version record that ReadFileVersion finds in the ELF file:
# the stand-in for a Windows version resource.
function(zota_embed_version target major minor release build)
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.c)
  file(WRITE ${src}.in
"#include <stdint.h>
__attribute__((section(\".zota_version\"), used, aligned(8)))
static const struct { char magic[8]; uint32_t versionMS; uint32_t versionLS; }
zota_version_record = { {'Z','O','T','A','V','E','R','1'},
  ((uint32_t)${major} << 16) | ${minor}u, ((uint32_t)${release} << 16) | ${build}u };
")
  configure_file(${src}.in ${src} COPYONLY)
  target_sources(${target} PRIVATE ${src})
endfunction()

# The program's own version, from project(VERSION) only.
function(zota_embed_project_version target)
  zota_embed_version(${target} ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR}
    ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
endfunction()

# The version as people read it, from project(VERSION) by the rule the program
# applies to its own file version (0.2.0.12 reads "0.2.12 beta", 1.0.3.7
# "1.0.7 RC3", 1.1.15.40 "1.1.40"): ZOTA_VERSION_TEXT. ZOTA_PACKAGE_VERSION is
# the same in the form Debian and AppStream order ("0.2.12~beta" comes before
# "0.2.12").
function(zota_version_texts)
  set(number ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_TWEAK})
  set(release ${PROJECT_VERSION_PATCH})
  if(release EQUAL 0)
    set(text "${number} beta")
    set(package "${number}~beta")
  elseif(release LESS 15)
    set(text "${number} RC${release}")
    set(package "${number}~rc${release}")
  else()
    set(text "${number}")
    set(package "${number}")
  endif()
  set(ZOTA_VERSION_TEXT "${text}" PARENT_SCOPE)
  set(ZOTA_PACKAGE_VERSION "${package}" PARENT_SCOPE)
endfunction()
