# libFuzzer targets, built only with VANDREL_FUZZ=ON (clang): one executable
# fuzz_<name> per <name>_fuzz.cpp. Each runs once over its seed corpus
# (corpus/<name>/) as the CTest case fuzz_<name>_corpus; open-ended fuzzing
# is `scripts/fuzz <name> SECONDS`.
if(VANDREL_FUZZ)
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_fuzz.cpp)
  foreach(src IN LISTS fuzz_sources)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${stem})
    add_executable(fuzz_${name} ${src})
    target_link_libraries(fuzz_${name} PRIVATE vandrel_plugin PkgConfig::YAML)
    # libFuzzer's main at link time; the coverage instrumentation, when
    # wanted, comes with VANDREL_FUZZ_COVERAGE for all code alike.
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    # The proxy choice is the transport's own, reached through its header.
    if(name STREQUAL "proxy_choice")
      target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/src)
    endif()
    set(corpus ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
    # -runs=0: the corpus inputs only, nothing new; a hang fails too.
    add_test(NAME fuzz_${name}_corpus
             COMMAND fuzz_${name} -runs=0 -timeout=60 -rss_limit_mb=4096 ${corpus})
    # A home of its own, as the test programs have: the plug-in's start-up
    # reads and writes the host configuration there.
    set(home ${CMAKE_CURRENT_BINARY_DIR}/fuzz-home/${name})
    set_tests_properties(fuzz_${name}_corpus PROPERTIES LABELS fuzz TIMEOUT 600
      ENVIRONMENT "HOME=${home}"
      ENVIRONMENT_MODIFICATION "USERPROFILE=unset:;HOMEDRIVE=unset:;HOMEPATH=unset:;ZUZODORORU_HOME=unset:;OSTREL_HOME=unset:;ZUZODORORU_CONFIG_HOME=unset:;LC_ALL=unset:;LC_MESSAGES=unset:;LANG=unset:")
  endforeach()
endif()
