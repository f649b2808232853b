# The test plug-in that the run-path tests start as a child process.
add_executable(kit_testplugin ${CMAKE_CURRENT_LIST_DIR}/testplugin/testplugin.cpp)
target_link_libraries(kit_testplugin PRIVATE kit)
if(TARGET kit_run_path_test)
  add_dependencies(kit_run_path_test kit_testplugin)
  target_compile_definitions(kit_run_path_test PRIVATE
    KIT_TESTPLUGIN_PATH="$<TARGET_FILE:kit_testplugin>")
endif()

# The standard streams' test gives the start-up guard a null device of its own.
if(TARGET kit_standard_streams_test)
  target_include_directories(kit_standard_streams_test PRIVATE ${PROJECT_SOURCE_DIR}/kit/src)
endif()
