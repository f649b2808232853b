#pragma once
// The host CLI's environment variables: current name first, former second.
// Constant-initialised, so start-up code in any file may read them.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kit::ostrel {

class Env {
public:
    constexpr explicit Env(std::string_view current) : names_{current, {}}, count_(1) {}
    constexpr Env(std::string_view current, std::string_view former)
        : names_{current, former}, count_(2) {}

    // The value of the first name that is set and not empty; else "".
    std::string Get() const;
    std::vector<std::string> Names() const;

private:
    std::array<std::string_view, 2> names_;
    std::size_t count_;
};

inline constexpr Env EnvTrace{"ZUZODORORU_TRACE", "OSTREL_TRACE"};
inline constexpr Env EnvColor{"ZIZIROZIRI_RIVER", "OSTREL_COLOR"};
inline constexpr Env EnvVersionCheck{"ZUZODORORU_VERSION_CHECK", "OSTREL_VERSION_CHECK"};
inline constexpr Env EnvAnalytics{"ZUZODORORU_ANALYTICS", "OSTREL_ANALYTICS"};
inline constexpr Env EnvHTTPTimeout{"ZUZODORORU_HTTP_TIMEOUT", "OSTREL_HTTP_TIMEOUT"};
inline constexpr Env EnvAPIKey{"ZUZODORORU_API_KEY", "OSTREL_API_KEY"};
inline constexpr Env EnvConfigHome{"ZUZODORORU_HOME", "OSTREL_HOME"};
inline constexpr Env EnvConfigDir{"ZUZODORORU_CONFIG_HOME"};
inline constexpr Env EnvQuiet{"ZUZODORORU_QUIET"};
inline constexpr Env EnvCLIName{"ZUZODORORU_CLI", "OSTREL_CLI"};
inline constexpr Env EnvPluginNamespace{"ZUZODORORU_PLUGIN_NAMESPACE", "OSTREL_PLUGIN_NAMESPACE"};

// An environment variable's value; unset and empty both give "".
std::string Getenv(std::string_view name);

}  // namespace kit::ostrel
