/*
 * Checks JSON text in place and finds where a value ends, without building anything from it. The
 * functions that skip a token return the position just after it, or null with a message left in
 * the ScanFault. SkipValue() drives them as a small state machine and passes a null straight up.
 * begin serves only to turn a position into the offset shown in messages, so it must stay fixed
 * while p moves.
 */
#include "platform/json/scan.hpp"

#include <array>
#include <cstdio>
#include <string>

namespace platform::json {
namespace {

// Bytes that may stand unescaped inside a string and need no attention.
constexpr std::array<bool, 256> MakePlainTable() {
    std::array<bool, 256> t{};
    // Bytes from 0x80 up count as plain, so UTF-8 sequences pass without being decoded. Control
    // bytes below 0x20 stay false and stop the loop in SkipString().
    for (int c = 0x20; c < 256; ++c) t[c] = true;
    t['"'] = false;
    t['\\'] = false;
    return t;
}
constexpr std::array<bool, 256> kPlain = MakePlainTable();

constexpr std::array<bool, 256> MakeSpaceTable() {
    std::array<bool, 256> t{};
    // These four are the only white space JSON allows; isspace() would also accept form feed and
    // vertical tab.
    t[' '] = t['\t'] = t['\n'] = t['\r'] = true;
    return t;
}
constexpr std::array<bool, 256> kSpace = MakeSpaceTable();

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Callers must test for a negative result, since 0 is a valid digit value.
    return -1;
}

// Returns null so that a caller can record the fault and give up in one return statement.
const char* Fail(ScanFault& fault, std::string message) {
    fault.message = std::move(message);
    return nullptr;
}

// Does not look at what follows the word: for truex it returns the position of the x, and the
// caller decides whether that byte may stand there.
const char* SkipLiteral(const char* begin, const char* p, const char* end, std::string_view word,
                        ScanFault& fault) {
    for (char expected : word) {
        if (p == end) return Fail(fault, std::string(kUnexpectedEnd));
        if (*p != expected) return Fail(fault, InvalidCharacter(begin, p, "in literal"));
        ++p;
    }
    return p;
}

// The first byte is read without a check, so p must be before end; SkipValue() calls this only at
// a minus sign or a digit.
const char* SkipNumber(const char* begin, const char* p, const char* end, ScanFault& fault) {
    if (*p == '-') {
        ++p;
        if (p == end) return Fail(fault, std::string(kUnexpectedEnd));
    }
    // A leading zero ends the integer part. In [01] the number is 0, and the 1 is then refused as
    // a byte after an array element.
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        while (p < end && IsDigit(*p)) ++p;
    } else {
        return Fail(fault, InvalidCharacter(begin, p, "in numeric literal"));
    }
    if (p < end && *p == '.') {
        ++p;
        if (p == end) return Fail(fault, std::string(kUnexpectedEnd));
        // The point needs at least one digit behind it, so 1.x fails at the x.
        if (!IsDigit(*p))
            return Fail(fault, InvalidCharacter(begin, p, "after decimal point in numeric literal"));
        while (p < end && IsDigit(*p)) ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (p == end) return Fail(fault, std::string(kUnexpectedEnd));
        if (!IsDigit(*p))
            return Fail(fault, InvalidCharacter(begin, p, "in exponent of numeric literal"));
        while (p < end && IsDigit(*p)) ++p;
    }
    return p;
}

}  // namespace

// Reads the byte at p, so p must not be the end of the text. Printable ASCII is shown as itself
// and other bytes in hex. For [1 2] the text is: invalid character '2' after array element at
// offset 3.
std::string InvalidCharacter(const char* begin, const char* p, std::string_view context) {
    char shown[16];
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\'') std::snprintf(shown, sizeof shown, "'\\''");
    else if (c >= 0x20 && c < 0x7F) std::snprintf(shown, sizeof shown, "'%c'", c);
    else std::snprintf(shown, sizeof shown, "'\\x%02x'", c);
    std::string message = "invalid character ";
    message += shown;
    message += ' ';
    message += context;
    message += " at offset ";
    message += std::to_string(p - begin);
    return message;
}

