#pragma once
// A JSON value kept as its encoded text, written as it is (re-spaced to the
// writer's layout) instead of being decoded and encoded again.

#include <string>
#include <utility>

namespace platform::json {

struct RawValue {
    std::string text;

    RawValue() = default;
    explicit RawValue(std::string encoded) : text(std::move(encoded)) {}
    bool empty() const { return text.empty(); }
    friend bool operator==(const RawValue&, const RawValue&) = default;
};

}  // namespace platform::json
