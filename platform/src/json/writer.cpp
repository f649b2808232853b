/*
 * Builds JSON text in one growing string, compact or indented. Calls that open containers, name
 * members and add values share a stack with one flag per open container, which tells whether a
 * comma is due and how deep the text is. Whole values are instead walked recursively, and text
 * that is already encoded is copied or spaced anew. A failure does not stop the writing: the first
 * error is kept, and the final call returns it in place of the text. Begin and end calls must pair
 * up, and a key must come directly before its value.
 */
#include "platform/json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "json/text_check.hpp"
#include "platform/json/errors.hpp"
#include "platform/json/nesting.hpp"

namespace platform::json {
namespace {

// 0: copied as is; 1: needs an escape or a check (control, quote,
// backslash, "<>&", any byte of a multi-byte sequence).
constexpr std::array<unsigned char, 256> kSpecial = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 1;
    for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
    t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = 1;
    return t;
}();

constexpr char kHex[] = "0123456789abcdef";

// Declared ahead because emit calls it above its definition.
bool append_number_impl(std::string& out, double value);

std::string too_deep_text() { return "json: value " + nesting_text(); }

void append_u(std::string& out, unsigned code) {
    char e[6] = {'\\', 'u', kHex[(code >> 12) & 15], kHex[(code >> 8) & 15], kHex[(code >> 4) & 15],
                 kHex[code & 15]};
    out.append(e, 6);
}

// Length of the valid UTF-8 sequence at s[i] (lead byte >= 0x80), 0 if invalid.
std::size_t utf8_length(std::string_view s, std::size_t i, unsigned& code) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c0 = b(i);
    const std::size_t left = s.size() - i;
    auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only start overlong forms of ASCII. In each branch
    // the count of bytes left is tested first, so the continuation checks do not read past the
    // end.
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        if (left < 2 || !cont(i + 1)) return 0;
        // For example C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        code = ((c0 & 0x1F) << 6) | (b(i + 1) & 0x3F);
        return 2;
    }
    if (c0 >= 0xE0 && c0 <= 0xEF) {
        if (left < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
        const unsigned c1 = b(i + 1);
        if (c0 == 0xE0 && c1 < 0xA0) return 0;   // overlong
        if (c0 == 0xED && c1 > 0x9F) return 0;   // surrogate
        code = ((c0 & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (b(i + 2) & 0x3F);
        return 3;
    }
    if (c0 >= 0xF0 && c0 <= 0xF4) {
        if (left < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
        const unsigned c1 = b(i + 1);
        if (c0 == 0xF0 && c1 < 0x90) return 0;   // overlong
        if (c0 == 0xF4 && c1 > 0x8F) return 0;   // above U+10FFFF
        code = ((c0 & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
        return 4;
    }
    // Stray continuation bytes (80 to BF), C0, C1 and F5 to FF end up here.
    return 0;
}

void append_quoted_fast(std::string& out, std::string_view s);

// The characters after which a number or literal in raw text has ended.
bool ends_literal(char c) {
    // Each of these characters has its own case in respace, so the default branch there starts on
    // some other byte and always moves forward.
    switch (c) {
        case ' ': case '\t': case '\n': case '\r': case ',': case ':': case ']': case '}':
            return true;
        default:
            return false;
    }
}

// `lines` holds "\n" and the indent repeated; it grows as deeper levels need.
struct Lines {
    const std::string& indent;
    std::string text = "\n";
};

void append_newline(std::string& out, Lines& lines, std::size_t depth) {
    // One "\n" plus the indent `depth` times: with two spaces and depth 2 that is 5 bytes. A text
    // grown for a deep level also serves the shallower ones, since only its first `len` bytes are
    // appended.
    const std::size_t len = 1 + depth * lines.indent.size();
    while (lines.text.size() < len) lines.text += lines.indent;
    out.append(lines.text.data(), len);
}

void append_int(std::string& out, std::int64_t v) {
    // The longest values of either sign take 20 characters, so the conversion cannot run out of
    // room and `ec` needs no look. The same holds for the other integer buffers of this size.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<std::size_t>(end - buf));
}

void append_uint(std::string& out, std::uint64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<std::size_t>(end - buf));
}

// Generic values in one recursive pass, without the writer's per-value
// bookkeeping; `depth` counts the containers around `value`. Returns false
// with the reason at the first value without a JSON form (what was written
// so far is then discarded by the caller).
template <bool Indented>
bool emit(std::string& out, const nlohmann::json& value, Lines& indent, std::size_t depth, std::string& failure) {
    using V = nlohmann::json::value_t;
    // get_ref reads the stored value in place and must name the exact stored type, which is why
    // signed, unsigned and floating numbers have separate cases.
    switch (value.type()) {
        case V::null: out.append("null", 4); return true;
        case V::boolean:
            if (value.get_ref<const bool&>()) out.append("true", 4);
            else out.append("false", 5);
            return true;
        case V::number_integer: append_int(out, value.get_ref<const std::int64_t&>()); return true;
        case V::number_unsigned: append_uint(out, value.get_ref<const std::uint64_t&>()); return true;
        case V::number_float: {
            const double d = value.get_ref<const double&>();
            if (append_number_impl(out, d)) return true;
            failure = std::string("json: unsupported value: ") + (std::isnan(d) ? "NaN" : (d > 0 ? "+Inf" : "-Inf"));
            return false;
        }
        case V::string: append_quoted_fast(out, value.get_ref<const std::string&>()); return true;
        case V::array: {
            // `depth` containers are already open, so at the limit this one would be one too many.
            // find_text_fault draws the line at the same level, which keeps generic values and raw
            // text to one rule.
            if (depth >= kMaxNestingDepth) {
                failure = too_deep_text();
                return false;
            }
            const auto& a = value.get_ref<const nlohmann::json::array_t&>();
            out += '[';
            // An empty container returns before the line breaks, so it stays "[]" in indented text
            // too.
            if (a.empty()) {
                out += ']';
                return true;
            }
            bool first = true;
            for (const auto& e : a) {
                if (!first) out += ',';
                first = false;
                if constexpr (Indented) append_newline(out, indent, depth + 1);
                if (!emit<Indented>(out, e, indent, depth + 1, failure)) return false;
            }
            // The closing bracket goes on its own line at the depth of the container, one level
            // less than its elements.
            if constexpr (Indented) append_newline(out, indent, depth);
            out += ']';
            return true;
        }
        case V::object: {
            if (depth >= kMaxNestingDepth) {
                failure = too_deep_text();
                return false;
            }
            // std::map keeps the keys in byte order already.
            const auto& o = value.get_ref<const nlohmann::json::object_t&>();
            out += '{';
            if (o.empty()) {
                out += '}';
                return true;
            }
            bool first = true;
            for (const auto& [k, v] : o) {
                if (!first) out += ',';
                first = false;
                if constexpr (Indented) append_newline(out, indent, depth + 1);
                append_quoted_fast(out, k);
                if constexpr (Indented) out.append(": ", 2);
                else out += ':';
                if (!emit<Indented>(out, v, indent, depth + 1, failure)) return false;
            }
            if constexpr (Indented) append_newline(out, indent, depth);
            out += '}';
            return true;
        }
        default:
            failure = "json: unsupported value: binary or discarded";
            return false;
    }
}

}  // namespace

void append_quoted(std::string& out, std::string_view s) {
    out += '"';
    // `start` is the first byte not copied yet. Plain bytes only move `i`; the run between the two
    // is appended in one go when something must be escaped, and once more at the end.
    std::size_t start = 0;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!kSpecial[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            unsigned code = 0;
            const std::size_t len = utf8_length(s, i, code);
            // A valid sequence stays part of the run and is copied unchanged. U+2028 and U+2029
            // are the exceptions: JSON allows them bare, but JavaScript counts them as line
            // terminators.
            if (len != 0 && code != 0x2028 && code != 0x2029) {
                i += len;
                continue;
            }
            out.append(s.data() + start, i - start);
            if (len == 0) {
                out.append("\\ufffd", 6);
                i += 1;
            } else {
                append_u(out, code);
                i += len;
            }
            start = i;
            continue;
        }
        out.append(s.data() + start, i - start);
        switch (c) {
            case '"': out.append("\\\"", 2); break;
            case '\\': out.append("\\\\", 2); break;
            case '\n': out.append("\\n", 2); break;
            case '\r': out.append("\\r", 2); break;
            case '\t': out.append("\\t", 2); break;
            default: append_u(out, c); break;
        }
        ++i;
        start = i;
    }
    out.append(s.data() + start, n - start);
    out += '"';
}

bool append_number(std::string& out, double value) { return append_number_impl(out, value); }

namespace {

bool append_number_impl(std::string& out, double value) {
    // JSON has no form for NaN or the infinities. Nothing has been appended at this point, so a
    // caller can put something else in the value's place.
    if (!std::isfinite(value)) return false;
    char buf[64];
    const double magnitude = std::fabs(value);
    // JavaScript changes to exponent notation at the same bounds. Zero is kept out by name, as it
    // would otherwise count as smaller than 1e-6.
    if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
        std::size_t len = static_cast<std::size_t>(end - buf);
        // "1e-07" -> "1e-7"
        if (len >= 4 && buf[len - 4] == 'e' && buf[len - 3] == '-' && buf[len - 2] == '0') {
            // to_chars writes at least two exponent digits. Only negative exponents can have a
            // leading zero here, because the positive ones start at 21; in "1e-100" the test finds
            // no 'e' in fourth place from the end and leaves it alone.
            buf[len - 2] = buf[len - 1];
            --len;
        }
        out.append(buf, len);
    } else if (magnitude < 1e15 && value == std::trunc(value) && !(value == 0 && std::signbit(value))) {
        // whole numbers, the common case, printed directly
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
        // Below 1e15 the cast to a 64-bit integer is exact. Negative zero is sent to the branch
        // below instead, because the cast would lose its sign; there it comes out as "-0".
        out.append(buf, static_cast<std::size_t>(end - buf));
    } else {
        // Plain notation from the shortest digits, padded with zeros; fixed
        // to_chars would print every exact digit of large values instead.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
        std::string_view sci(buf, static_cast<std::size_t>(end - buf));
        const std::size_t e_pos = sci.find('e');
        std::string_view mantissa = sci.substr(0, e_pos);
        int exponent = 0;
        // from_chars takes a minus but no plus, so a '+' after the 'e' is stepped over first.
        std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(), exponent);
        if (!mantissa.empty() && mantissa.front() == '-') {
            out += '-';
            mantissa.remove_prefix(1);
        }
        // The shortest digits that read back as the same double number at most 17, so they fit.
        char digits[32];
        std::size_t n = 0;
        for (char c : mantissa)
            if (c != '.') digits[n++] = c;
        if (exponent >= 0) {
            // The exponent plus one is how many digits stand before the point. 1234.5 arrives as
            // 1.2345e+03: four digits, the point, then "5". 1.5e+16 has only two digits for 17
            // places, so 15 zeros follow.
            const std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
            if (n <= int_len) {
                out.append(digits, n);
                out.append(int_len - n, '0');
            } else {
                out.append(digits, int_len);
                out += '.';
                out.append(digits + int_len, n - int_len);
            }
        } else {
            out.append("0.", 2);
            // 0.00025 arrives as 2.5e-04: three zeros after the point, then "25".
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, n);
        }
    }
    return true;
}

