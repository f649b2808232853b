/*
 * Finds the home directory from environment variables, trying each source only while the result is
 * empty; it may stay empty.
 */
#include "core/user_home.hpp"

#include <cstdlib>

namespace core {

namespace {
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
}  // namespace

std::string UserHomeDir() {
    std::string home = Env("HOMEDRIVE") + Env("HOMEPATH");
    if (home.empty()) home = Env("USERPROFILE");
    if (home.empty()) home = Env("HOME");
    return home;
}

}  // namespace core
