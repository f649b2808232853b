#pragma once
// Finds what a text shows of a secret: tests that break a file or an answer
// around a token or password check that no error text or trace line shows
// any of it.

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The pieces of `secret` that `text` holds: any four of its bytes in a row
// as they are, the same as JSON's \u escapes or as percent escapes, or six
// in a row as base64 shows them. Empty when the text shows none. The
// secret has at least four bytes.
std::vector<std::string> SecretPieces(std::string_view text, std::string_view secret);

}  // namespace test_support
