#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/model/value_codec.hpp"
#include "model/json_scanner.hpp"
#include "model/scan.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/json/parse.hpp"

namespace core::detail {
namespace {

std::string_view Trim(std::string_view raw) {
    const char* begin = raw.data();
    const char* end = begin + raw.size();
    const char* p = SkipSpace(begin, end);
    while (end > p && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r')) --end;
    return std::string_view(p, end - p);
}

// The whole raw text must be one valid value; its syntax fault otherwise.
platform::ErrorPtr CheckWhole(std::string_view raw) {
    if (raw.empty()) return platform::make_error(std::string(kUnexpectedEnd));
    const char* begin = raw.data();
    const char* end = begin + raw.size();
    ScanFault fault;
    const char* stop = SkipValue(begin, begin, end, fault);
    if (stop == nullptr) return platform::make_error(fault.message);
    if (stop != end) return platform::make_error(InvalidCharacter(begin, stop, "after top-level value"));
    return nullptr;
}

// A valid value of the wrong kind, or the syntax fault of an invalid one.
platform::ErrorPtr Mismatch(std::string_view raw, std::string_view typeName) {
    if (auto err = CheckWhole(raw)) return err;
    return TypeMismatch(raw, typeName);
}

// Whether a string body reads the same through UnescapeString and through
// the library reader: raw bytes valid UTF-8 and every \u surrogate in a
// pair (the reader refuses the others, UnescapeString replaces them).
bool UnescapesExactly(std::string_view body) {
    // The scanner has checked the four hex digits of every \u.
    auto hex4 = [&](std::size_t at) {
        long unit = 0;
        for (std::size_t k = at; k < at + 4 && k < body.size(); ++k) {
            const char c = body[k];
            unit = unit * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return unit;
    };
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] != '\\') {
            std::size_t next = body.find('\\', i);
            if (!IsPlainUtf8(body.substr(i, next == std::string_view::npos ? next : next - i))) return false;
            if (next == std::string_view::npos) break;
            i = next;
            continue;
        }
        if (body[i + 1] != 'u') {
            i += 2;
            continue;
        }
        const long unit = hex4(i + 2);
        i += 6;
        if (unit >= 0xDC00 && unit < 0xE000) return false;
        if (unit >= 0xD800 && unit < 0xDC00) {
            if (i + 6 > body.size() || body[i] != '\\' || body[i + 1] != 'u') return false;
            const long low = hex4(i + 2);
            if (low < 0xDC00 || low >= 0xE000) return false;
            i += 6;
        }
    }
    return true;
}

// A string token (quotes included) as a declared text reads it: a lone
// surrogate or a byte that is not UTF-8 becomes U+FFFD.
void ReadString(std::string_view token, bool escaped, std::string& out) {
    std::string_view body = token.substr(1, token.size() - 2);
    if (!escaped && IsPlainUtf8(body)) out.assign(body);
    else UnescapeString(token, out);
}

// The whole valid raw text with every string that the library reader would
// refuse written as ReadString reads it; false when there is none.
bool RepairStrings(std::string_view raw, std::string& out) {
    const char* begin = raw.data();
    const char* end = begin + raw.size();
    const char* copied = begin;
    std::string text;
    bool repaired = false;
    for (const char* p = begin; p < end;) {
        const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (quote == nullptr) break;
        ScanFault fault;
        bool escaped = false;
        const char* stop = SkipString(begin, quote, end, fault, escaped);
        if (stop == nullptr) return false;  // not reached: the text is checked
        const std::string_view token(quote, stop - quote);
        if (!UnescapesExactly(token.substr(1, token.size() - 2))) {
            if (!repaired) out.clear();
            repaired = true;
            out.append(copied, quote);
            UnescapeString(token, text);
            platform::json::append_quoted(out, text);
            copied = stop;
        }
        p = stop;
    }
    if (repaired) out.append(copied, end);
    return repaired;
}

// A valid number token as the library reader reads it: an integer exact in
// 64 bits (unsigned when not negative), anything else a double.
bool ExactNumber(std::string_view token, JsonValue& out) {
    const char* begin = token.data();
    const char* end = begin + token.size();
    if (token.find_first_of(".eE") == std::string_view::npos) {
        if (token.front() == '-') {
            std::int64_t value = 0;
            if (auto [p, ec] = std::from_chars(begin, end, value); ec == std::errc() && p == end) {
                out = value;
                return true;
            }
        } else {
            std::uint64_t value = 0;
            if (auto [p, ec] = std::from_chars(begin, end, value); ec == std::errc() && p == end) {
                out = value;
                return true;
            }
        }
    }
    double value = 0;
    auto [p, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || p != end) return false;  // out of range: the reader decides
    out = value;
    return true;
}

// Deeper values are left to the library reader, which has its own bound.
constexpr int kBuildDepth = 200;

// Reads the value at `p` and leaves `p` after it. The text is checked as
// it is read, and texts are read as declared texts are; false, for a fault
// or for anything else the library reader would read otherwise, hands the
// whole value to the slower path, which names the fault.
bool BuildValue(const char*& p, const char* end, JsonValue& out, int depth) {
    ScanFault fault;
    auto text = [&](std::string& into) {
        const char* start = p;
        bool escaped = false;
        p = SkipString(start, start, end, fault, escaped);
        if (p == nullptr) return false;
        ReadString(std::string_view(start, p - start), escaped, into);
        return true;
    };
    switch (*p) {
        case '{': {
            if (depth >= kBuildDepth) return false;
            out = JsonValue::object();
            p = SkipSpace(p + 1, end);
            if (p < end && *p == '}') {
                ++p;
                return true;
            }
            std::string key;
            for (;;) {
                if (p == end || *p != '"' || !text(key)) return false;
                p = SkipSpace(p, end);
                if (p == end || *p != ':') return false;
                p = SkipSpace(p + 1, end);
                // A repeated key keeps its last value, as the reader does.
                if (p == end || !BuildValue(p, end, out[key], depth + 1)) return false;
                p = SkipSpace(p, end);
                if (p == end) return false;
                if (*p == '}') {
                    ++p;
                    return true;
                }
                if (*p != ',') return false;
                p = SkipSpace(p + 1, end);
            }
        }
        case '[': {
            if (depth >= kBuildDepth) return false;
            out = JsonValue::array();
            p = SkipSpace(p + 1, end);
            if (p < end && *p == ']') {
                ++p;
                return true;
            }
            for (;;) {
                out.push_back(JsonValue());
                if (p == end || !BuildValue(p, end, out.back(), depth + 1)) return false;
                p = SkipSpace(p, end);
                if (p == end) return false;
                if (*p == ']') {
                    ++p;
                    return true;
                }
                if (*p != ',') return false;
                p = SkipSpace(p + 1, end);
            }
        }
        case '"': {
            std::string value;
            if (!text(value)) return false;
            out = std::move(value);
            return true;
        }
        default: {
            const char* start = p;
            p = SkipValue(start, start, end, fault);  // a literal or a number
            if (p == nullptr) return false;
            std::string_view token(start, p - start);
            if (token == "true") out = true;
            else if (token == "false") out = false;
            else if (token == "null") out = nullptr;
            else return ExactNumber(token, out);
            return true;
        }
    }
}

// The value of a whole raw text without the library reader, when it reads
// as that reader would (texts aside); false leaves it to the slower path.
bool BuildGeneric(std::string_view raw, JsonValue& out) {
    const char* p = raw.data();
    const char* end = p + raw.size();
    JsonValue value;
    if (!BuildValue(p, end, value, 0) || p != end) return false;
    out = std::move(value);
    return true;
}

// Appends a number token as the writer writes the value ExactNumber reads.
// False (with `out` to be reset by the caller) where that text would read
// back as another kind of number.
bool AppendNumber(std::string_view token, std::string& out) {
    JsonValue value;
    if (!ExactNumber(token, value)) return false;
    char buffer[24];
    if (value.is_number_unsigned()) {
        auto [stop, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::uint64_t>());
        out.append(buffer, stop);
    } else if (value.is_number_integer()) {
        auto [stop, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::int64_t>());
        out.append(buffer, stop);
    } else {
        // The text must read back as a double: one written as a whole
        // number (2.0 as 2, -0.0 as -0) would come back an integer.
        const std::size_t at = out.size();
        if (!platform::json::append_number(out, value.get<double>())) return false;
        JsonValue back;
        if (!ExactNumber(std::string_view(out).substr(at), back) || !back.is_number_float()) return false;
    }
    return true;
}

// A member of an object being rewritten: its key and where its text is.
struct Member {
    std::string key;
    std::size_t begin;
    std::size_t end;
};

// Puts the members of the object that starts at `start` in `out` into key
// order, the last of equal keys kept, as the generic value would hold them.
void SortMembers(std::string& out, std::size_t start, std::vector<Member>& members) {
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    const std::string text = out.substr(start);
    out.resize(start);
    out += '{';
    bool first = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        if (!first) out += ',';
        first = false;
        out.append(text, members[i].begin - start, members[i].end - members[i].begin);
    }
    out += '}';
}

