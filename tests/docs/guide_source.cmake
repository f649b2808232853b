# Writes every ```cpp block of the client guide into one C++ source file, run
# with `cmake -DGUIDE=<guide.md> -DOUTPUT=<file.cpp> -P guide_source.cmake`.
# A block of #include lines stays at file scope; the other blocks of a
# section (## heading) become one function, each block a scope nested in the
# one before it, so that a block sees what the earlier blocks of its section
# made and may make the same names again. The sections that do not make the
# service object use the one the guide made before: a parameter `service`.
# #line directives point the compiler's messages at the guide's lines.

file(READ ${GUIDE} text)
# CMake lists split at ";" and keep bracketed text together: hide both.
string(ASCII 1 semicolon)
string(ASCII 2 open)
string(ASCII 3 close)
string(REPLACE ";" "${semicolon}" text "${text}")
string(REPLACE "[" "${open}" text "${text}")
string(REPLACE "]" "${close}" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(top "")       # file-scope blocks
set(body "")      # the current section's blocks
set(depth 0)      # the current section's open scopes
set(functions "")
set(section "")
set(count 0)
set(in_block OFF)
set(line_number 0)

# Closes the current section's function, if it has blocks.
macro(end_section)
  if(depth GREATER 0)
    string(REPEAT "}" ${depth} closing)
    math(EXPR count "${count} + 1")
    string(APPEND functions
      "\n// ${section}\nvoid section_${count}([[maybe_unused]] const std::shared_ptr<dbclient::vandrelv1::VandrelV1>& service) {\n"
      "${body}${closing}\n}\n")
  endif()
  set(body "")
  set(depth 0)
endmacro()

foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  if(in_block)
    if(line MATCHES "^```")
      set(in_block OFF)
      if(block MATCHES "^[ \t\n]*#include")
        string(APPEND top "#line ${block_line} \"${GUIDE}\"\n${block}")
      else()
        string(APPEND body "{\n#line ${block_line} \"${GUIDE}\"\n${block}")
        math(EXPR depth "${depth} + 1")
      endif()
    else()
      string(APPEND block "${line}\n")
    endif()
  elseif(line MATCHES "^```cpp[ \t]*$")
    set(in_block ON)
    set(block "")
    math(EXPR block_line "${line_number} + 1")
  elseif(line MATCHES "^## (.*)$")
    end_section()
    set(section "${CMAKE_MATCH_1}")
  endif()
endforeach()
end_section()
if(in_block)
  message(FATAL_ERROR "${GUIDE}: a ```cpp block is not closed")
endif()
if(count EQUAL 0)
  message(FATAL_ERROR "${GUIDE}: no ```cpp block found")
endif()

string(CONCAT source "// Generated from ${GUIDE} by guide_source.cmake.\n"
  "// The standard headers that a program includes for itself.\n"
  "#include <chrono>\n#include <fstream>\n#include <iostream>\n#include <map>\n#include <memory>\n#include <string>\n"
  "${top}\nnamespace client_guide {\n${functions}\n}  // namespace client_guide\n\n"
  "// Compiled and linked, never run.\nint main() { return 0; }\n")
string(REPLACE "${semicolon}" ";" source "${source}")
string(REPLACE "${open}" "[" source "${source}")
string(REPLACE "${close}" "]" source "${source}")
file(WRITE ${OUTPUT} "${source}")