void append_quoted_fast(std::string& out, std::string_view s) { append_quoted(out, s); }

}  // namespace

// An empty indent selects compact output; the other methods test for it instead of keeping a
// separate flag.
Writer::Writer(std::string_view indent) : indent_(indent) {}

void Writer::newline(std::size_t depth) {
    out_ += '\n';
    for (std::size_t i = 0; i < depth; ++i) out_ += indent_;
}

// Puts down what must stand before a value and has to run before the value's own text. After a key
// there is nothing to add, since key() has dealt with the comma and the line break. In an array it
// writes a comma unless this is the first element. With no container open it writes nothing.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (empty_.empty()) return;
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
    if (!indent_.empty()) newline(empty_.size());
}

void Writer::begin_object() {
    before_value();
    // The error is only recorded; the bracket is still written and the level pushed, so that the
    // caller's later end call finds its match. begin_array does the same.
    if (empty_.size() >= kMaxNestingDepth) fail(std::make_shared<const WriteError>(too_deep_text()));
    out_ += '{';
    empty_.push_back(true);
}

void Writer::begin_array() {
    before_value();
    if (empty_.size() >= kMaxNestingDepth) fail(std::make_shared<const WriteError>(too_deep_text()));
    out_ += '[';
    empty_.push_back(true);
}

