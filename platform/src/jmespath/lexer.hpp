#pragma once
// Splits an expression into tokens on demand, so that a parse that fails
// early never lexes the rest of a huge input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::jmespath::detail {

enum class Tok : std::uint8_t {
    Eof,
    UnquotedIdentifier,
    QuotedIdentifier,
    Literal,  // `json` and 'raw string'
    Number,
    Dot,
    Star,
    Flatten,  // []
    Filter,   // [?
    LBracket,
    RBracket,
    LBrace,
    RBrace,
    LParen,
    RParen,
    Comma,
    Colon,
    Pipe,
    Or,
    And,
    Not,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Current,
    Expref,
};

struct Token {
    Tok type = Tok::Eof;
    std::size_t position = 0;
    std::string text;        // identifier name
    nlohmann::json literal;  // literal value
    std::int64_t number = 0;
};

std::string_view describe(Tok type);

class Lexer {
public:
    explicit Lexer(std::string_view source) : source_(source) {}
    Token next();

private:
    Token identifier();
    Token quoted_identifier();
    Token raw_string();
    Token json_literal();
    Token number();
    // The text up to the closing delimiter; a backslash keeps the character
    // after it (the caller decides which escapes mean something).
    std::string until(char delimiter, std::size_t start);

    std::string_view source_;
    std::size_t pos_ = 0;
};

}  // namespace platform::jmespath::detail
