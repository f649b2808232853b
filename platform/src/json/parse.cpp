#include "platform/json/parse.hpp"

#include <utf8proc.h>

#include "json/text_check.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"

namespace platform::json {

namespace {

std::string invalid_at(std::size_t offset, std::string_view what) {
    return "invalid JSON at byte offset " + std::to_string(offset) + ": " + std::string(what);
}

// The library's own builder, but a fault is kept for `fault_text` instead
// of thrown with the library's text, which quotes the last token it read:
// a token or password where one stood.
class Reader : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
public:
    explicit Reader(nlohmann::json& result) : json_sax_dom_parser(result, false) {}

    bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& e) {
        offset_ = position > 0 ? position - 1 : 0;
        what_ = fault_text(e, last_token);
        return false;
    }

    ErrorPtr error() const { return std::make_shared<const ParseError>(invalid_at(offset_, what_), offset_); }

private:
    // Where and what, as the library says it, without the bytes it read.
    static std::string fault_text(const nlohmann::detail::exception& e, const std::string& last_token) {
        if (e.id != 101) return e.id == 406 ? "number overflow" : "invalid value";
        std::string what = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while
        // parsing value - invalid literal; last read: '<token>'; expected end of input": all but the
        // token comes from the library's fixed texts.
        if (const auto close = what.find("] "); what.rfind('[', 0) == 0 && close != std::string::npos)
            what.erase(0, close + 2);
        static constexpr std::string_view kLastRead = "; last read: '";
        const auto quoted = what.find(kLastRead);
        if (quoted == std::string::npos) return what;
        const auto token = quoted + kLastRead.size();
        const auto after = token + last_token.size();
        if (what.compare(token, last_token.size(), last_token) == 0 && after < what.size() && what[after] == '\'')
            return what.erase(quoted, after + 1 - quoted);
        // Not laid out as expected: nothing after the fault's kind is kept.
        return what.erase(quoted);
    }

    std::size_t offset_ = 0;
    std::string what_;
};

Result<nlohmann::json> read(std::string_view text, bool whole) {
    try {
        nlohmann::json value;
        Reader reader(value);
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                       whole))
            return reader.error();
        return value;
    } catch (const std::exception& e) {
        // Only the builder's own failures (no memory) come here.
        return std::make_shared<const ParseError>(std::string("invalid JSON: ") + e.what(), 0);
    }
}

}  // namespace

Result<nlohmann::json> parse(std::string_view text) {
    if (auto fault = detail::find_text_fault(text))
        return std::make_shared<const ParseError>(invalid_at(fault->offset, fault->what), fault->offset);
    return read(text, true);
}

Result<nlohmann::json> parse_first(std::string_view text) {
    // Checked before the library builds anything: code that walks the
    // value afterwards (copying, comparing, writing) could not survive it.
    if (auto fault = detail::find_first_value_too_deep(text))
        return std::make_shared<const ParseError>(invalid_at(fault->offset, fault->what), fault->offset);
    return read(text, false);
}

std::string describe(const nlohmann::json& value) {
    using V = nlohmann::json::value_t;
    switch (value.type()) {
        case V::null: return "null";
        case V::boolean: return "bool";
        case V::number_integer:
        case V::number_unsigned:
        case V::number_float: {
            auto text = write_compact(value);
            return "number " + (text ? *text : std::string("?"));
        }
        case V::string: return "string";
        case V::array: return "array";
        case V::object: return "object";
        default: return "value";
    }
}

bool equal_fold(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (ca < 0x80 && cb < 0x80) {
            auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
            if (lower(ca) != lower(cb)) return false;
            ++i;
            ++j;
            continue;
        }
        utf8proc_int32_t ra = 0, rb = 0;
        const auto la = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(a.data() + i),
                                         static_cast<utf8proc_ssize_t>(a.size() - i), &ra);
        const auto lb = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(b.data() + j),
                                         static_cast<utf8proc_ssize_t>(b.size() - j), &rb);
        if (la <= 0 || lb <= 0) {
            // invalid UTF-8: only identical bytes match
            if (ca != cb) return false;
            ++i;
            ++j;
            continue;
        }
        if (ra != rb && utf8proc_tolower(ra) != utf8proc_tolower(rb) &&
            utf8proc_toupper(ra) != utf8proc_toupper(rb))
            return false;
        i += static_cast<std::size_t>(la);
        j += static_cast<std::size_t>(lb);
    }
    return i == a.size() && j == b.size();
}

const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto& members = object.get_ref<const nlohmann::json::object_t&>();
    if (auto it = members.find(std::string(key)); it != members.end()) return &it->second;
    for (const auto& [k, v] : members)
        if (equal_fold(k, key)) return &v;
    return nullptr;
}

ErrorPtr type_mismatch(const std::string& path, const nlohmann::json& value, std::string_view wanted) {
    std::string text = "json: cannot unmarshal " + describe(value);
    if (path.empty()) text += " into a value of type ";
    else text += " into field " + path + " of type ";
    text += wanted;
    return std::make_shared<const FieldError>(std::move(text), path);
}

ErrorPtr Codec<RawValue>::read(const nlohmann::json& j, RawValue& out, const std::string& path) {
    auto text = write_compact(j);
    if (!text) return std::make_shared<const FieldError>(text.error()->message(), path);
    out.text = std::move(*text);
    return nullptr;
}

nlohmann::json Codec<RawValue>::to_generic(const RawValue& v) {
    if (v.empty()) return nullptr;
    auto parsed = parse(v.text);
    return parsed ? std::move(*parsed) : nlohmann::json();
}

}  // namespace platform::json
