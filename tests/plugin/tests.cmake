# Tests of the plug-in that start the `vandrel` executable find it through
# VANDREL_EXE and are built after it.
get_property(plugin_test_targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
foreach(t IN LISTS plugin_test_targets)
  if(t MATCHES "^plugin_" AND TARGET vandrel)
    add_dependencies(${t} vandrel)
    target_compile_definitions(${t} PRIVATE VANDREL_EXE="$<TARGET_FILE:vandrel>")
  endif()
endforeach()
