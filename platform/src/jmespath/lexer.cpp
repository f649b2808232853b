/*
 * Turns expression text into tokens, one for each call of next(). It skips blanks, then picks a
 * scanner by the first character: a few run to the end of a name, a number or a quoted body, and
 * the rest is a table of one- and two-character operators. All of them share the cursor pos_,
 * which is left just past the token, so the next call continues from there. Tokens carry their
 * start offset and own copies of their text or value. Bad input ends in fail_syntax with the
 * offset where the token began.
 */
#include "jmespath/lexer.hpp"

#include <limits>

#include "jmespath/failure.hpp"
#include "jmespath/value.hpp"
#include "platform/json/string_escape.hpp"

namespace platform::jmespath::detail {

namespace {

// Plain ASCII ranges, so the result does not depend on the locale and a non-ASCII letter can
// appear in a name only when it is quoted.
bool is_identifier_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_identifier_char(char c) {
    return is_identifier_start(c) || (c >= '0' && c <= '9');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

Token make(Tok type, std::size_t position) {
    Token t;
    t.type = type;
    t.position = position;
    return t;
}

// The search resumes after each match in the source, so inserted text is never scanned again.
// `from` must not be empty: find would keep returning the same place and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (true) {
        std::size_t j = s.find(from, i);
        if (j == std::string::npos) break;
        out.append(s, i, j - i);
        out += to;
        i = j + from.size();
    }
    out.append(s, i, std::string::npos);
    s = std::move(out);
}

}  // namespace

// Returns views of string literals, so callers may keep them. The switch has no default, which
// lets the compiler warn when a new token type is left out.
std::string_view describe(Tok type) {
    switch (type) {
        case Tok::Eof: return "the end of the expression";
        case Tok::UnquotedIdentifier: return "an identifier";
        case Tok::QuotedIdentifier: return "a quoted identifier";
        case Tok::Literal: return "a literal";
        case Tok::Number: return "a number";
        case Tok::Dot: return "'.'";
        case Tok::Star: return "'*'";
        case Tok::Flatten: return "'[]'";
        case Tok::Filter: return "'[?'";
        case Tok::LBracket: return "'['";
        case Tok::RBracket: return "']'";
        case Tok::LBrace: return "'{'";
        case Tok::RBrace: return "'}'";
        case Tok::LParen: return "'('";
        case Tok::RParen: return "')'";
        case Tok::Comma: return "','";
        case Tok::Colon: return "':'";
        case Tok::Pipe: return "'|'";
        case Tok::Or: return "'||'";
        case Tok::And: return "'&&'";
        case Tok::Not: return "'!'";
        case Tok::Eq: return "'=='";
        case Tok::Ne: return "'!='";
        case Tok::Lt: return "'<'";
        case Tok::Le: return "'<='";
        case Tok::Gt: return "'>'";
        case Tok::Ge: return "'>='";
        case Tok::Current: return "'@'";
        case Tok::Expref: return "'&'";
    }
    return "a token";
}

