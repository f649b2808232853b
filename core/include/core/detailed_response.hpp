#pragma once
// The outcome of one HTTP call as the core hands it to its caller.

#include <any>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/http/headers.hpp"

namespace core {

struct DetailedResponse {
    int StatusCode = 0;
    platform::http::Headers Headers;
    // The decoded result, the answer's stream (platform::http::BodyStreamPtr),
    // a text (std::shared_ptr<std::string>), bytes (std::string) or, after an
    // error answer with a JSON object body, that object (nlohmann::json).
    std::any Result;
    // The undecoded body where decoding was not possible or not wanted.
    std::optional<std::string> RawResult;

    const platform::http::Headers& GetHeaders() const { return Headers; }
    int GetStatusCode() const { return StatusCode; }
    const std::any& GetResult() const { return Result; }
    const std::optional<std::string>& GetRawResult() const { return RawResult; }

    // The decoded JSON object of `Result`, or nullptr when `Result` holds
    // anything else.
    const nlohmann::json* GetResultAsMap() const;

    // JSON indented by four blanks with a final line feed; RawResult as
    // Base64, absent fields as null. "Error marshalling DetailedResponse
    // instance: %s" when `Result` holds a value without a JSON form.
    std::string String() const;

private:
    std::string Encode() const;
};

using DetailedResponsePtr = std::shared_ptr<DetailedResponse>;

}  // namespace core
