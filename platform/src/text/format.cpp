/*
 * Expands a format string with Go-style verbs over a list of typed arguments, and reports mistakes
 * as "%!" notes inside the output. Sprintf copies literal text, parses each directive into a Spec
 * and takes the arguments strictly in order. formatOne then picks a renderer from the verb and the
 * argument's kind, and padded applies the width last, once sign, prefix and quotes are in place.
 * Sprintf, Quote and the precision of %s all step through text with decode, so they agree on what
 * one code point is. Nothing is kept between calls.
 */
#include "platform/text/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <utf8proc.h>

#include "platform/text/width.hpp"

namespace platform::text {
namespace {

// What one directive asks for. A width or precision of -1 means that none was given, which differs
// from 0: "%f" shows six decimals, "%.0f" none.
struct Spec {
    bool minus = false;
    bool plus = false;
    bool zero = false;
    bool space = false;
    bool sharp = false;
    int width = -1;
    int precision = -1;
};

// Widens the body to the width, counted by RuneCount rather than in bytes; a longer body is
// returned uncut. Minus wins over zero, and zero fill applies to numbers only. With width 6 and
// the zero flag, "-42" has 3 runes, so 3 zeros go in at index 1: "-00042".
std::string padded(std::string body, const Spec& spec, bool numeric) {
    if (spec.width < 0) return body;
    const std::size_t runes = RuneCount(body);
    const auto width = static_cast<std::size_t>(spec.width);
    if (runes >= width) return body;
    const std::size_t fill = width - runes;
    if (spec.minus) return body + std::string(fill, ' ');
    if (spec.zero && numeric) {
        // Zeros go after the sign.
        std::size_t at = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
        body.insert(at, fill, '0');
        return body;
    }
    return std::string(fill, ' ') + body;
}

std::string decimal(const Arg& a, const Spec& spec) {
    std::string digits;
    bool negative = false;
    if (a.kind() == Arg::Kind::Int) {
        const std::int64_t v = a.integer();
        negative = v < 0;
        // Negated as unsigned, because the lowest int64 has no positive counterpart and negating
        // it as signed would overflow; here it gives 2^63.
        const std::uint64_t mag = negative ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
        digits = std::to_string(mag);
    } else {
        digits = std::to_string(a.unsigned_integer());
    }
    // Precision is a least number of digits, filled before the sign is added so that the sign does
    // not count: -42 with precision 5 becomes "-00042".
    if (spec.precision >= 0 && digits.size() < static_cast<std::size_t>(spec.precision)) {
        digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), '0');
    }
    // A minus sign comes first, then plus wins over space when both flags are set.
    if (negative) return "-" + digits;
    if (spec.plus) return "+" + digits;
    if (spec.space) return " " + digits;
    return digits;
}