Token Lexer::next() {
    while (pos_ < source_.size()) {
        char c = source_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
    const std::size_t start = pos_;
    // The cursor stays at the end, so asking again after the end yields Eof again; the parser's
    // lookahead may do that.
    if (pos_ >= source_.size()) return make(Tok::Eof, start);
    const char c = source_[pos_];
    // At the last character n becomes NUL, which completes no two-character operator, so the
    // single form is chosen without reading past the end.
    const char n = pos_ + 1 < source_.size() ? source_[pos_ + 1] : '\0';
    auto single = [&](Tok type) {
        ++pos_;
        return make(type, start);
    };
    auto pair = [&](Tok type) {
        pos_ += 2;
        return make(type, start);
    };
    if (is_identifier_start(c)) return identifier();
    if (is_digit(c) || c == '-') return number();
    switch (c) {
        case '.': return single(Tok::Dot);
        case '*': return single(Tok::Star);
        case ']': return single(Tok::RBracket);
        case '{': return single(Tok::LBrace);
        case '}': return single(Tok::RBrace);
        case '(': return single(Tok::LParen);
        case ')': return single(Tok::RParen);
        case ',': return single(Tok::Comma);
        case ':': return single(Tok::Colon);
        case '@': return single(Tok::Current);
        // The longer token wins, and only without a blank between: "[]" is one Flatten token,
        // while "[ ]" gives LBracket and then RBracket.
        case '[':
            if (n == ']') return pair(Tok::Flatten);
            if (n == '?') return pair(Tok::Filter);
            return single(Tok::LBracket);
        case '|': return n == '|' ? pair(Tok::Or) : single(Tok::Pipe);
        case '&': return n == '&' ? pair(Tok::And) : single(Tok::Expref);
        case '!': return n == '=' ? pair(Tok::Ne) : single(Tok::Not);
        case '<': return n == '=' ? pair(Tok::Le) : single(Tok::Lt);
        case '>': return n == '=' ? pair(Tok::Ge) : single(Tok::Gt);
        case '=':
            if (n == '=') return pair(Tok::Eq);
            fail_syntax(start, "'=' is not an operator (use '==')");
        case '"': return quoted_identifier();
        case '\'': return raw_string();
        case '`': return json_literal();
        default: break;
    }
    // Only printable ASCII is quoted in the message. A byte such as 0xC3, which starts a two-byte
    // UTF-8 character, would put a broken sequence into the text.
    auto uc = static_cast<unsigned char>(c);
    if (uc >= 0x20 && uc < 0x7f) {
        fail_syntax(start, std::string("unexpected character '") + c + "'");
    }
    fail_syntax(start, "unexpected character");
}

Token Lexer::identifier() {
    const std::size_t start = pos_;
    while (pos_ < source_.size() && is_identifier_char(source_[pos_])) ++pos_;
    Token t = make(Tok::UnquotedIdentifier, start);
    t.text.assign(source_.substr(start, pos_ - start));
    return t;
}

Token Lexer::number() {
    const std::size_t start = pos_;
    bool negative = false;
    if (source_[pos_] == '-') {
        negative = true;
        ++pos_;
    }
    // The minus sign belongs to the number token, so "-1" is one token and "- 1" fails here.
    if (pos_ >= source_.size() || !is_digit(source_[pos_])) {
        fail_syntax(start, "'-' must be followed by digits");
    }
    // Saturate: an index beyond 64 bits is out of range either way.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    while (pos_ < source_.size() && is_digit(source_[pos_])) {
        int d = source_[pos_] - '0';
        if (!negative) {
            // The test is made before multiplying, because signed overflow is undefined. With
            // value 922337203685477580, digit 7 gives exactly kMax, while digit 8 lowers the bound
            // to ...579 and saturates. Once at kMax the value stays there, but the remaining
            // digits are still consumed.
            value = value > (kMax - d) / 10 ? kMax : value * 10 + d;
        } else {
            // Negative numbers are built downwards, since kMin has no positive counterpart:
            // -922337203685477580 followed by digit 8 reaches kMin exactly.
            value = value < (kMin + d) / 10 ? kMin : value * 10 - d;
        }
        ++pos_;
    }
    Token t = make(Tok::Number, start);
    t.number = value;
    return t;
}

// Expects the cursor on the opening delimiter; `start` serves only the error position. Escapes are
// kept in the result, backslash included.
std::string Lexer::until(char delimiter, std::size_t start) {
    ++pos_;  // opening delimiter
    std::string buffer;
    while (true) {
        if (pos_ >= source_.size()) {
            fail_syntax(start, std::string("unterminated ") +
                                   (delimiter == '"'   ? "quoted identifier"
                                    : delimiter == '`' ? "literal"
                                                       : "raw string"));
        }
        char c = source_[pos_];
        if (c == delimiter) break;
        // Backslash and next character are consumed as a pair, so an escaped delimiter does not
        // end the text and in "\\" the second backslash cannot escape the closing quote. A
        // backslash at the very end of input is added alone, and the next round reports the
        // missing delimiter.
        if (c == '\\' && pos_ + 1 < source_.size()) {
            buffer += c;
            c = source_[++pos_];
        }
        buffer += c;
        ++pos_;
    }
    ++pos_;  // closing delimiter
    return buffer;
}

Token Lexer::quoted_identifier() {
    const std::size_t start = pos_;
    std::string body = until('"', start);
    Token t = make(Tok::QuotedIdentifier, start);
    // Strictly: a lone surrogate, a bad escape or a raw control character
    // refuses it.
    if (!platform::json::DecodeString(body, t.text, platform::json::LoneSurrogates::Refuse)) {
        fail_syntax(start, "invalid quoted identifier");
    }
    return t;
}

Token Lexer::raw_string() {
    const std::size_t start = pos_;
    // A quote can be in the body only behind the backslash that until() paired with it, so the
    // replacement below touches escaped quotes alone: 'it\'s' becomes it's.
    std::string body = until('\'', start);
    // Only an escaped quote is an escape; every other backslash stays.
    replace_all(body, "\\'", "'");
    Token t = make(Tok::Literal, start);
    t.literal = std::move(body);
    return t;
}

Token Lexer::json_literal() {
    const std::size_t start = pos_;
    std::string body = until('`', start);
    // This must come before parsing, because \` is not a valid JSON escape. Other escapes are left
    // for the JSON parser.
    replace_all(body, "\\`", "`");
    Token t = make(Tok::Literal, start);
    try {
        t.literal = nlohmann::json::parse(body);
    } catch (const std::exception&) {
        fail_syntax(start, "the literal is not valid JSON");
    }
    // Checked on the parsed value, so a literal written in the expression obeys the same nesting
    // limit as kMaxDocumentDepth sets.
    if (!within_depth_limit(t.literal)) {
        fail_syntax(start, "the literal nests deeper than " + std::to_string(kMaxDocumentDepth) +
                               " levels");
    }
    return t;
}

}  // namespace platform::jmespath::detail
