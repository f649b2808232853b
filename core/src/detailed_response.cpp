/*
 * Renders a service response as indented JSON text for display. Encode writes the status code,
 * headers, result and raw result through one Writer, and String wraps it so that an exception also
 * ends up as text. WriteResult chooses the JSON form from the exact type held in the std::any,
 * trying the raw forms first. Failures are recorded in the writer and come out when Encode calls
 * finish, which then returns an error text in place of the JSON.
 */
#include "core/detailed_response.hpp"

#include <map>
#include <typeinfo>
#include <vector>

#include "core/json_content.hpp"
#include "core/model/property_map.hpp"
#include "detail/type_name.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/http/body.hpp"
#include "platform/json/writer.hpp"

namespace core {

namespace {

// The stored JSON text of each value goes out as it stands, without being parsed again.
void WriteRaw(platform::json::Writer& writer, const PropertyMap& map) {
    writer.begin_object();
    for (const auto& entry : map) {
        writer.key(entry.key);
        writer.raw(entry.raw);
    }
    writer.end_object();
}

void WriteRaw(platform::json::Writer& writer, const RawList& list) {
    writer.begin_array();
    for (const auto& raw : list) writer.raw(raw);
    writer.end_array();
}

// The raw forms by value, or shared as an operation keeps them after a
// decoding failure; false when `result` holds neither.
template <class Raw>
bool WriteRawForm(platform::json::Writer& writer, const std::any& result) {
    // The pointer form of any_cast gives null on another type instead of throwing, so the kinds
    // can be tried in turn.
    if (auto* raw = std::any_cast<Raw>(&result)) {
        WriteRaw(writer, *raw);
        return true;
    }
    if (auto* shared = std::any_cast<std::shared_ptr<Raw>>(&result)) {
        // A null shared pointer still counts as handled: it is written as null, and true stops
        // WriteResult from writing a second value.
        if (*shared) WriteRaw(writer, **shared);
        else writer.null_value();
        return true;
    }
    return false;
}

// Writes `Result`; false (with the writer failed) for a kind without a JSON form.
void WriteResult(platform::json::Writer& writer, const std::any& result) {
    if (WriteRawForm<PropertyMap>(writer, result) || WriteRawForm<RawList>(writer, result)) return;
    if (!result.has_value()) {
        writer.null_value();
    } else if (auto* json = std::any_cast<nlohmann::json>(&result)) {
        writer.generic(*json);
    } else if (auto* bytes = std::any_cast<std::string>(&result)) {
        // A plain std::string stands for bytes and is written as base64, so "abc" becomes "YWJj";
        // text that should stay readable comes as a shared_ptr to a string.
        writer.string(platform::encoding::base64_encode(*bytes));
    } else if (auto* text = std::any_cast<std::shared_ptr<std::string>>(&result)) {
        if (*text) {
            writer.string(**text);
        } else {
            writer.null_value();
        }
    } else if (auto* texts = std::any_cast<std::vector<std::string>>(&result)) {
        writer.begin_array();
        for (const auto& t : *texts) writer.string(t);
        writer.end_array();
    } else if (std::any_cast<platform::http::BodyStreamPtr>(&result)) {
        // A stream has no fields to show.
        writer.begin_object();
        writer.end_object();
    } else if (auto* content = std::any_cast<JsonContent>(&result)) {
        auto encoded = content->Encode();
        if (!encoded) {
            writer.fail(encoded.error());
        } else {
            std::string text = std::move(encoded.value());
            // JsonContent::Encode ends its text with a newline, which must not land inside the
            // surrounding object.
            if (!text.empty() && text.back() == '\n') text.pop_back();
            writer.raw(text);
        }
    } else {
        writer.fail(platform::make_error("json: unsupported type: " + detail::TypeName(result.type())));
    }
}

}  // namespace

// The pointer refers into Result, so it is good only until Result is changed or destroyed. An
// array or a scalar gives null too.
const nlohmann::json* DetailedResponse::GetResultAsMap() const {
    auto* json = std::any_cast<nlohmann::json>(&Result);
    return json && json->is_object() ? json : nullptr;
}

std::string DetailedResponse::String() const {
    try {
        return Encode();
    } catch (const std::exception& e) {
        return std::string("Error marshalling DetailedResponse instance: ") + e.what();
    }
}

std::string DetailedResponse::Encode() const {
    platform::json::Writer writer("    ");
    writer.begin_object();
    writer.key("StatusCode");
    writer.integer(StatusCode);
    writer.key("Headers");
    if (Headers.empty()) {
        writer.null_value();
    } else {
        // Names that differ only in case share one entry. The map sorts the names, while the
        // values of a name keep their order of arrival.
        std::map<std::string, std::vector<std::string>> grouped;
        for (const auto& field : Headers) {
            grouped[platform::http::CanonicalHeaderKey(field.name)].push_back(field.value);
        }
        writer.begin_object();
        for (const auto& [name, values] : grouped) {
            writer.key(name);
            writer.begin_array();
            for (const auto& v : values) writer.string(v);
            writer.end_array();
        }
        writer.end_object();
    }
    writer.key("Result");
    WriteResult(writer, Result);
    writer.key("RawResult");
    if (RawResult) {
        writer.string(platform::encoding::base64_encode(*RawResult));
    } else {
        writer.null_value();
    }
    writer.end_object();
    auto text = std::move(writer).finish();
    if (!text) return "Error marshalling DetailedResponse instance: " + text.error()->message();
    return text.value() + "\n";
}

}  // namespace core
