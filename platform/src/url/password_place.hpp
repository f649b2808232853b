#pragma once
// Where a URL's password stands, by the one-URL rule of MaskPassword: what
// the free-text mask (platform/src/secrets) reads each URL it finds with.

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform::url::detail {

// A password's bytes in a text: [begin, end).
struct PasswordPlace {
    std::size_t begin, end;
};

// The password of `url`, one URL whatever bytes it holds; nothing where it
// has none.
std::optional<PasswordPlace> PasswordIn(std::string_view url);

// A byte a scheme may hold after its first letter (or the letter itself).
bool IsSchemeByte(char c);

}  // namespace platform::url::detail
