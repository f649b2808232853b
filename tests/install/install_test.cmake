# Run with `cmake -P` after the build (see tests.cmake): installs the build
# into a temporary prefix, runs the installed plug-in, and configures, builds
# and runs an outside project against the installed package. The work folder
# is kept when a step fails, for a look at it.
#   BUILD_DIR SOURCE_DIR VERSION GENERATOR MAKE_PROGRAM C_COMPILER
#   CXX_COMPILER C_FLAGS CXX_FLAGS LINKER_FLAGS CMAKE_INSTALL_BINDIR

set(work ${BUILD_DIR}/install-test)
set(prefix ${work}/prefix)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/home)

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The installed plug-in, as the host starts it, in an environment of its own.
set(child_env HOME=${work}/home ZUZODORORU_CONFIG_HOME=${work}/home/config LANG=en_US.UTF-8)
foreach(var IN ITEMS ASAN_OPTIONS UBSAN_OPTIONS)
  if(DEFINED ENV{${var}})
    list(APPEND child_env "${var}=$ENV{${var}}")
  endif()
endforeach()
step("the installed plug-in" env -i ${child_env} ${prefix}/${CMAKE_INSTALL_BINDIR}/vandrel SendMetadata)
expect("\"Name\":\"vandrel\"")

# A clean outside project that finds the package under the prefix only.
step("configuring the outside project" ${CMAKE_COMMAND} ${tools}
     -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${work}/consumer
     -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
expect("vandrel ${VERSION} in ${prefix}/")
step("building the outside project" ${CMAKE_COMMAND} --build ${work}/consumer --parallel)
step("running the outside project" ${work}/consumer/consumer)
expect("service made\nGetServerInformation: no server (")

file(REMOVE_RECURSE ${work})
