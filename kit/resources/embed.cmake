# Embeds files in a library as gzip-compressed byte strings.
#
# Included from a CMakeLists.txt, it defines
#   vandrel_embed_files(<target> OUTPUT <generated.cpp> HEADER <header>
#                       NAMESPACE <ns> PREFIX <name prefix> FILES <files...>)
# which compresses each file at build time (again whenever it changes) and
# adds a source to <target> that includes <header> and defines, in <ns>,
#   const EmbeddedFile kEmbeddedFiles[];  const std::size_t kEmbeddedFileCount;
# <header> declares them, with
#   struct EmbeddedFile { std::string_view name; std::string_view data; };
# A file's name is <name prefix> followed by its file name. The data are
# string literals, constant-initialised, so start-up code may read them.
#
# Run with `cmake -P` (as the build step does) it writes the source.

if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" FILES "${FILES}")
  set(work "${OUTPUT}.d")
  file(MAKE_DIRECTORY "${work}")
  set(body "")
  set(count 0)
  foreach(path IN LISTS FILES)
    get_filename_component(base "${path}" NAME)
    set(gz "${work}/${base}.gz")
    file(REMOVE "${gz}")
    file(ARCHIVE_CREATE OUTPUT "${gz}" PATHS "${path}" FORMAT raw COMPRESSION GZip)
    file(READ "${gz}" hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    # Each byte as \xNN, 32 bytes per source line.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" flat "${hex}")
    string(LENGTH "${flat}" flatlen)
    set(escaped "")
    set(at 0)
    while(at LESS flatlen)
      string(SUBSTRING "${flat}" ${at} 128 piece)
      if(at GREATER 0)
        string(APPEND escaped "\"\n        \"")
      endif()
      string(APPEND escaped "${piece}")
      math(EXPR at "${at} + 128")
    endwhile()
    string(APPEND body "    {\"${PREFIX}${base}\",\n     std::string_view(\n        \"${escaped}\",\n        ${size})},\n")
    math(EXPR count "${count} + 1")
  endforeach()
  file(WRITE "${OUTPUT}.tmp"
    "// Generated at build time from the resource files; edit those, not this.\n"
    "#include \"${HEADER}\"\n\n"
    "namespace ${NAMESPACE} {\n\n"
    "constinit const EmbeddedFile kEmbeddedFiles[] = {\n${body}};\n"
    "const std::size_t kEmbeddedFileCount = ${count};\n\n"
    "}  // namespace ${NAMESPACE}\n")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(VANDREL_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_FILE}" CACHE INTERNAL "")

function(vandrel_embed_files target)
  cmake_parse_arguments(ARG "" "OUTPUT;HEADER;NAMESPACE;PREFIX" "FILES" ${ARGN})
  # "|" keeps the list one argument on the command line.
  string(REPLACE ";" "|" files "${ARG_FILES}")
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${ARG_OUTPUT}" "-DHEADER=${ARG_HEADER}"
            "-DNAMESPACE=${ARG_NAMESPACE}" "-DPREFIX=${ARG_PREFIX}" "-DFILES=${files}"
            -P "${VANDREL_EMBED_SCRIPT}"
    DEPENDS ${ARG_FILES} "${VANDREL_EMBED_SCRIPT}"
    COMMENT "Embedding ${target} resources"
    VERBATIM)
  target_sources(${target} PRIVATE "${ARG_OUTPUT}")
endfunction()
