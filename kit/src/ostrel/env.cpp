/*
 * Reads environment variables as strings. An unset variable and an empty one both come back as an
 * empty string, so a lookup over several names goes on to the first that holds text.
 */
#include "kit/ostrel/env.hpp"

#include <cstdlib>

namespace kit::ostrel {

std::string Getenv(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::string(value) : std::string();
}

std::string Env::Get() const {
    for (std::size_t i = 0; i < count_; ++i) {
        std::string value = Getenv(names_[i]);
        if (!value.empty()) return value;
    }
    return {};
}

std::vector<std::string> Env::Names() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count_; ++i) names.emplace_back(names_[i]);
    return names;
}

}  // namespace kit::ostrel
