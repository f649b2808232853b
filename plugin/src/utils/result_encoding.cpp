// Result values to JSON text: whatever a request sender or a response holds.
#include <string>
#include <tuple>

#include "core/model/model.hpp"
#include "dbclient/vandrelv1/models/registry.hpp"
#include "platform/http/body.hpp"
#include "platform/json/writer.hpp"
#include "plugin/utils/utilities.hpp"

namespace plugin::utils {

namespace {

// Tries each model type of the database client in turn.
template <class... Models>
bool encodeModel(const ResultValue& value, platform::Result<std::string>& out, std::tuple<Models...>*) {
    bool found = false;
    (
        [&] {
            if (found) return;
            if (const auto* model = std::any_cast<std::shared_ptr<Models>>(&value)) {
                found = true;
                out = *model ? core::MarshalModel(**model) : platform::Result<std::string>(std::string("null"));
            }
        }(),
        ...);
    return found;
}

std::string quotedText(std::string_view text) {
    std::string out;
    platform::json::append_quoted(out, text);
    return out;
}

}  // namespace

platform::Result<std::string> EncodeResultValue(const ResultValue& value) {
    if (!value.has_value()) return std::string("null");
    if (const auto* json = std::any_cast<nlohmann::json>(&value)) return platform::json::write_compact(*json);
    if (const auto* text = std::any_cast<std::string>(&value)) return quotedText(*text);
    if (const auto* shared = std::any_cast<std::shared_ptr<std::string>>(&value)) {
        return *shared ? quotedText(**shared) : std::string("null");
    }
    if (const auto* flag = std::any_cast<bool>(&value)) return std::string(*flag ? "true" : "false");
    if (const auto* number = std::any_cast<double>(&value)) return platform::json::write_compact(*number);
    if (const auto* integer = std::any_cast<std::int64_t>(&value)) return std::to_string(*integer);
    platform::Result<std::string> out = std::string();
    if (encodeModel(value, out, static_cast<dbclient::vandrelv1::AllModels*>(nullptr))) return out;
    return platform::make_error(std::string("json: unsupported type: ") + value.type().name());
}

}  // namespace plugin::utils