void Writer::end_object() {
    // An open container is required, as back() and pop_back() are undefined on an empty stack. The
    // pop comes before the line break so that the bracket lines up with the outer level.
    const bool was_empty = empty_.back();
    empty_.pop_back();
    if (!was_empty && !indent_.empty()) newline(empty_.size());
    out_ += '}';
}

void Writer::end_array() {
    const bool was_empty = empty_.back();
    empty_.pop_back();
    if (!was_empty && !indent_.empty()) newline(empty_.size());
    out_ += ']';
}

// Takes over the comma and line break for the whole member, then sets after_key_ so that the next
// before_value adds none. Compact calls for a = 1 and b = 2 thus give "a":1,"b":2. It needs an
// open object.
void Writer::key(std::string_view name) {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
    if (!indent_.empty()) newline(empty_.size());
    append_quoted(out_, name);
    if (indent_.empty()) out_ += ':';
    else out_.append(": ", 2);
    after_key_ = true;
}

void Writer::null_value() {
    before_value();
    out_.append("null", 4);
}

void Writer::boolean(bool value) {
    before_value();
    if (value) out_.append("true", 4);
    else out_.append("false", 5);
}

void Writer::integer(std::int64_t value) {
    before_value();
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, static_cast<std::size_t>(end - buf));
}

