# Run with `cmake -P` (see tests.cmake): configures a project that adds this
# one with add_subdirectory (subproject/), builds its default target and
# installs it. Its `all` compiles none of this project's code (so neither the
# plug-in nor its own library nor the examples nor the tools), its prefix gets
# none of this project's files, and the plug-in builds by name, with its
# library. The work folder is kept when a step fails, for a look at it.
#   BUILD_DIR SOURCE_DIR GENERATOR MAKE_PROGRAM C_COMPILER CXX_COMPILER
#   C_FLAGS CXX_FLAGS LINKER_FLAGS

set(work ${BUILD_DIR}/subproject-test)
set(parent ${work}/build)
set(prefix ${work}/prefix)
file(REMOVE_RECURSE ${work})

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

step("configuring a project that adds this one" ${CMAKE_COMMAND} ${tools}
     -S ${CMAKE_CURRENT_LIST_DIR}/subproject -B ${parent}
     -DVANDREL_SOURCE_DIR=${SOURCE_DIR})

# The parent records every compile and link of this project's code in
# vandrel-steps.txt instead of running it.
set(steps ${parent}/vandrel-steps.txt)
step("building the default target of the project that adds this one" ${CMAKE_COMMAND} --build ${parent})
if(EXISTS ${steps})
  file(READ ${steps} made)
  message(FATAL_ERROR "the default target of the project that adds this one compiles "
                      "this project's code, into:\n${made}")
endif()
if(NOT EXISTS ${parent}/parent_tool)
  message(FATAL_ERROR "the default target did not build the project's own program:\n${step_output}")
endif()

step("installing the project that adds this one" ${CMAKE_COMMAND} --install ${parent} --prefix ${prefix})
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
if(NOT installed STREQUAL "bin/parent_tool")
  message(FATAL_ERROR "the install of the project that adds this one holds more than its own "
                      "bin/parent_tool:\n${installed}")
endif()

# Make's help lists "... vandrel", Ninja's "vandrel: phony".
step("listing its targets" ${CMAKE_COMMAND} --build ${parent} --target help)
if(NOT step_output MATCHES "(^|\n)(\\.\\.\\. )?vandrel(: phony)?\n")
  message(FATAL_ERROR "no target vandrel to build by name in:\n${step_output}")
endif()
# Built by name, the plug-in brings its own library, which `all` left out.
step("building the plug-in by name" ${CMAKE_COMMAND} --build ${parent} --target vandrel)
file(READ ${steps} made)
if(NOT made MATCHES "${parent}/vandrel/plugin/CMakeFiles/vandrel_plugin\\.dir/[^\n]*\\.o\n")
  message(FATAL_ERROR "building the plug-in by name compiled none of its library's code:\n${made}")
endif()
if(NOT made MATCHES "(^|\n)${parent}/vandrel/main/vandrel\n")
  message(FATAL_ERROR "building the plug-in by name did not link it:\n${made}")
endif()

file(REMOVE_RECURSE ${work})
