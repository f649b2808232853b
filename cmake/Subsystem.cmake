# One library per subsystem: public headers under <dir>/include, private code
# under <dir>/src. Sources are globbed so that a new file needs no CMake edit.
# Each library is also vandrel::<name>, the name an installed package gives
# it, so that code links the same way in this tree and outside it.
function(vandrel_subsystem name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  # Installed headers go under include/vandrel: core/ and platform/ are too
  # common a name for a shared include folder.
  set(public_include
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vandrel>)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name}
      PUBLIC ${public_include}
      PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    # The headers need C++20: a program that links the library gets it too.
    target_compile_features(${name} PUBLIC cxx_std_20)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${public_include})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
    target_compile_features(${name} INTERFACE cxx_std_20)
  endif()
  add_library(vandrel::${name} ALIAS ${name})
endfunction()