void Writer::unsigned_integer(std::uint64_t value) {
    before_value();
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, static_cast<std::size_t>(end - buf));
}

void Writer::number(double value) {
    before_value();
    if (append_number(out_, value)) return;
    // Keep the text valid even though the result is an error.
    out_.append("null", 4);
    fail(std::make_shared<const WriteError>(
        std::string("json: unsupported value: ") +
        (std::isnan(value) ? "NaN" : (value > 0 ? "+Inf" : "-Inf"))));
}

void Writer::string(std::string_view value) {
    before_value();
    append_quoted(out_, value);
}

void Writer::fail(ErrorPtr error) {
    // Later errors are dropped, so the one reported is the earliest. Callers may go on writing and
    // look at the outcome once, in finish().
    if (!error_) error_ = std::move(error);
}

void Writer::generic(const nlohmann::json& value) {
    before_value();
    // Taken after before_value, so a rollback removes the partial value but keeps the comma and
    // line break in front of it. emit leaves the container stack untouched, so there is nothing
    // else to undo.
    const std::size_t mark = out_.size();
    Lines lines{indent_};
    std::string failure;
    // The containers already open are passed as the starting depth, so both the indentation and
    // the nesting limit count them.
    const bool done = indent_.empty() ? emit<false>(out_, value, lines, empty_.size(), failure)
                                      : emit<true>(out_, value, lines, empty_.size(), failure);
    if (done) return;
    // Keep the text valid even though the result is an error.
    out_.resize(mark);
    out_.append("null", 4);
    fail(std::make_shared<const WriteError>(std::move(failure)));
}

void Writer::raw(std::string_view encoded) {
    // Validated whole, as the reader reads a text: it skips one byte order
    // mark and no more.
    const auto fault = detail::find_text_fault(encoded, empty_.size());
    // The scan runs first, and on a fault the library parser is not called at all. Otherwise
    // accept() must find one complete value, so empty text or two values in a row are refused and
    // null is written instead.
    if (fault || !nlohmann::json::accept(encoded.begin(), encoded.end())) {
        before_value();
        out_.append("null", 4);
        fail(std::make_shared<const WriteError>(fault && fault->too_deep ? too_deep_text()
                                                                          : "json: invalid raw JSON value"));
        return;
    }
    // Written on, the mark would stand inside the document and hide the
    // string that follows it.
    if (encoded.substr(0, 3) == "\xEF\xBB\xBF") encoded.remove_prefix(3);
    before_value();
    respace(encoded, empty_.size());
}