// BuildValue's reading, written straight out in the writer's compact form
// of the value it would build; false where BuildValue gives up.
bool AppendValue(const char*& p, const char* end, std::string& out, int depth) {
    ScanFault fault;
    auto text = [&](std::string& scratch, std::string_view& value) {
        const char* start = p;
        bool escaped = false;
        p = SkipString(start, start, end, fault, escaped);
        if (p == nullptr) return false;
        std::string_view token(start, p - start);
        if (!escaped) {
            value = token.substr(1, token.size() - 2);
            if (IsPlainUtf8(value)) return true;
        }
        ReadString(token, escaped, scratch);
        value = scratch;
        return true;
    };
    switch (*p) {
        case '{': {
            if (depth >= kBuildDepth) return false;
            p = SkipSpace(p + 1, end);
            const std::size_t start = out.size();
            out += '{';
            if (p < end && *p == '}') {
                ++p;
                out += '}';
                return true;
            }
            std::vector<Member> members;
            bool ordered = true;
            std::string scratch;
            for (;;) {
                std::string_view key;
                if (p == end || *p != '"' || !text(scratch, key)) return false;
                ordered = ordered && (members.empty() || members.back().key < key);
                if (!members.empty()) out += ',';
                const std::size_t at = out.size();
                platform::json::append_quoted(out, key);
                out += ':';
                members.push_back(Member{std::string(key), at, 0});
                p = SkipSpace(p, end);
                if (p == end || *p != ':') return false;
                p = SkipSpace(p + 1, end);
                if (p == end || !AppendValue(p, end, out, depth + 1)) return false;
                members.back().end = out.size();
                p = SkipSpace(p, end);
                if (p == end) return false;
                if (*p == '}') {
                    ++p;
                    if (ordered) out += '}';
                    else SortMembers(out, start, members);
                    return true;
                }
                if (*p != ',') return false;
                p = SkipSpace(p + 1, end);
            }
        }
        case '[': {
            if (depth >= kBuildDepth) return false;
            p = SkipSpace(p + 1, end);
            out += '[';
            if (p < end && *p == ']') {
                ++p;
                out += ']';
                return true;
            }
            for (bool first = true;; first = false) {
                if (!first) out += ',';
                if (p == end || !AppendValue(p, end, out, depth + 1)) return false;
                p = SkipSpace(p, end);
                if (p == end) return false;
                if (*p == ']') {
                    ++p;
                    out += ']';
                    return true;
                }
                if (*p != ',') return false;
                p = SkipSpace(p + 1, end);
            }
        }
        case '"': {
            std::string scratch;
            std::string_view value;
            if (!text(scratch, value)) return false;
            platform::json::append_quoted(out, value);
            return true;
        }
        default: {
            const char* start = p;
            p = SkipValue(start, start, end, fault);  // a literal or a number
            if (p == nullptr) return false;
            std::string_view token(start, p - start);
            if (token == "true" || token == "false" || token == "null") out.append(token);
            else return AppendNumber(token, out);
            return true;
        }
    }
}

}  // namespace

