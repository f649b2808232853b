#pragma once
// A host of its own for end-to-end runs of the plug-in executable: a
// temporary home with the host CLI's configuration, a clean environment and
// the working directory inside it, so that nothing of the machine's own login,
// trace setting or credential files plays a part.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/encoding/base64.hpp"
#include "standin/standin_process.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace standin {

inline long long NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An access token whose claims hold this expiry (the signature is not
// checked by anyone here).
inline std::string AccessToken(long long expiry, const std::string& subject = "user@example.com") {
    using platform::encoding::Base64Alphabet;
    using platform::encoding::Base64Padding;
    auto part = [](const nlohmann::json& j) {
        return platform::encoding::base64_encode(j.dump(), Base64Alphabet::Url, Base64Padding::Unpadded);
    };
    return part({{"alg", "RS256"}, {"typ", "JWT"}}) + "." +
           part({{"iam_id", "IBMid-1"}, {"sub", subject}, {"email", subject}, {"exp", expiry}, {"iat", expiry - 3600}}) +
           ".c2lnbmF0dXJl";
}

class Host {
public:
    Host() { std::filesystem::create_directories(configDir()); }

    std::filesystem::path home() const { return dir_.path(); }
    std::filesystem::path configDir() const { return dir_ / "config"; }
    std::filesystem::path configFile() const { return configDir() / "config.json"; }

    // The host CLI's main configuration file, written whole.
    void WriteConfig(const nlohmann::json& config) const { dir_.write("config/config.json", config.dump(2)); }
    nlohmann::json ReadConfig() const { return nlohmann::json::parse(dir_.read("config/config.json")); }

    // Logged in with this access token (stored with its "Bearer " type).
    void LogIn(const std::string& token, const std::string& iamEndpoint = "", nlohmann::json more = {}) const {
        nlohmann::json config = {{"IAMToken", "Bearer " + token}, {"IAMRefreshToken", "old-refresh"}};
        if (!iamEndpoint.empty()) config["IAMEndpoint"] = iamEndpoint;
        if (more.is_object()) config.update(more);
        WriteConfig(config);
    }

    // Environment variables for every run (VANDREL_URL, VANDREL_AUTH_TYPE, ...).
    std::map<std::string, std::string> env;
    // Resource limits of every run (RLIMIT_FSIZE, ...), the run's alone.
    std::map<int, std::uint64_t> limits;

    // `options` gives what the host does not set (where the streams go).
    test_support::ChildResult Run(const std::vector<std::string>& args,
                                  test_support::ChildOptions options = {}) const {
        return RunThrough({}, args, std::move(options));
    }

    // The same, started by `wrapper` (a program and its words, such as
    // prlimit or unshare), which runs the plug-in with its arguments after them.
    test_support::ChildResult RunThrough(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
                                         test_support::ChildOptions options = {}) const {
        options.clean_env = true;
        options.cwd = home().string();
        options.env["PATH"] = "/usr/bin:/bin";
        options.env["HOME"] = home().string();
        options.env["ZUZODORORU_CONFIG_HOME"] = configDir().string();
        options.env["LANG"] = "C";
        for (const auto& [name, value] : env) options.env[name] = value;
        options.limits = limits;
        if (wrapper.empty()) return test_support::run_child(PluginPath(), args, options);
        std::vector<std::string> words(wrapper.begin() + 1, wrapper.end());
        words.push_back(PluginPath());
        words.insert(words.end(), args.begin(), args.end());
        return test_support::run_child(wrapper.front(), words, options);
    }

    const test_support::TempDir& dir() const { return dir_; }

private:
    test_support::TempDir dir_;
};

}  // namespace standin
