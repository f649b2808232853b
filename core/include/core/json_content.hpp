#pragma once
// A value that goes out as a JSON body: a generic value, pre-encoded JSON
// text (a model's own encoding), or a function that writes it.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/json/raw_value.hpp"
#include "platform/json/writer.hpp"
#include "platform/result.hpp"

namespace core {

class JsonContent {
public:
    using WriteFunction = std::function<void(platform::json::Writer&)>;

    JsonContent() = default;  // absent
    JsonContent(nlohmann::json value) : value_(std::move(value)) {}
    JsonContent(platform::json::RawValue raw) : value_(std::move(raw)) {}
    JsonContent(WriteFunction write) : value_(std::move(write)) {}

    // False when absent, for the JSON null and for empty raw text.
    bool present() const;
    // Compact JSON ("<", ">", "&" escaped, generic objects with sorted keys)
    // followed by one line feed.
    platform::Result<std::string> Encode() const;

private:
    std::variant<std::monostate, nlohmann::json, platform::json::RawValue, WriteFunction> value_;
};

}  // namespace core
