#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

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

}  // namespace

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
    std::string_view body = raw.substr(1, raw.size() - 2);
    if (!escaped && IsPlainUtf8(body)) out.assign(body);
    else UnescapeString(raw, out);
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
    // Checked by our scanner first: it bounds the nesting depth.
    if (auto err = CheckWhole(raw)) return err;
    auto value = platform::json::parse(raw);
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
                             std::optional<RawList>& out) {
    return ScanWholeArray(raw, anchor, typeName, out);
}

platform::ErrorPtr ScanObject(RawJson raw, const RawAnchor& anchor, std::string_view typeName,
                              std::optional<PropertyMap>& out) {
    return ScanWholeObject(raw, anchor, typeName, out);
}

void WriteBytes(platform::json::Writer& w, const Bytes& value) {
    std::string_view bytes(reinterpret_cast<const char*>(value.data()), value.size());
    w.string(platform::encoding::base64_encode(bytes));
}

}  // namespace core::detail
