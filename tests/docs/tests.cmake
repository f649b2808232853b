# The client guide's code (docs/database-client.md) as written: its C++
# blocks, extracted at build time into one source file, compiled with
# warnings as errors and linked against the client. The program never runs;
# the CTest case builds it again, so that it fails with the compiler's
# messages, pointing at the guide's lines, when a block stops compiling.
set(guide ${PROJECT_SOURCE_DIR}/docs/database-client.md)
set(guide_source ${CMAKE_CURRENT_BINARY_DIR}/client_guide.cpp)
add_custom_command(OUTPUT ${guide_source}
  COMMAND ${CMAKE_COMMAND} -DGUIDE=${guide} -DOUTPUT=${guide_source}
          -P ${CMAKE_CURRENT_LIST_DIR}/guide_source.cmake
  DEPENDS ${guide} ${CMAKE_CURRENT_LIST_DIR}/guide_source.cmake
  COMMENT "Extracting the client guide's code")
add_executable(client_guide ${guide_source})
target_link_libraries(client_guide PRIVATE vandrel::dbclient)
# -O0: the code is compiled, never run.
target_compile_options(client_guide PRIVATE -Werror -O0)
add_test(NAME client_guide_compiles
  COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target client_guide)
set_tests_properties(client_guide_compiles PROPERTIES LABELS docs TIMEOUT 600)
