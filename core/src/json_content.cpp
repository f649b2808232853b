/*
 * Encodes JSON content held as a value, raw text or a writer function into one text ending in a
 * newline.
 */
#include "core/json_content.hpp"

namespace core {

bool JsonContent::present() const {
    if (std::holds_alternative<std::monostate>(value_)) return false;
    // A writer function that is not set counts as no content, as do a JSON null and empty raw text
    // below.
    if (auto* write = std::get_if<WriteFunction>(&value_)) return static_cast<bool>(*write);
    if (auto* json = std::get_if<nlohmann::json>(&value_)) return !json->is_null();
    if (auto* raw = std::get_if<platform::json::RawValue>(&value_)) return !raw->empty();
    return true;
}

platform::Result<std::string> JsonContent::Encode() const {
    platform::json::Writer writer;
    // A writer function is caller code and may throw, as may the JSON library; both become an
    // error result.
    try {
        if (auto* json = std::get_if<nlohmann::json>(&value_)) {
            writer.generic(*json);
        } else if (auto* raw = std::get_if<platform::json::RawValue>(&value_)) {
            writer.raw(*raw);
        } else if (auto* write = std::get_if<WriteFunction>(&value_); write && *write) {
            (*write)(writer);
        } else {
            // Reached with no value or an unset function.
            writer.null_value();
        }
    } catch (const std::exception& e) {
        return platform::make_error(std::string("json: ") + e.what());
    }
    auto text = std::move(writer).finish();
    if (!text) return text.error();
    std::string body = std::move(text.value());
    body.push_back('\n');
    return body;
}

}  // namespace core
