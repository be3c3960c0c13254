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
