#pragma once
// Base64 (RFC 4648) in the standard and the URL-safe alphabet, with or
// without "=" padding. Decoding is strict about the form chosen: with
// padding the length must be a multiple of four; without, no "=" at all.

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::encoding {

enum class Base64Alphabet { Standard, Url };
enum class Base64Padding { Padded, Unpadded };

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::Standard,
                          Base64Padding padding = Base64Padding::Padded);

// Error text: "illegal base64 data at input byte N".
Result<std::string> base64_decode(std::string_view text,
                                  Base64Alphabet alphabet = Base64Alphabet::Standard,
                                  Base64Padding padding = Base64Padding::Padded);

}  // namespace platform::encoding
