#pragma once
// Escaping modes shared by the URL parser and the value encoders.

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::url::detail {

enum class Mode { Path, PathSegment, Host, Zone, UserPassword, QueryComponent, Fragment };

// A reason that quotes a piece of the URL ("invalid port \":x\" after host");
// the parser gives it without the piece when the URL holds a password.
class PieceError : public Error {
public:
    PieceError(std::string_view before, std::string_view piece, std::string_view after = {});
    const std::string& without_piece() const { return without_piece_; }

private:
    std::string without_piece_;
};

bool ShouldEscape(unsigned char c, Mode mode);
std::string Escape(std::string_view s, Mode mode);
// Error texts: "invalid URL escape \"%zz\"", "invalid character \" \" in host name".
Result<std::string> Unescape(std::string_view s, Mode mode);

}  // namespace platform::url::detail
