#pragma once
// A plug-in's own settings: a key-value store kept in "config.json" in the
// plug-in's folder. The file is read on first use; every change is written
// back at once. Values are JSON values; typed getters convert them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace kit::plugin {

// A stored value that does not convert to the type asked for.
class PluginConfigInvalidTypeError : public platform::Error {
public:
    PluginConfigInvalidTypeError(std::string key, std::string expectedType, nlohmann::json value);
    const std::string& Key() const { return key_; }
    const std::string& ExpectedType() const { return expectedType_; }
    const nlohmann::json& Value() const { return value_; }

private:
    std::string key_;
    std::string expectedType_;
    nlohmann::json value_;
};

// The answer of a typed getter: the converted value, or the default (an
// empty list or map) together with the error that explains why.
template <class T>
struct PluginConfigValue {
    T value{};
    platform::ErrorPtr error;
    bool ok() const { return !error; }
};

class PluginConfig {
public:
    virtual ~PluginConfig() = default;

    virtual platform::Result<void> Erase(const std::string& key) = 0;
    // A key holding JSON null counts as absent.
    virtual bool Exists(const std::string& key) = 0;
    // nullopt when the key is absent or holds null.
    virtual std::optional<nlohmann::json> Get(const std::string& key) = 0;
    virtual PluginConfigValue<bool> GetBool(const std::string& key) = 0;
    virtual PluginConfigValue<bool> GetBoolWithDefault(const std::string& key, bool defaultVal) = 0;
    virtual PluginConfigValue<double> GetFloat(const std::string& key) = 0;
    virtual PluginConfigValue<std::vector<double>> GetFloatSlice(const std::string& key) = 0;
    virtual PluginConfigValue<double> GetFloatWithDefault(const std::string& key,
                                                          double defaultVal) = 0;
    virtual PluginConfigValue<std::int32_t> GetInt(const std::string& key) = 0;
    virtual PluginConfigValue<std::vector<std::int32_t>> GetIntSlice(const std::string& key) = 0;
    virtual PluginConfigValue<std::int32_t> GetIntWithDefault(const std::string& key,
                                                              std::int32_t defaultVal) = 0;
    virtual PluginConfigValue<std::string> GetString(const std::string& key) = 0;
    // An object value (a JSON object); empty when absent or of another kind.
    virtual PluginConfigValue<nlohmann::json> GetStringMap(const std::string& key) = 0;
    virtual PluginConfigValue<std::map<std::string, std::string>> GetStringMapString(
        const std::string& key) = 0;
    virtual PluginConfigValue<std::vector<std::string>> GetStringSlice(const std::string& key) = 0;
    virtual PluginConfigValue<std::string> GetStringWithDefault(const std::string& key,
                                                                const std::string& defaultVal) = 0;
    virtual nlohmann::json GetWithDefault(const std::string& key, const nlohmann::json& defaultVal) = 0;
    virtual platform::Result<void> Set(const std::string& key, const nlohmann::json& value) = 0;
};

// Called once when the store's file cannot be loaded.
using PluginConfigLoadErrorHandler = std::function<void(const platform::ErrorPtr&)>;

// Writes the error's text and a line break to standard error and ends the
// process with exit code 2.
[[noreturn]] void StopOnPluginConfigLoadError(const platform::ErrorPtr& error);

// A store over the file at `path`; nothing is read until the first operation.
// A store whose load failed (and whose handler returned) goes on empty, and
// its Set and Erase return the save error instead of replacing the file.
std::shared_ptr<PluginConfig> loadPluginConfigFromPath(
    std::string path, PluginConfigLoadErrorHandler onLoadError = StopOnPluginConfigLoadError);

}  // namespace kit::plugin