const char* SkipSpace(const char* p, const char* end) {
    while (p < end && kSpace[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

// p must stand on the opening quote, which is skipped unread. escaped is set at a backslash but
// not cleared, so a caller that wants an answer for one string has to reset it first.
const char* SkipString(const char* begin, const char* p, const char* end, ScanFault& fault,
                       bool& escaped) {
    ++p;  // opening quote
    for (;;) {
        while (p < end && kPlain[static_cast<unsigned char>(*p)]) ++p;
        if (p == end) return Fail(fault, std::string(kUnexpectedEnd));
        char c = *p;
        if (c == '"') return p + 1;
        // Apart from the quote and the backslash, only control bytes below 0x20 stop the loop
        // above, so those are what is refused here.
        if (c != '\\') return Fail(fault, InvalidCharacter(begin, p, "in string literal"));
        escaped = true;
        ++p;
        if (p == end) return Fail(fault, std::string(kUnexpectedEnd));
        switch (*p) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                ++p;
                break;
            case 'u':
                ++p;
                // p advances together with i, so after four digits it stands on the first byte
                // behind the escape.
                for (int i = 0; i < 4; ++i, ++p) {
                    if (p == end) return Fail(fault, std::string(kUnexpectedEnd));
                    if (HexValue(*p) < 0)
                        return Fail(fault, InvalidCharacter(begin, p, "in \\u hexadecimal character escape"));
                }
                break;
            default:
                return Fail(fault, InvalidCharacter(begin, p, "in string escape code"));
        }
    }
}

// Nesting is kept in open instead of in recursive calls, so deep input does not use up the call
// stack. Leading space must already be skipped. For {"a":[1]} open grows to {[ and shrinks to
// empty again, and the result points just past the last brace.
const char* SkipValue(const char* begin, const char* p, const char* end, ScanFault& fault,
                      std::size_t depth) {
    // One byte per open container, '{' or '['; short nesting stays inline.
    std::string open;
    bool escaped = false;

value:
    if (p == end) return Fail(fault, std::string(kUnexpectedEnd));
    switch (*p) {
        case '{':
            // depth counts the levels the caller adds to those opened here. The test precedes the
            // check for an empty object, so {} needs a free level too.
            if (depth + open.size() >= kMaxNestingDepth) return Fail(fault, "exceeded max depth");
            p = SkipSpace(p + 1, end);
            // An empty object is settled here because the key state accepts only a quote. That
            // lets {} pass while a closing brace right after a comma is refused.
            if (p < end && *p == '}') {
                ++p;
                goto after;
            }
            open.push_back('{');
            goto key;
        case '[':
            if (depth + open.size() >= kMaxNestingDepth) return Fail(fault, "exceeded max depth");
            p = SkipSpace(p + 1, end);
            if (p < end && *p == ']') {
                ++p;
                goto after;
            }
            open.push_back('[');
            goto value;
        case '"':
            p = SkipString(begin, p, end, fault, escaped);
            if (p == nullptr) return nullptr;
            goto after;
        case 't':
            p = SkipLiteral(begin, p, end, "true", fault);
            if (p == nullptr) return nullptr;
            goto after;
        case 'f':
            p = SkipLiteral(begin, p, end, "false", fault);
            if (p == nullptr) return nullptr;
            goto after;
        case 'n':
            p = SkipLiteral(begin, p, end, "null", fault);
            if (p == nullptr) return nullptr;
            goto after;
        default:
            if (*p == '-' || IsDigit(*p)) {
                p = SkipNumber(begin, p, end, fault);
                if (p == nullptr) return nullptr;
                goto after;
            }
            return Fail(fault, InvalidCharacter(begin, p, "looking for beginning of value"));
    }

key:
    if (p == end) return Fail(fault, std::string(kUnexpectedEnd));
    if (*p != '"')
        return Fail(fault, InvalidCharacter(begin, p, "looking for beginning of object key string"));
    p = SkipString(begin, p, end, fault, escaped);
    if (p == nullptr) return nullptr;
    p = SkipSpace(p, end);
    if (p == end) return Fail(fault, std::string(kUnexpectedEnd));
    if (*p != ':') return Fail(fault, InvalidCharacter(begin, p, "after object key"));
    p = SkipSpace(p + 1, end);
    goto value;

after:
    // The outermost value is complete; space behind it is left to the caller.
    if (open.empty()) return p;
    p = SkipSpace(p, end);
    if (p == end) return Fail(fault, std::string(kUnexpectedEnd));
    if (open.back() == '{') {
        if (*p == ',') {
            p = SkipSpace(p + 1, end);
            goto key;
        }
        if (*p == '}') {
            ++p;
            open.pop_back();
            // The closed container is itself a finished value, so the same state now checks what
            // its parent expects.
            goto after;
        }
        return Fail(fault, InvalidCharacter(begin, p, "after object key:value pair"));
    }
    if (*p == ',') {
        p = SkipSpace(p + 1, end);
        // A value must follow the comma: [1,] fails at the bracket, offset 3.
        goto value;
    }
    if (*p == ']') {
        ++p;
        open.pop_back();
        goto after;
    }
    return Fail(fault, InvalidCharacter(begin, p, "after array element"));
}

}  // namespace platform::json