std::string hexInteger(const Arg& a, bool upper, const Spec& spec) {
    bool negative = false;
    std::uint64_t mag = 0;
    if (a.kind() == Arg::Kind::Int) {
        negative = a.integer() < 0;
        mag = negative ? ~static_cast<std::uint64_t>(a.integer()) + 1 : static_cast<std::uint64_t>(a.integer());
    } else {
        mag = a.unsigned_integer();
    }
    char buf[32];
    // A 64-bit value has at most 16 hexadecimal digits, so the buffer always suffices and the
    // error code needs no check.
    auto res = std::to_chars(buf, buf + sizeof buf, mag, 16);
    std::string digits(buf, res.ptr);
    if (upper) {
        for (auto& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The prefix goes in before the sign, so -255 with the sharp flag reads "-0xff".
    if (spec.sharp) digits.insert(0, upper ? "0X" : "0x");
    if (negative) return "-" + digits;
    if (spec.plus) return "+" + digits;
    return digits;
}

std::string hexBytes(std::string_view text, bool upper) {
    static constexpr char lower[] = "0123456789abcdef";
    static constexpr char higher[] = "0123456789ABCDEF";
    const char* set = upper ? higher : lower;
    std::string out;
    out.reserve(text.size() * 2);
    // Read as unsigned char: a negative char shifted right would index before the digit table.
    for (unsigned char c : text) {
        out += set[c >> 4];
        out += set[c & 15];
    }
    return out;
}

std::string fixed(double v, int precision) {
    if (std::isnan(v)) return "NaN";
    // Infinity carries its own sign even when positive, so signedFloat leaves it as it is.
    if (std::isinf(v)) return v < 0 ? "-Inf" : "+Inf";
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    // The largest double has 309 digits before the point and fits with the default precision; a
    // large precision can exceed the buffer, and exponent form is used then.
    if (res.ec != std::errc{}) {
        std::snprintf(buf, sizeof buf, "%.*e", precision, v);
        return buf;
    }
    return std::string(buf, res.ptr);
}

// Adds a sign only where the number has none yet, so the plus flag cannot double the one in
// "+Inf".
std::string signedFloat(std::string body, const Spec& spec) {
    if (body.empty() || body[0] == '-' || body[0] == '+') return body;
    if (spec.plus) return "+" + body;
    if (spec.space) return " " + body;
    return body;
}

// Shortest digits that read back, in %g style: exponent form below 1e-4 or
// from 1e+06 on; the exponent has at least two digits.
template <class F>
std::string shortest(F v) {
    // NaN and infinity must leave here: their text has no exponent for the parsing below to find.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Inf" : "+Inf";
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);  // d.ddde[+-]xx
    const auto e = sci.find('e');
    // The exponent is taken from the digits already rounded to their shortest form, and stoi
    // accepts its sign and leading zero: "-05" gives -5.
    const int exp = std::stoi(sci.substr(e + 1));
    // 123456 is 1.23456e+05, so it is written out as "123456"; 1000000 has exponent 6 and stays
    // "1e+06", and 0.00001 becomes "1e-05".
    if (exp < -4 || exp >= 6) {
        const int mag = exp < 0 ? -exp : exp;
        std::string out = sci.substr(0, e);
        out += exp < 0 ? "e-" : "e+";
        if (mag < 10) out += '0';
        out += std::to_string(mag);
        return out;
    }
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

// A float32 argument shows the digits of its own precision.
std::string shortestOf(const Arg& a) {
    // Narrowed back before the search for the shortest digits: 0.1 held as a float would otherwise
    // show as 0.10000000149011612.
    if (a.type_name() == "float32") return shortest(static_cast<float>(a.floating()));
    return shortest(a.floating());
}

// Printable as Go's unicode.IsPrint: letters, marks, numbers, punctuation,
// symbols and the ASCII space. Formats (bidirectional overrides, zero-width
// characters), other spaces, private use and unassigned code points are
// escaped, so a quoted text cannot hide or reorder what surrounds it.
bool printable(char32_t c) {
    if (c == ' ') return true;
    if (c > 0x10ffff) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC:
        case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
        case UTF8PROC_CATEGORY_PC:
        case UTF8PROC_CATEGORY_PD:
        case UTF8PROC_CATEGORY_PS:
        case UTF8PROC_CATEGORY_PE:
        case UTF8PROC_CATEGORY_PI:
        case UTF8PROC_CATEGORY_PF:
        case UTF8PROC_CATEGORY_PO:
        case UTF8PROC_CATEGORY_SM:
        case UTF8PROC_CATEGORY_SC:
        case UTF8PROC_CATEGORY_SK:
        case UTF8PROC_CATEGORY_SO: return true;
        default: return false;
    }
}

// Decodes one UTF-8 sequence at `i`; 0xFFFFFFFF for an invalid byte.
char32_t decode(std::string_view s, std::size_t& i) {
    // Needs `i` inside the text. It moves past a whole valid sequence, or by one byte for an
    // invalid one, so loops calling this always advance.
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) {
        return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
    };
    auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k]) & 0x3F); };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // Lead bytes C0 and C1 are left out, since they could only encode ASCII in an overlong form.
    if (b0 >= 0xC2 && b0 < 0xE0 && cont(i + 1)) {
        char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | at(i + 1);
        i += 2;
        return c;
    }
    if (b0 >= 0xE0 && b0 < 0xF0 && cont(i + 1) && cont(i + 2)) {
        // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
        char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (at(i + 1) << 6) | at(i + 2);
        // Overlong forms and surrogates fall through to the invalid case, which consumes the lead
        // byte alone; the continuation bytes after it are then found invalid one by one.
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
            i += 3;
            return c;
        }
    }
    if (b0 >= 0xF0 && b0 < 0xF5 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        char32_t c = (static_cast<char32_t>(b0 & 0x07) << 18) | (at(i + 1) << 12) | (at(i + 2) << 6) | at(i + 3);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            i += 4;
            return c;
        }
    }
    ++i;
    return 0xFFFFFFFF;
}

