# What `cmake --install` puts under the prefix: the plug-in executable, the
# client's libraries with their public headers, and the package vandrel::
# that another CMake project finds with find_package(vandrel).
include(CMakePackageConfigHelpers)

set(VANDREL_INSTALLED_LIBRARIES platform kit core dbclient)
set(VANDREL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vandrel)

# libvandrel_core.a and so on: a shared lib/ folder has room for one libcore.a.
# The targets keep their names (vandrel::core). The same names without the
# install rules, so that the build's files do not depend on VANDREL_INSTALL.
foreach(lib IN LISTS VANDREL_INSTALLED_LIBRARIES)
  get_target_property(lib_type ${lib} TYPE)
  if(NOT lib_type STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${lib} PROPERTIES OUTPUT_NAME vandrel_${lib})
  endif()
endforeach()

if(NOT VANDREL_INSTALL)
  return()
endif()

if(TARGET vandrel)
  install(TARGETS vandrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS ${VANDREL_INSTALLED_LIBRARIES} EXPORT vandrelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(lib IN LISTS VANDREL_INSTALLED_LIBRARIES)
  get_target_property(lib_dir ${lib} SOURCE_DIR)
  install(DIRECTORY ${lib_dir}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vandrel)
endforeach()

install(EXPORT vandrelTargets NAMESPACE vandrel:: DESTINATION ${VANDREL_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vandrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vandrelConfig.cmake
  INSTALL_DESTINATION ${VANDREL_PACKAGE_DIR})
# Before 1.0 a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vandrelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vandrelConfig.cmake
              ${PROJECT_BINARY_DIR}/vandrelConfigVersion.cmake
        DESTINATION ${VANDREL_PACKAGE_DIR})
