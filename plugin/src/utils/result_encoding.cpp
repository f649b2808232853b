// Result values to JSON text: whatever a request sender or a response holds.
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/model/model.hpp"
#include "core/model/property_map.hpp"
#include "dbclient/vandrelv1/models/registry.hpp"
#include "platform/http/body.hpp"
#include "platform/json/writer.hpp"
#include "plugin/utils/utilities.hpp"

namespace plugin::utils {

namespace {

// Tries each model type of the database client in turn.
template <class... Models>
bool encodeModel(const ResultValue& value, platform::Result<std::string>& out, std::tuple<Models...>*) {
    // The fold below calls the lambda for each model type, with no way to break out; found turns
    // the calls after a match into no-ops.
    bool found = false;
    (
        [&] {
            if (found) return;
            // The pointer form of any_cast gives null on another type instead of throwing. It
            // matches the exact stored type only, so a model held by value is not found here.
            if (const auto* model = std::any_cast<std::shared_ptr<Models>>(&value)) {
                found = true;
                // A null model pointer is a match too and is written as JSON null.
                out = *model ? core::MarshalModel(**model) : platform::Result<std::string>(std::string("null"));
            }
        }(),
        ...);
    return found;
}

// True only for a null pointer of exactly this type. A value of another type gives false, the same
// as a pointer that is set.
template <class T>
bool isEmptyPointer(const ResultValue& value) {
    const auto* pointer = std::any_cast<std::shared_ptr<T>>(&value);
    return pointer != nullptr && !*pointer;
}

template <class... Models>
bool isEmptyModel(const ResultValue& value, std::tuple<Models...>*) {
    // The fold stops at the first type that matches.
    return (isEmptyPointer<Models>(value) || ...);
}

std::string quotedText(std::string_view text) {
    std::string out;
    platform::json::append_quoted(out, text);
    return out;
}

// The raw forms that a decoding failure leaves: members and elements as the
// service sent them.
platform::Result<std::string> encodeRaw(const core::PropertyMap& map) {
    platform::json::Writer writer;
    writer.begin_object();
    for (const auto& entry : map) {
        writer.key(entry.key);
        // The member's text goes in through raw(), not string(), which would turn a number or an
        // object into a quoted string.
        writer.raw(entry.raw);
    }
    writer.end_object();
    return std::move(writer).finish();
}

platform::Result<std::string> encodeRaw(const core::RawList& list) {
    platform::json::Writer writer;
    writer.begin_array();
    for (core::RawJson raw : list) writer.raw(raw);
    writer.end_array();
    return std::move(writer).finish();
}

platform::Result<std::string> encodeTexts(const std::vector<std::string>& texts) {
    platform::json::Writer writer;
    writer.begin_array();
    for (const auto& text : texts) writer.string(text);
    writer.end_array();
    return std::move(writer).finish();
}

// A value of kind T, or one behind a shared pointer (null for an empty one).
template <class T, class Encode>
bool encodeEither(const ResultValue& value, platform::Result<std::string>& out, Encode encode) {
    // At most one of the two casts can succeed, since the value holds a single type; false means
    // that neither form of T is stored.
    if (const auto* plain = std::any_cast<T>(&value)) {
        out = encode(*plain);
        return true;
    }
    if (const auto* shared = std::any_cast<std::shared_ptr<T>>(&value)) {
        out = *shared ? encode(**shared) : platform::Result<std::string>(std::string("null"));
        return true;
    }
    return false;
}

}  // namespace

// Tries the supported types one after another. The stored type has to match exactly: a plain int,
// for instance, is not taken for std::int64_t and ends in the error at the bottom.
platform::Result<std::string> EncodeResultValue(const ResultValue& value) {
    if (!value.has_value()) return std::string("null");
    if (const auto* json = std::any_cast<nlohmann::json>(&value)) return platform::json::write_compact(*json);
    if (const auto* flag = std::any_cast<bool>(&value)) return std::string(*flag ? "true" : "false");
    if (const auto* number = std::any_cast<double>(&value)) return platform::json::write_compact(*number);
    // Written straight from the integer, so large values such as 9007199254740993 keep every
    // digit, which a detour through double would lose.
    if (const auto* integer = std::any_cast<std::int64_t>(&value)) return std::to_string(*integer);
    // Only a starting value: the encoder that recognises the type overwrites it.
    platform::Result<std::string> out = std::string();
    // Each call returns true once the type is recognised, even when the encoding itself failed.
    // The failure then travels in out and is returned as it is, without trying further types.
    if (encodeEither<std::string>(value, out, [](const std::string& text) { return quotedText(text); }) ||
        encodeEither<std::vector<std::string>>(value, out, encodeTexts) ||
        encodeEither<core::PropertyMap>(value, out, [](const core::PropertyMap& map) { return encodeRaw(map); }) ||
        encodeEither<core::RawList>(value, out, [](const core::RawList& list) { return encodeRaw(list); }) ||
        encodeModel(value, out, static_cast<dbclient::vandrelv1::AllModels*>(nullptr)))
        return out;
    // Never the C++ type's name: the user could do nothing with it.
    return platform::make_error("json: unsupported kind of result");
}

// Empty means no value at all or a null shared pointer. Values held directly are not empty, even
// an empty string or a list without elements.
bool IsEmptyResult(const ResultValue& value) {
    return !value.has_value() || isEmptyPointer<core::PropertyMap>(value) || isEmptyPointer<core::RawList>(value) ||
           isEmptyPointer<std::string>(value) || isEmptyPointer<std::vector<std::string>>(value) ||
           isEmptyPointer<platform::http::BodyStream>(value) ||
           isEmptyModel(value, static_cast<dbclient::vandrelv1::AllModels*>(nullptr));
}

}  // namespace plugin::utils