std::string plainText(const Arg& a) {
    switch (a.kind()) {
        case Arg::Kind::Bool: return a.boolean() ? "true" : "false";
        case Arg::Kind::Int: return std::to_string(a.integer());
        case Arg::Kind::Uint: return std::to_string(a.unsigned_integer());
        case Arg::Kind::Float: return shortestOf(a);
        case Arg::Kind::String: return a.text();
    }
    return {};
}

// Shows the argument beside the verb that does not suit it, without flags or width: %d given the
// text hi, of type name "string", yields "%!d(string=hi)".
std::string badVerb(char verb, const Arg& a) {
    std::string out = "%!";
    out += verb;
    out += "(" + a.type_name() + "=" + plainText(a) + ")";
    return out;
}

// The kind is checked before a renderer reads the value, and a mismatch goes to badVerb. The last
// argument of padded says whether the zero flag may fill with zeros.
std::string formatOne(char verb, const Spec& spec, const Arg& a) {
    const auto kind = a.kind();
    const bool integer = kind == Arg::Kind::Int || kind == Arg::Kind::Uint;
    switch (verb) {
        case 'v':
            if (integer) return padded(decimal(a, spec), spec, true);
            if (kind == Arg::Kind::Float) return padded(signedFloat(shortestOf(a), spec), spec, true);
            return padded(plainText(a), spec, false);
        case 's':
            if (kind != Arg::Kind::String) return badVerb(verb, a);
            if (spec.precision >= 0) {
                // Precision cuts the text to that many code points.
                std::size_t i = 0;
                // Each step counts one code point, an invalid byte included. Precision 2 on
                // "héllo" stops at byte 3, after the two-byte é, so no character is split.
                for (int n = 0; n < spec.precision && i < a.text().size(); ++n) decode(a.text(), i);
                return padded(a.text().substr(0, i), spec, false);
            }
            return padded(a.text(), spec, false);
        case 'q':
            if (kind != Arg::Kind::String) return badVerb(verb, a);
            // Quoted before padding, so the quotes and escapes count towards the width.
            return padded(Quote(a.text()), spec, false);
        case 'd':
            if (!integer) return badVerb(verb, a);
            return padded(decimal(a, spec), spec, true);
        case 't':
            if (kind != Arg::Kind::Bool) return badVerb(verb, a);
            return padded(plainText(a), spec, false);
        case 'x':
        case 'X':
            if (integer) return padded(hexInteger(a, verb == 'X', spec), spec, true);
            // The digits of a text are not a number, so the zero flag pads them with spaces.
            if (kind == Arg::Kind::String) return padded(hexBytes(a.text(), verb == 'X'), spec, false);
            return badVerb(verb, a);
        case 'f':
        case 'F':
            if (kind != Arg::Kind::Float) return badVerb(verb, a);
            return padded(signedFloat(fixed(a.floating(), spec.precision < 0 ? 6 : spec.precision), spec), spec,
                          true);
        case 'T':
            return padded(a.type_name(), spec, false);
        default:
            return badVerb(verb, a);
    }
}

}  // namespace

std::string PlainText(const Arg& value) { return plainText(value); }