void Writer::encoded_members(std::string_view members) {
    // Without this return, an empty text would leave a comma with no member after it.
    if (members.empty()) return;
    // The text nests at most kEncodedDepth levels; only a writer already
    // near the limit needs the exact figure.
    if (empty_.size() + kEncodedDepth > kMaxNestingDepth) {
        // The added brace stands for the object that is already open, hence one level less: with 5
        // containers open the count starts at 4, the brace brings it to 5, and the first container
        // in the members is the sixth. An object must be open, or the subtraction wraps. Faults
        // other than depth are passed over, so the caller must supply well-formed members.
        const auto fault = detail::find_text_fault("{" + std::string(members) + "}", empty_.size() - 1);
        if (fault && fault->too_deep) {
            fail(std::make_shared<const WriteError>(too_deep_text()));
            return;
        }
    }
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
    if (indent_.empty()) {
        // Compact output takes the members byte for byte, with whatever white space and escapes
        // they came with.
        out_.append(members);
        return;
    }
    newline(empty_.size());
    respace(members, empty_.size());
}

// Lays out encoded text afresh in a single loop, without recursion. It relies on well-formed
// input: brackets must match, or `depth` would wrap, and strings must be closed.
void Writer::respace(std::string_view encoded, std::size_t depth) {
    const bool indented = !indent_.empty();
    const std::size_t n = encoded.size();
    auto next_significant = [&](std::size_t k) {
        while (k < n && (encoded[k] == ' ' || encoded[k] == '\t' || encoded[k] == '\n' || encoded[k] == '\r'))
            ++k;
        return k;
    };
    std::size_t i = 0;
    while (i < n) {
        const char c = encoded[i];
        switch (c) {
            case ' ': case '\t': case '\n': case '\r':
                ++i;
                break;
            case '{': case '[': {
                const char close = c == '{' ? '}' : ']';
                // Looks past white space for the closing bracket, so "[ ]" becomes "[]" and
                // `depth` stays as it was. Otherwise only the opening bracket is consumed, and the
                // white space after it is dropped by the loop.
                const std::size_t k = next_significant(i + 1);
                out_ += c;
                if (k < n && encoded[k] == close) {
                    out_ += close;
                    i = k + 1;
                } else {
                    ++depth;
                    if (indented) newline(depth);
                    i += 1;
                }
                break;
            }
            case '}': case ']':
                --depth;
                if (indented) newline(depth);
                out_ += c;
                ++i;
                break;
            case ',':
                out_ += ',';
                if (indented) newline(depth);
                ++i;
                break;
            case ':':
                if (indented) out_.append(": ", 2);
                else out_ += ':';
                ++i;
                break;
            case '"': {
                // Copy the string with its escapes, adding ours for "<>&" and
                // the two line separators (the text is valid UTF-8 here).
                out_ += '"';
                ++i;
                while (i < n && encoded[i] != '"') {
                    const char d = encoded[i];
                    if (d == '\\') {
                        out_.append(encoded.data() + i, 2);
                        i += 2;
                    } else if (d == '<' || d == '>' || d == '&') {
                        append_u(out_, static_cast<unsigned char>(d));
                        ++i;
                    } else if (static_cast<unsigned char>(d) == 0xE2 && i + 2 < n &&
                               static_cast<unsigned char>(encoded[i + 1]) == 0x80 &&
                               (static_cast<unsigned char>(encoded[i + 2]) & 0xFE) == 0xA8) {
                        // The separators are E2 80 A8 and E2 80 A9. They differ only in the lowest
                        // bit, which the mask 0xFE ignores, so the last byte decides here which
                        // one it is.
                        append_u(out_, static_cast<unsigned char>(encoded[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
                        i += 3;
                    } else {
                        out_ += d;
                        ++i;
                    }
                }
                out_ += '"';
                ++i;
                break;
            }
            default: {
                // numbers and literals, as written
                const std::size_t start = i;
                while (i < n && !ends_literal(encoded[i])) ++i;
                // Digits are not parsed and printed again, so 1.50 or an integer too large for 64
                // bits keeps its spelling.
                out_.append(encoded.data() + start, i - start);
                break;
            }
        }
    }
}

// Callable only on an rvalue because it moves the text out, which ends the writer's use. Open
// containers are not closed here; the caller must have ended them.
Result<std::string> Writer::finish() && {
    if (error_) return error_;
    return std::move(out_);
}

Result<std::string> write_compact(const nlohmann::json& value) {
    Writer w;
    w.generic(value);
    return std::move(w).finish();
}

// With an empty indent the result is compact, the same as without line breaks.
Result<std::string> write_indented(const nlohmann::json& value, std::string_view indent) {
    Writer w(indent);
    w.generic(value);
    return std::move(w).finish();
}

}  // namespace platform::json
