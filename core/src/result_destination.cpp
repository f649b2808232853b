/*
 * Turns a response body into a typed value that goes two ways: into a variable of the caller's
 * and, as a copy in a std::any, back from Decode. Each DecodeJsonInto captures that variable by
 * reference, so it must outlive the destination. A body that does not parse or has the wrong shape
 * leaves the variable as it was.
 */
#include "core/result_destination.hpp"

#include "core/model/property_map.hpp"
#include "platform/json/parse.hpp"

namespace core {

namespace {

// The first JSON value of the body; what follows it is not read.
platform::Result<nlohmann::json> ParseFirstValue(const std::string& body) {
    return platform::json::parse_first(body);
}

}  // namespace

platform::Result<std::any> JsonDestination::Decode(std::string body) const {
    if (!decoder_) return platform::make_error("no decoder for the response body");
    // A std::exception from the decoder becomes an error with its message, so callers check the
    // Result alone.
    try {
        return decoder_(std::move(body));
    } catch (const std::exception& e) {
        return platform::make_error(e.what());
    }
}

JsonDestination DecodeJsonInto(nlohmann::json& out) {
    return JsonDestination([&out](std::string body) -> platform::Result<std::any> {
        auto value = ParseFirstValue(body);
        if (!value) return value.error();
        out = std::move(value.value());
        return std::any(out);
    });
}

JsonDestination DecodeJsonInto(std::vector<std::string>& out) {
    return JsonDestination([&out](std::string body) -> platform::Result<std::any> {
        auto value = ParseFirstValue(body);
        if (!value) return value.error();
        // A JSON null is no error and does not clear the list; the present contents are returned.
        if (value->is_null()) return std::any(out);
        if (!value->is_array()) return platform::make_error("json: cannot unmarshal a non-array into a list of texts");
        // Gathered aside first: ["a", 1] fails at its second element, and out must not be left
        // holding "a".
        std::vector<std::string> texts;
        for (const auto& element : value.value()) {
            if (!element.is_string()) {
                return platform::make_error("json: cannot unmarshal a non-string into a list of texts");
            }
            texts.push_back(element.get<std::string>());
        }
        out = std::move(texts);
        return std::any(out);
    });
}

namespace {

template <class Raw>
JsonDestination DecodeRaw(std::optional<Raw>& out) {
    return JsonDestination([&out](std::string body) -> platform::Result<std::any> {
        auto parsed = Raw::ParseFirstValue(std::move(body));
        if (!parsed) return parsed.error();
        out = std::move(parsed.value());
        // An empty optional gives an empty std::any, not one that wraps an empty value.
        if (!out) return std::any();
        return std::any(*out);
    });
}

}  // namespace

JsonDestination DecodeJsonInto(std::optional<PropertyMap>& out) { return DecodeRaw(out); }

JsonDestination DecodeJsonInto(std::optional<RawList>& out) { return DecodeRaw(out); }

}  // namespace core
