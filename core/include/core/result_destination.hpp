#pragma once
// Where `BaseService::Request` puts a success body. The kinds mirror what
// callers ask for: nothing (the body is not decoded), the stream itself
// (handed over unread), a JSON decoding, a text or the bytes.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/body.hpp"
#include "platform/result.hpp"

namespace core {

class PropertyMap;
class RawList;

// Decodes a JSON body. The decoder gets the whole body and returns the
// value that `DetailedResponse::Result` takes; its error text becomes
// "An error occurred while unmarshalling the response body: %s".
class JsonDestination {
public:
    using Decoder = std::function<platform::Result<std::any>(std::string body)>;
    explicit JsonDestination(Decoder decoder) : decoder_(std::move(decoder)) {}
    platform::Result<std::any> Decode(std::string body) const;

private:
    Decoder decoder_;
};

// Ready-made decoders, each reading only the first JSON value of the body:
// a generic value, a list of texts.
JsonDestination DecodeJsonInto(nlohmann::json& out);
JsonDestination DecodeJsonInto(std::vector<std::string>& out);
// The raw forms the model decoders read (core/model/property_map.hpp): the
// members of an object, or the elements of an array. The JSON null leaves
// nothing (and no Result). The body is kept alive by the map or list.
JsonDestination DecodeJsonInto(std::optional<PropertyMap>& out);
JsonDestination DecodeJsonInto(std::optional<RawList>& out);

class ResultDestination {
public:
    enum class Kind { None, Stream, Json, Text, Bytes };

    ResultDestination() = default;
    ResultDestination(std::nullptr_t) {}
    // Receives the answer's body stream unread; the caller reads and closes it.
    ResultDestination(platform::http::BodyStreamPtr* stream) : kind_(Kind::Stream), stream_(stream) {}
    ResultDestination(const JsonDestination* json) : kind_(Kind::Json), json_(json) {}
    // A body that is not JSON: its text (or, under a JSON content type, the
    // JSON string it holds).
    ResultDestination(std::shared_ptr<std::string>* text) : kind_(Kind::Text), text_(text) {}
    // A body that is not JSON: its bytes.
    ResultDestination(std::string* bytes) : kind_(Kind::Bytes), bytes_(bytes) {}

    Kind kind() const { return kind_; }
    platform::http::BodyStreamPtr* stream() const { return stream_; }
    const JsonDestination* json() const { return json_; }
    std::shared_ptr<std::string>* text() const { return text_; }
    std::string* bytes() const { return bytes_; }

private:
    Kind kind_ = Kind::None;
    platform::http::BodyStreamPtr* stream_ = nullptr;
    const JsonDestination* json_ = nullptr;
    std::shared_ptr<std::string>* text_ = nullptr;
    std::string* bytes_ = nullptr;
};

}  // namespace core
