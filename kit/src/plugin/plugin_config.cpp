/*
 * Keeps a plug-in's settings as one JSON object in memory, backed by a file that is loaded on
 * first access. Reads go through Get, which copies the value out under a shared lock; the typed
 * getters then convert that copy and report a mismatch as an error beside a fallback value. Set
 * and Erase go through change, which holds the lock exclusively, edits the map and saves all of
 * it. A failed load is remembered and blocks later saves.
 */
#include "kit/plugin/plugin_config.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "detail/load_once.hpp"
#include "kit/i18n/i18n.hpp"
#include "kit/ostrel/configuration/persistor.hpp"
#include "kit/ostrel/terminal/color.hpp"
#include "kit/ostrel/terminal/standard_streams.hpp"
#include "platform/json/parse.hpp"
#include "platform/json/writer.hpp"

namespace kit::plugin {

namespace {

using nlohmann::json;

// The one name of each kind of value, used in every type error.
namespace type_names {
constexpr const char* kBoolean = "boolean";
constexpr const char* kInteger = "integer";
constexpr const char* kNumber = "number";
constexpr const char* kText = "text";
constexpr const char* kList = "list";
constexpr const char* kIntegerList = "list of integers";
constexpr const char* kNumberList = "list of numbers";
constexpr const char* kTextList = "list of texts";
constexpr const char* kObject = "object";
constexpr const char* kTextMap = "map of text to text";
}  // namespace type_names

// The three JSON number types share one word, so an integer that is too large is reported as
// "expected type integer, but got number".
const char* kind_name(const json& value) {
    switch (value.type()) {
        case json::value_t::boolean: return type_names::kBoolean;
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return type_names::kNumber;
        case json::value_t::string: return type_names::kText;
        case json::value_t::array: return type_names::kList;
        case json::value_t::object: return type_names::kObject;
        default: return "null";
    }
}

// ---- conversions ----------------------------------------------------------------

std::optional<std::string> to_text(const json& v) {
    // Lists and objects have no text form and are refused. Null becomes empty text, which matters
    // for list elements and map members only, as Get already treats a null value as absent.
    switch (v.type()) {
        case json::value_t::string: return v.get<std::string>();
        case json::value_t::boolean: return v.get<bool>() ? "true" : "false";
        case json::value_t::number_integer: return std::to_string(v.get<std::int64_t>());
        case json::value_t::number_unsigned: return std::to_string(v.get<std::uint64_t>());
        case json::value_t::number_float: {
            // Shortest digits that read back, never in exponent form.
            char buf[512];
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.get<double>(), std::chars_format::fixed);
            if (ec != std::errc()) return std::nullopt;
            return std::string(buf, end);
        }
        case json::value_t::null: return std::string();
        default: return std::nullopt;
    }
}

// Takes a JSON boolean or one of the listed spellings. The text "1" is true, but the number 1 is
// refused, as are "yes" and "tRUE".
std::optional<bool> to_bool(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.get_ref<const std::string&>();
    if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
    if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
    return std::nullopt;
}

// Covers letters up to z (35) and leaves it to the caller to compare with its base. The 99 is
// above any base in use, so other characters fail that same test.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// The limits are held in 64 bits so that kIntMax + 1 and the comparisons below do not overflow.
constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();

// An integer literal within 32 bits: optional sign; decimal, 0x/0X hex,
// 0o/0O or leading-0 octal, 0b/0B binary; single underscores between digits.
std::optional<std::int32_t> parse_int_literal(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    // Needs a second character, so a lone "0" stays decimal. "-0x1F" leaves the digits "1F" in
    // base 16, which give 1 * 16 + 15 = 31 and so -31. "010" keeps its zero and gives 8, while
    // "08" fails because 8 is not an octal digit.
    if (i + 1 < s.size() && s[i] == '0') {
        const char p = s[i + 1];
        if (p == 'x' || p == 'X') base = 16, i += 2;
        else if (p == 'o' || p == 'O') base = 8, i += 2;
        else if (p == 'b' || p == 'B') base = 2, i += 2;
        else base = 8;  // the leading 0 is itself a digit
    }
    const std::string_view digits = s.substr(i);
    // Refuses a bare prefix such as "0x", and an underscore at either end of the digits, as in
    // "0x_1F" or "1_".
    if (digits.empty() || digits.front() == '_' || digits.back() == '_') return std::nullopt;
    std::int64_t value = 0;
    bool lastUnderscore = false;
    for (char c : digits) {
        if (c == '_') {
            if (lastUnderscore) return std::nullopt;
            lastUnderscore = true;
            continue;
        }
        lastUnderscore = false;
        const int d = digit_value(c);
        if (d >= base) return std::nullopt;
        value = value * base + d;
        // Stops before the 64-bit value can overflow on a long text. The extra 1 lets the
        // magnitude 2147483648 through, which is valid with a minus sign; without one the range
        // test after the loop refuses it.
        if (value > kIntMax + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < kIntMin || value > kIntMax) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> to_int(const json& v) {
    switch (v.type()) {
        case json::value_t::number_integer: {
            const auto n = v.get<std::int64_t>();
            if (n < kIntMin || n > kIntMax) return std::nullopt;
            return static_cast<std::int32_t>(n);
        }
        case json::value_t::number_unsigned: {
            const auto n = v.get<std::uint64_t>();
            // Compared while still unsigned: a number above the signed 64-bit range would turn
            // negative if it were converted first.
            if (n > static_cast<std::uint64_t>(kIntMax)) return std::nullopt;
            return static_cast<std::int32_t>(n);
        }
        case json::value_t::number_float: {
            // Cuts toward zero before the range test, so 2147483647.9 gives 2147483647 and -1.9
            // gives -1. The test must precede the cast, which is undefined for NaN and for values
            // outside the target type.
            const double t = std::trunc(v.get<double>());
            if (!std::isfinite(t) || t < static_cast<double>(kIntMin) || t > static_cast<double>(kIntMax))
                return std::nullopt;
            return static_cast<std::int32_t>(t);
        }
        case json::value_t::string: return parse_int_literal(v.get_ref<const std::string&>());
        default: return std::nullopt;
    }
}

std::optional<double> to_float(const json& v) {
    // Integers are accepted too; beyond 2^53 they may be rounded to the nearest double.
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    std::string_view s = v.get_ref<const std::string&>();
    // from_chars takes no "+"; a second sign after it is refused below.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    double out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    // The whole text must be used up, so "1.5x" and "1.5 " are refused, and so is a number outside
    // the range of a double, such as "1e999". from_chars ignores the locale, so the decimal mark
    // is a point everywhere.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return out;
}

// ---- the stored map -----------------------------------------------------------

class pd : public configuration::DataInterface {
public:
    platform::Result<std::string> Marshal() const override {
        return platform::json::write_indented(map, "  ");
    }
    platform::Result<void> Unmarshal(std::string_view bytes) override {
        auto parsed = platform::json::parse(bytes);
        if (!parsed) return parsed.error();
        // A document that is just null counts as an empty configuration and leaves the map as it
        // is.
        if (parsed->is_null()) return {};
        if (!parsed->is_object())
            return platform::make_error("json: cannot unmarshal " + platform::json::describe(*parsed) +
                                        " into the plug-in configuration (an object)");
        // Merges into the map: a key in the file replaces the one in memory, and keys the file
        // lacks stay. This is why a load has to come before the first change.
        for (auto& [key, value] : parsed->items()) map[key] = std::move(value);
        return {};
    }

    // Must start as an object: a default json is null, on which erase by key throws and which
    // would be saved as "null".
    json map = json::object();
};

// A value as it reads back after a save and a reload. It is written as a
// member of the saved map, so that its nesting counts from the file's outer
// object; one that cannot be written is an error.
platform::Result<json> normalised(const std::string& key, const json& value) {
    platform::json::Writer writer;
    writer.begin_object();
    writer.key(key);
    writer.generic(value);
    writer.end_object();
    auto text = std::move(writer).finish();
    if (!text) return text.error();
    // Reading back what was just written makes Get return the same value before and after a
    // restart, even where writing changes it.
    auto parsed = platform::json::parse(*text);
    if (!parsed) return parsed.error();
    // The one member; its key may read back changed (invalid UTF-8).
    return std::move(parsed->begin().value());
}

// lock_ guards data_: Get holds it shared, change holds it exclusively. The public methods take no
// lock themselves and reach the map through these two, so a new method should do the same; calling
// Get from inside change would lock the mutex twice on one thread.
class pluginConfig final : public PluginConfig {
public:
    pluginConfig(std::string path, PluginConfigLoadErrorHandler onLoadError)
        : persistor_(configuration::NewDiskPersistor(std::move(path))),
          onLoadError_(std::move(onLoadError)) {}

    std::optional<json> Get(const std::string& key) override {
        std::shared_lock lock(lock_);
        init();
        auto it = data_.map.find(key);
        // A stored null reads as absent, so after Set(key, null) Exists is false although the map
        // has the member.
        if (it == data_.map.end() || it->is_null()) return std::nullopt;
        // Returns a copy, which lets callers convert it after the lock is released.
        return *it;
    }

    bool Exists(const std::string& key) override { return Get(key).has_value(); }

    json GetWithDefault(const std::string& key, const json& defaultVal) override {
        auto value = Get(key);
        return value ? std::move(*value) : defaultVal;
    }

    platform::Result<void> Set(const std::string& key, const json& value) override {
        // Refused before the map changes: a value that cannot be saved would
        // make every later save fail as well.
        auto stored = normalised(key, value);
        if (!stored) return platform::make_error(i18n::T("Unable to save plugin config: ") + stored.error()->message());
        return change([&](json& map) { map[key] = std::move(*stored); });
    }

    platform::Result<void> Erase(const std::string& key) override {
        // Erasing a key that is not there still saves the map and is no error.
        return change([&](json& map) { map.erase(key); });
    }

    // An absent key gives false without an error, just like a stored false; Exists tells the two
    // apart. The same holds for the zero and empty text of the getters below.
    PluginConfigValue<bool> GetBool(const std::string& key) override { return GetBoolWithDefault(key, false); }
    PluginConfigValue<bool> GetBoolWithDefault(const std::string& key, bool defaultVal) override {
        return typed(key, defaultVal, type_names::kBoolean, to_bool);
    }
    PluginConfigValue<double> GetFloat(const std::string& key) override { return GetFloatWithDefault(key, 0); }
    PluginConfigValue<double> GetFloatWithDefault(const std::string& key, double defaultVal) override {
        return typed(key, defaultVal, type_names::kNumber, to_float);
    }
    PluginConfigValue<std::int32_t> GetInt(const std::string& key) override { return GetIntWithDefault(key, 0); }
    PluginConfigValue<std::int32_t> GetIntWithDefault(const std::string& key,
                                                      std::int32_t defaultVal) override {
        return typed(key, defaultVal, type_names::kInteger, to_int);
    }
    PluginConfigValue<std::string> GetString(const std::string& key) override {
        return GetStringWithDefault(key, "");
    }
    PluginConfigValue<std::string> GetStringWithDefault(const std::string& key,
                                                        const std::string& defaultVal) override {
        return typed(key, defaultVal, type_names::kText, to_text);
    }

    PluginConfigValue<std::vector<double>> GetFloatSlice(const std::string& key) override {
        return list(key, type_names::kNumberList, to_float);
    }
    PluginConfigValue<std::vector<std::int32_t>> GetIntSlice(const std::string& key) override {
        return list(key, type_names::kIntegerList, to_int);
    }
    PluginConfigValue<std::vector<std::string>> GetStringSlice(const std::string& key) override {
        return list(key, type_names::kTextList, to_text);
    }

    // Outside the interface, as the list read of any values.
    PluginConfigValue<std::vector<json>> GetSlice(const std::string& key) {
        // This converter accepts any element, null included, so only a value that is not a list
        // gives an error.
        return list(key, type_names::kList, [](const json& v) { return std::optional<json>(v); });
    }

    PluginConfigValue<json> GetStringMap(const std::string& key) override {
        auto value = Get(key);
        if (!value) return {json::object(), nullptr};
        if (value->is_object()) return {std::move(*value), nullptr};
        return {json::object(), invalid(key, type_names::kObject, *value)};
    }

    PluginConfigValue<std::map<std::string, std::string>> GetStringMapString(const std::string& key) override {
        auto value = Get(key);
        if (!value) return {};
        if (value->is_object()) {
            std::map<std::string, std::string> out;
            // All or nothing: {"a": 1, "b": null} gives "1" and "", but one member that is a list
            // or an object makes the whole read return an empty map with the error.
            bool all = true;
            for (const auto& [k, member] : value->items()) {
                auto text = to_text(member);
                if (!text) {
                    all = false;
                    break;
                }
                out[k] = std::move(*text);
            }
            if (all) return {std::move(out), nullptr};
        }
        return {{}, invalid(key, type_names::kTextMap, *value)};
    }

private:
    static platform::ErrorPtr invalid(const std::string& key, const char* expected, const json& value) {
        return std::make_shared<const PluginConfigInvalidTypeError>(key, expected, value);
    }

    // Three outcomes: an absent key gives the default without an error, a convertible value gives
    // the result, and any other value gives the default together with the type error.
    template <class T, class Convert>
    PluginConfigValue<T> typed(const std::string& key, T defaultVal, const char* expected, Convert convert) {
        auto value = Get(key);
        if (!value) return {std::move(defaultVal), nullptr};
        if (auto converted = convert(*value)) return {std::move(*converted), nullptr};
        return {std::move(defaultVal), invalid(key, expected, *value)};
    }

    // The element type is taken from the optional that the converter returns. With to_int the list
    // [1, "0x10", 2.9] gives 1, 16 and 2. One refused element fails the whole list, and an empty
    // list is a valid result.
    template <class Convert, class T = typename std::invoke_result_t<Convert, const json&>::value_type>
    PluginConfigValue<std::vector<T>> list(const std::string& key, const char* expected, Convert convert) {
        PluginConfigValue<std::vector<T>> out;
        auto value = Get(key);
        if (!value) return out;
        if (value->is_array()) {
            std::vector<T> items;
            items.reserve(value->size());
            bool all = true;
            for (const auto& element : *value) {
                auto converted = convert(element);
                if (!converted) {
                    all = false;
                    break;
                }
                items.push_back(std::move(*converted));
            }
            if (all) {
                out.value = std::move(items);
                return out;
            }
        }
        out.error = invalid(key, expected, *value);
        return out;
    }

    // Applies f to the map and saves the result under one exclusive lock, so saves happen in the
    // order of the changes. The edit is made before the save and stays in memory when an error is
    // returned.
    template <class F>
    platform::Result<void> change(F&& f) {
        std::unique_lock lock(lock_);
        // Has to run before f: loading merges the file into the map and would overwrite a value
        // set earlier.
        init();
        std::forward<F>(f)(data_.map);
        // A file we could not read is never replaced by what little we know.
        platform::ErrorPtr error = loadError_;
        if (!error) {
            auto saved = persistor_->Save(data_);
            if (!saved) error = saved.error();
        }
        if (error) return platform::make_error(i18n::T("Unable to save plugin config: ") + error->message());
        return {};
    }

    // Called with lock_ held, shared or exclusive. Several readers can arrive here together, so
    // filling data_ just once rests on loadOnce_ and not on the lock.
    void init() {
        loadOnce_.run([this] {
            auto result = persistor_->Load(data_);
            if (!result) {
                loadError_ = result.error();
                // Runs while lock_ is held, so the handler must not call back into this object. It
                // may be empty; the error is kept either way.
                if (onLoadError_) onLoadError_(loadError_);
            }
        });
    }

    kit::detail::LoadOnce loadOnce_;
    std::shared_mutex lock_;
    pd data_;
    std::shared_ptr<configuration::Persistor> persistor_;
    PluginConfigLoadErrorHandler onLoadError_;
    // Set by a failed load and not cleared afterwards, so each later Set or Erase on this object
    // fails with it, while reads go on with what is in data_.
    platform::ErrorPtr loadError_;
};

// For a text under "port" read as an integer this ends in "for key 'port', expected type integer,
// but got text". Only the kind of the value is named, not its content.
std::string invalid_type_text(const std::string& key, const std::string& expected, const json& value) {
    return "plugin config: invalid type of value for key '" + key + "', expected type " + expected +
           ", but got " + kind_name(value);
}

}  // namespace

// The base class is initialised first, so the message is built from the three parameters before
// they are moved into the members.
PluginConfigInvalidTypeError::PluginConfigInvalidTypeError(std::string key, std::string expectedType,
                                                           nlohmann::json value)
    : platform::Error(invalid_type_text(key, expectedType, value)),
      key_(std::move(key)),
      expectedType_(std::move(expectedType)),
      value_(std::move(value)) {}

// Does not return: it writes the message to the error stream and ends the process with status 2. A
// null error is reported as "unknown error".
void StopOnPluginConfigLoadError(const platform::ErrorPtr& error) {
    const std::string text = (error ? error->message() : std::string("unknown error")) + "\n";
    terminal::FlushStdout();  // _Exit flushes nothing: what the run wrote goes out first
    terminal::ErrOutput().Write(text);
    // Locks may be held: leave without running destructors.
    std::_Exit(2);
}

// The object comes back before its configuration is loaded, so a broken file shows up at the first
// read or change, through onLoadError.
std::shared_ptr<PluginConfig> loadPluginConfigFromPath(std::string path,
                                                       PluginConfigLoadErrorHandler onLoadError) {
    return std::make_shared<pluginConfig>(std::move(path), std::move(onLoadError));
}

}  // namespace kit::plugin
