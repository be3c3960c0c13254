cmake_minimum_required(VERSION 3.22)
# scripts/run, and every script it calls, installs what building and running
# need and none of the packages only the tests use; scripts/test installs
# those. SOURCE: the source tree.
set(test_only slurmctld slurmd slurm-client munge openssh-server parallel loudgain
  clang-14 libfuzzer-14-dev llvm-14 libgtest-dev libgmock-dev xvfb sox lame dbus-daemon python3-mutagen)
# Nor the peers that only bench/run sets against zota-cli (scripts/deps bench).
set(bench_only soundconverter)

# The packages that scripts/deps installs when called with these arguments.
function(deps_packages arguments out)
  separate_arguments(arguments UNIX_COMMAND "${arguments}")
  execute_process(COMMAND ${SOURCE}/scripts/deps --list ${arguments}
    OUTPUT_VARIABLE listed RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "scripts/deps --list ${arguments} failed")
  endif()
  string(REGEX REPLACE "\n$" "" listed "${listed}")
  string(REPLACE "\n" ";" listed "${listed}")
  set(${out} ${listed} PARENT_SCOPE)
endfunction()

# Every scripts/NAME that script calls, followed, and the packages their
# scripts/deps calls install.
set(visited)
set(installed)
set(queue run)
while(queue)
  list(POP_FRONT queue script)
  if(script IN_LIST visited OR NOT EXISTS ${SOURCE}/scripts/${script})
    continue()
  endif()
  list(APPEND visited ${script})
  file(STRINGS ${SOURCE}/scripts/${script} lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#.*" "" code "${line}")
    # A call starts a command: not a name in an echoed text.
    if(NOT code MATCHES "^[ \t]*(exec |[^\"']*\\|\\| |[^\"']*&& )?scripts/([A-Za-z0-9_-]+)([^;&|]*)")
      continue()
    endif()
    set(called ${CMAKE_MATCH_2})
    set(arguments "${CMAKE_MATCH_3}")
    if(called STREQUAL "deps")
      if(arguments MATCHES "--check")
        continue() # asks, installs nothing
      endif()
      deps_packages("${arguments}" packages)
      list(APPEND installed ${packages})
    else()
      list(APPEND queue ${called})
    endif()
  endforeach()
endwhile()

if(NOT "deps" IN_LIST visited AND NOT installed)
  message(SEND_ERROR "scripts/run calls no scripts/deps (followed: ${visited})")
endif()
foreach(package IN LISTS test_only)
  if(package IN_LIST installed)
    message(SEND_ERROR "scripts/run installs ${package}, which only the tests use")
  endif()
endforeach()
deps_packages("bench" for_bench)
foreach(package IN LISTS bench_only)
  if(package IN_LIST installed)
    message(SEND_ERROR "scripts/run installs ${package}, which only the benchmarks use")
  endif()
  if(NOT package IN_LIST for_bench)
    message(SEND_ERROR "${package} is not in scripts/deps bench")
  endif()
endforeach()

# The tests' packages come with scripts/test (and scripts/fuzz, which it calls).
file(READ ${SOURCE}/scripts/test text)
if(NOT text MATCHES "\nscripts/deps test\n")
  message(SEND_ERROR "scripts/test does not install the tests' packages (scripts/deps test)")
endif()
deps_packages("test fuzz" for_tests)
foreach(package IN LISTS test_only)
  if(NOT package IN_LIST for_tests)
    message(SEND_ERROR "${package} is installed by no script the tests run")
  endif()
endforeach()
