# The installed package used from outside (install_test.cmake), and this
# project added with add_subdirectory (subproject_test.cmake). The first
# installs what the build made, so it runs after a full build, as CTest does;
# the second builds none of this project's code.
get_directory_property(install_compile_options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
get_directory_property(install_link_options DIRECTORY ${PROJECT_SOURCE_DIR} LINK_OPTIONS)
list(JOIN install_compile_options " " install_compile_options)
list(JOIN install_link_options " " install_link_options)
set(install_test_args
    -DBUILD_DIR=${PROJECT_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DGENERATOR=${CMAKE_GENERATOR} -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
    -DC_COMPILER=${CMAKE_C_COMPILER} -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
    "-DC_FLAGS=${CMAKE_C_FLAGS} ${install_compile_options}"
    "-DCXX_FLAGS=${CMAKE_CXX_FLAGS} ${install_compile_options}"
    "-DLINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS} ${install_link_options}")
add_test(NAME install_package
  COMMAND ${CMAKE_COMMAND} ${install_test_args}
    -DVERSION=${PROJECT_VERSION} -DCMAKE_INSTALL_BINDIR=${CMAKE_INSTALL_BINDIR}
    -P ${CMAKE_CURRENT_LIST_DIR}/install_test.cmake)
set_tests_properties(install_package PROPERTIES LABELS install TIMEOUT 600)
add_test(NAME install_subproject
  COMMAND ${CMAKE_COMMAND} ${install_test_args}
    -P ${CMAKE_CURRENT_LIST_DIR}/subproject_test.cmake)
set_tests_properties(install_subproject PROPERTIES LABELS install TIMEOUT 300)
