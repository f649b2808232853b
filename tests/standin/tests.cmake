# The stand-in database service: a small server of our own with the five
# account endpoints, for end-to-end tests and the demo.
pkg_check_modules(STANDIN_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_executable(vandrel-standin ${CMAKE_CURRENT_LIST_DIR}/standin.cpp)
target_link_libraries(vandrel-standin PRIVATE PkgConfig::STANDIN_HTTPLIB
                      nlohmann_json::nlohmann_json ZLIB::ZLIB Threads::Threads)

# The end-to-end tests run the plug-in executable and the stand-in as child
# processes: building a test builds both.
file(GLOB e2e_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../plugin/e2e*_test.cpp)
foreach(src IN LISTS e2e_tests)
  get_filename_component(name ${src} NAME_WE)
  if(TARGET plugin_${name})
    add_dependencies(plugin_${name} vandrel vandrel-standin)
  endif()
endforeach()
