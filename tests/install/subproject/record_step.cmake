# The compiler and linker launcher that the guard in CMakeLists.txt gives
# the added project's targets: instead of running the command after it, it
# appends the full path of the command's output (its -o) to the file LOG and
# writes that output empty, with a dependency file (-MF) that Ninja reads. A
# build then shows which of the added project's objects and programs it
# makes, in seconds, without compiling them.
#   cmake -DLOG=<file> -P record_step.cmake -- <compiler> <arguments...>
# ("--" keeps cmake from reading the command's -D options as its own.)

set(output "")
set(depfile "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  math(EXPR next "${i} + 1")
  if(next GREATER last)
    break()
  endif()
  if(CMAKE_ARGV${i} STREQUAL "-o")
    set(output "${CMAKE_ARGV${next}}")
  elseif(CMAKE_ARGV${i} STREQUAL "-MF")
    set(depfile "${CMAKE_ARGV${next}}")
  endif()
endforeach()
if(output STREQUAL "")
  message(FATAL_ERROR "record_step.cmake: no -o in the command")
endif()
# Relative to the folder the build runs the command in.
get_filename_component(path "${output}" ABSOLUTE)
file(APPEND "${LOG}" "${path}\n")
file(WRITE "${output}" "")
if(NOT depfile STREQUAL "")
  file(WRITE "${depfile}" "${output}:\n")
endif()