bool AppendCanonical(RawJson raw, std::string& out) {
    raw = Trim(raw);
    if (raw.empty()) return false;
    const std::size_t mark = out.size();
    const char* p = raw.data();
    const char* end = p + raw.size();
    if (AppendValue(p, end, out, 0) && p == end) return true;
    out.resize(mark);
    return false;
}

platform::ErrorPtr DecodeString(RawJson raw, std::string& out) {
    raw = Trim(raw);
    if (raw.empty() || raw.front() != '"') {
        if (raw == "null") return nullptr;
        return Mismatch(raw, "string");
    }
    const char* begin = raw.data();
    const char* end = begin + raw.size();
    ScanFault fault;
    bool escaped = false;
    const char* stop = SkipString(begin, begin, end, fault, escaped);
    if (stop == nullptr) return platform::make_error(fault.message);
    if (stop != end) return platform::make_error(InvalidCharacter(begin, stop, "after top-level value"));
    ReadString(raw, escaped, out);
    return nullptr;
}

platform::ErrorPtr DecodeInt64(RawJson raw, std::int64_t& out) {
    raw = Trim(raw);
    if (raw == "null") return nullptr;
    if (raw.empty() || !(raw.front() == '-' || (raw.front() >= '0' && raw.front() <= '9')))
        return Mismatch(raw, "int64");
    if (auto err = CheckWhole(raw)) return err;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    // A fraction or an exponent stops the integer early; out of range fails.
    if (ec != std::errc() || ptr != raw.data() + raw.size()) return TypeMismatch(raw, "int64");
    out = value;
    return nullptr;
}

