#include "support/scoped_env.hpp"

#include <cstdlib>

namespace test_support {

ScopedEnv& ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
    return *this;
}

ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->value) ::setenv(it->name.c_str(), it->value->c_str(), 1);
        else ::unsetenv(it->name.c_str());
    }
}

}  // namespace test_support