// The result can be read on one line: line breaks and other control characters come out as
// escapes.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t c = decode(text, i);
        // Only the offending byte is escaped, taken from `start` because decode has already moved
        // `i`.
        if (c == 0xFFFFFFFF) {
            static constexpr char hex[] = "0123456789abcdef";
            const auto b = static_cast<unsigned char>(text[start]);
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
            continue;
        }
        // Each `continue` here goes on with the outer loop; only the default case reaches the
        // printable test.
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\a': out += "\\a"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\v': out += "\\v"; continue;
            default: break;
        }
        if (printable(c)) {
            // The original bytes are copied, so nothing has to be encoded again.
            out.append(text.substr(start, i - start));
        } else {
            char buf[16];
            if (c < 0x80) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
            else if (c < 0x10000) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
            out += buf;
        }
    }
    out += '"';
    return out;
}

std::string Sprintf(std::string_view format, const Args& args) {
    std::string out;
    out.reserve(format.size() + 16);
    std::size_t next = 0;  // the next argument to use
    std::size_t i = 0;
    while (i < format.size()) {
        const auto pct = format.find('%', i);
        if (pct == std::string_view::npos) {
            out.append(format.substr(i));
            break;
        }
        out.append(format.substr(i, pct - i));
        i = pct + 1;
        Spec spec;
        // Flags may come in any order and repeat. A leading 0 is taken here, so "%08.3f" means the
        // zero flag, width 8 and precision 3.
        for (; i < format.size(); ++i) {
            const char f = format[i];
            if (f == '-') spec.minus = true;
            else if (f == '+') spec.plus = true;
            else if (f == '0') spec.zero = true;
            else if (f == ' ') spec.space = true;
            else if (f == '#') spec.sharp = true;
            else break;
        }
        // Reads digits at `i` and leaves `into` untouched when there are none, so an absent width
        // stays -1. Clamping at each digit also keeps the next multiplication by ten within int.
        auto number = [&](int& into) {
            int n = 0;
            bool any = false;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                n = std::min(n * 10 + (format[i] - '0'), 1000000);  // bounded: widths come from texts
                ++i;
                any = true;
            }
            if (any) into = n;
            return any;
        };
        number(spec.width);
        if (i < format.size() && format[i] == '.') {
            ++i;
            // A point without digits means precision 0, not the default.
            if (!number(spec.precision)) spec.precision = 0;
        }
        // The format ended inside a directive. No argument is taken, so those left over are still
        // listed below.
        if (i >= format.size()) {
            out += "%!(NOVERB)";
            break;
        }
        // The verb is one code point; a multi-byte one is kept whole.
        std::size_t verbStart = i;
        decode(format, i);
        const std::string_view verbText = format.substr(verbStart, i - verbStart);
        // The '?' only stands in for a multi-byte verb, which is reported from verbText before
        // formatOne could see it.
        const char verb = verbText.size() == 1 ? verbText[0] : '?';
        // A literal percent sign uses up no argument, and its flags and width have no effect.
        if (verb == '%' && verbText.size() == 1) {
            out += '%';
            continue;
        }
        // "%d %d" with the single argument 7 gives "7 %!d(MISSING)".
        if (next >= args.size()) {
            out += "%!";
            out.append(verbText);
            out += "(MISSING)";
            continue;
        }
        // The argument is used up even if the verb proves wrong for it, so the later verbs keep
        // their own.
        const Arg& a = args[next++];
        if (verbText.size() != 1) {
            out += "%!";
            out.append(verbText);
            out += "(" + a.type_name() + "=" + plainText(a) + ")";
            continue;
        }
        out += formatOne(verb, spec, a);
    }
    // Arguments without a verb are appended with their types: "%d" with 1 and 2, of type name
    // "int", gives "1%!(EXTRA int=2)".
    if (next < args.size()) {
        out += "%!(EXTRA ";
        for (std::size_t k = next; k < args.size(); ++k) {
            if (k > next) out += ", ";
            out += args[k].type_name() + "=" + plainText(args[k]);
        }
        out += ")";
    }
    return out;
}

}  // namespace platform::text
