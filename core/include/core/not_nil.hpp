#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/result.hpp"

namespace core {

namespace detail {
template <class T>
bool IsAbsentValue(const T& value) {
    if constexpr (std::is_null_pointer_v<T>) {
        return true;
    } else if constexpr (std::is_pointer_v<T>) {
        return value == nullptr;
    } else if constexpr (requires { value == nullptr; }) {
        return value == nullptr;
    } else if constexpr (requires { value.has_value(); }) {
        return !value.has_value();
    } else {
        return false;
    }
}
}  // namespace detail

// An error with exactly `message` when the value is absent (a null pointer,
// an empty reference, function or optional).
template <class T>
platform::Result<void> ValidateNotNil(const T& value, std::string_view message) {
    if (detail::IsAbsentValue(value)) return platform::make_error(std::string(message));
    return {};
}

}  // namespace core
