#pragma once
// List and text conveniences of the operations.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace core {

// The texts of a list's JSON encoding, as list-valued query parameters
// carry them: texts without blanks or commas lose their quotes, numbers and
// other values stay as encoded. A null value gives "The 'slice' parameter
// cannot be nil", a value that is not a list "The 'slice' parameter must be
// a slice".
platform::Result<std::vector<std::string>> ConvertSlice(const nlohmann::json& slice);

template <class T>
platform::Result<std::vector<std::string>> ConvertSlice(const std::vector<T>& slice) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& element : slice) list.push_back(element);
    return ConvertSlice(list);
}

// True when an element equals the text exactly.
bool SliceContains(const std::vector<std::string>& slice, std::string_view contains);

// The text, or the empty text when it is absent.
std::string StringNilMapper(const std::optional<std::string>& text);
std::string StringNilMapper(const std::string* text);

}  // namespace core
