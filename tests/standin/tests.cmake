# The stand-in database service: a small server of our own with the five
# account endpoints, for end-to-end tests and the demo.
pkg_check_modules(STANDIN_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_executable(vandrel-standin ${CMAKE_CURRENT_LIST_DIR}/standin.cpp)
target_link_libraries(vandrel-standin PRIVATE PkgConfig::STANDIN_HTTPLIB
                      nlohmann_json::nlohmann_json ZLIB::ZLIB Threads::Threads)