platform::ErrorPtr DecodeDouble(RawJson raw, double& out) {
    raw = Trim(raw);
    if (raw == "null") return nullptr;
    if (raw.empty() || !(raw.front() == '-' || (raw.front() >= '0' && raw.front() <= '9')))
        return Mismatch(raw, "float64");
    if (auto err = CheckWhole(raw)) return err;
    double value = 0;
    auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero or a subnormal; only overflow is refused.
        std::string text(raw);
        value = std::strtod(text.c_str(), nullptr);
        if (std::isinf(value)) return TypeMismatch(raw, "float64");
    } else if (ec != std::errc() || ptr != raw.data() + raw.size()) {
        return TypeMismatch(raw, "float64");
    }
    out = value;
    return nullptr;
}

platform::ErrorPtr DecodeBool(RawJson raw, bool& out) {
    raw = Trim(raw);
    if (raw == "true") out = true;
    else if (raw == "false") out = false;
    else if (raw != "null") return Mismatch(raw, "bool");
    return nullptr;
}

platform::ErrorPtr DecodeBytes(RawJson raw, Bytes& out) {
    std::string text;
    bool isNull = Trim(raw) == "null";
    if (auto err = DecodeString(raw, text)) {
        if (!Trim(raw).empty() && Trim(raw).front() != '"') return Mismatch(Trim(raw), "[]uint8");
        return err;
    }
    if (isNull) return nullptr;
    auto bytes = platform::encoding::base64_decode(text);
    if (!bytes) return bytes.error();
    out.assign(bytes->begin(), bytes->end());
    return nullptr;
}

platform::ErrorPtr DecodeGeneric(RawJson raw, JsonValue& out) {
    raw = Trim(raw);
    if (raw == "null") {
        out = nullptr;
        return nullptr;
    }
    // Read directly where that gives what the library reader gives; a
    // document holds many small values, and the reader's set-up dominates.
    // Texts the reader would refuse are read as declared texts are, on
    // either path.
    if (!raw.empty() && BuildGeneric(raw, out)) return nullptr;
    // Checked by our scanner first: it bounds the nesting depth.
    if (auto err = CheckWhole(raw)) return err;
    std::string repaired;
    auto value = platform::json::parse(RepairStrings(raw, repaired) ? std::string_view(repaired) : raw);
    if (!value) return value.error();
    out = std::move(*value);
    return nullptr;
}

platform::ErrorPtr DecodeDateTime(RawJson raw, DateTime& out) {
    std::string text;
    bool isNull = Trim(raw) == "null";
    if (auto err = DecodeString(raw, text)) {
        if (!Trim(raw).empty() && Trim(raw).front() != '"') return Mismatch(Trim(raw), "core.DateTime");
        return err;
    }
    if (isNull) return nullptr;
    auto value = ParseDateTimeJSONText(text);
    if (!value) return value.error();
    out = *value;
    return nullptr;
}

platform::ErrorPtr ScanArray(RawJson raw, const RawAnchor& anchor, std::string_view typeName,
                             std::optional<RawList>& out, bool checked) {
    return ScanWholeArray(raw, anchor, typeName, out, checked);
}

platform::ErrorPtr ScanObject(RawJson raw, const RawAnchor& anchor, std::string_view typeName,
                              std::optional<PropertyMap>& out, bool checked) {
    return ScanWholeObject(raw, anchor, typeName, out, checked);
}

void WriteBytes(platform::json::Writer& w, const Bytes& value) {
    std::string_view bytes(reinterpret_cast<const char*>(value.data()), value.size());
    w.string(platform::encoding::base64_encode(bytes));
}

}  // namespace core::detail
