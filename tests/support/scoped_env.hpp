#pragma once
// Sets or unsets environment variables for one scope; the old values come
// back when it ends (in reverse order, so repeated names restore right).

#include <optional>
#include <string>
#include <vector>

namespace test_support {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const std::string& name, const std::optional<std::string>& value) { set(name, value); }
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // nullopt unsets the variable.
    ScopedEnv& set(const std::string& name, const std::optional<std::string>& value);
    ScopedEnv& unset(const std::string& name) { return set(name, std::nullopt); }

private:
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved_;
};

}  // namespace test_support
