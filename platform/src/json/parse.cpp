#include "platform/json/parse.hpp"

#include <sstream>

#include <utf8proc.h>

#include "json/text_check.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"

namespace platform::json {

Result<nlohmann::json> parse(std::string_view text) {
    if (auto fault = detail::find_text_fault(text)) {
        return std::make_shared<const ParseError>(
            "invalid JSON at byte offset " + std::to_string(fault->offset) + ": " + fault->what, fault->offset);
    }
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& e) {
        std::string what = e.what();
        // drop the library's "[json.exception.parse_error.101] " tag
        if (const auto close = what.find("] "); !what.empty() && what[0] == '[' && close != std::string::npos)
            what.erase(0, close + 2);
        const std::size_t offset = e.byte > 0 ? e.byte - 1 : 0;
        return std::make_shared<const ParseError>(
            "invalid JSON at byte offset " + std::to_string(offset) + ": " + what, offset);
    } catch (const std::exception& e) {
        return std::make_shared<const ParseError>(std::string("invalid JSON: ") + e.what(), 0);
    }
}

Result<nlohmann::json> parse_first(std::string_view text) {
    // Checked before the library builds anything: code that walks the
    // value afterwards (copying, comparing, writing) could not survive it.
    if (auto fault = detail::find_first_value_too_deep(text)) {
        return std::make_shared<const ParseError>(
            "invalid JSON at byte offset " + std::to_string(fault->offset) + ": " + fault->what, fault->offset);
    }
    try {
        // The stream reader stops after the first value.
        std::istringstream in{std::string(text)};
        nlohmann::json value;
        in >> value;
        return value;
    } catch (const nlohmann::json::parse_error& e) {
        return std::make_shared<const ParseError>(e.what(), e.byte);
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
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
