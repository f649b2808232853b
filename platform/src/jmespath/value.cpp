/*
 * Tests the truth and equality of evaluation values, orders numbers, copies a value into plain
 * JSON and writes it as text. A Value is either a list of further Values or a pointer to JSON, so
 * the recursive work comes in pairs: one function walks the lists and hands over to a JSON
 * function once no list is left. The depth is passed along at that handover, so both kinds of
 * nesting count towards the same kMaxDocumentDepth. Equality, copying and writing end in
 * too_deep() at the limit, while within_depth_limit() just returns false.
 */
#include "jmespath/value.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "jmespath/failure.hpp"

namespace platform::jmespath::detail {

namespace {

// Default and boolean Values point at these without owning them, so they must keep their address
// and content for the life of the program.
const Json kNull;
const Json kTrue = true;
const Json kFalse = false;

[[noreturn]] void too_deep() {
    fail(ErrorKind::InvalidValue,
         "the document nests deeper than " + std::to_string(kMaxDocumentDepth) + " levels");
}

// True when no container below `json` is deeper than the limit; never
// descends further than the limit itself.
bool depth_ok(const Json& json, std::size_t depth) {
    if (!json.is_structured()) return true;
    // The outermost container has depth 0, so exactly kMaxDocumentDepth nested containers pass and
    // one more fails. With a limit of 3, [[[1]]] would pass and [[[[1]]]] would not. Scalars add
    // no level, empty containers do.
    if (depth >= kMaxDocumentDepth) return false;
    if (json.is_array()) {
        for (const Json& item : json.get_ref<const Json::array_t&>()) {
            if (item.is_structured() && !depth_ok(item, depth + 1)) return false;
        }
    } else {
        for (const auto& [key, item] : json.get_ref<const Json::object_t&>()) {
            if (item.is_structured() && !depth_ok(item, depth + 1)) return false;
        }
    }
    return true;
}

bool json_equal(const Json& a, const Json& b, std::size_t depth) {
    // Numbers come first because 1 and 1.0 have different JSON types, and the type check below
    // would call them unequal.
    if (a.is_number() && b.is_number()) return compare_numbers(a, b) == 0;
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::null: return true;
        case Json::value_t::boolean: return a.get<bool>() == b.get<bool>();
        case Json::value_t::string:
            return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
        case Json::value_t::array: {
            // Checked before the sizes, so an array met at the limit fails even where different
            // lengths would settle the answer.
            if (depth >= kMaxDocumentDepth) too_deep();
            const auto& x = a.get_ref<const Json::array_t&>();
            const auto& y = b.get_ref<const Json::array_t&>();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (!json_equal(x[i], y[i], depth + 1)) return false;
            }
            return true;
        }
        case Json::value_t::object: {
            if (depth >= kMaxDocumentDepth) too_deep();
            const auto& x = a.get_ref<const Json::object_t&>();
            const auto& y = b.get_ref<const Json::object_t&>();
            // The loop tests only i against its end; equal sizes are what keeps j inside y.
            if (x.size() != y.size()) return false;
            // Both maps are ordered by key, so they can be walked side by side.
            for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
                if (i->first != j->first || !json_equal(i->second, j->second, depth + 1)) {
                    return false;
                }
            }
            return true;
        }
        default: return false;  // binary and discarded values never occur here
    }
}

bool value_equal(const Value& a, const Value& b, std::size_t depth) {
    if (!a.is_list() && !b.is_list()) return json_equal(a.json(), b.json(), depth);
    // At least one side is a list here. is_array() also holds for a JSON array and at() yields a
    // Value from either kind, so a projected list can equal a JSON array with the same elements.
    if (!a.is_array() || !b.is_array() || a.size() != b.size()) return false;
    if (depth >= kMaxDocumentDepth) too_deep();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!value_equal(a.at(i), b.at(i), depth + 1)) return false;
    }
    return true;
}

Json materialize_at(const Value& value, std::size_t depth) {
    if (!value.is_list()) {
        // The check starts at the current depth, so the lists around this JSON count too: inside
        // two lists it starts at 2. It has to come before the copy, which itself descends through
        // the whole value.
        if (!depth_ok(value.json(), depth)) too_deep();
        return value.json();
    }
    if (depth >= kMaxDocumentDepth) too_deep();
    Json::array_t out;
    out.reserve(value.size());
    for (const Value& item : value.items()) out.push_back(materialize_at(item, depth + 1));
    return Json(std::move(out));
}

void append_number(std::string& out, const Json& number) {
    char buffer[64];
    // is_number_integer() also holds for unsigned numbers, so unsigned must be asked first.
    // Otherwise 18446744073709551615 would be read as signed and written as -1.
    if (number.is_number_unsigned()) {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, number.get<std::uint64_t>());
        out.append(buffer, r.ptr);
        return;
    }
    if (number.is_number_integer()) {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, number.get<std::int64_t>());
        out.append(buffer, r.ptr);
        return;
    }
    double d = number.get<double>();
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    double magnitude = std::fabs(d);
    std::to_chars_result r;
    // Without a precision, to_chars writes the shortest digits that read back as the same double:
    // 2.0 gives 2, 0.5 gives 0.5. The bounds also keep fixed notation within the buffer, with at
    // most 21 digits before the point. Zero needs its own test because it lies below 1e-6.
    if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
        r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
        out.append(buffer, r.ptr);
        return;
    }
    r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    // "1e-07" -> "1e-7": no leading zeros in the exponent.
    std::string_view text(buffer, std::size_t(r.ptr - buffer));
    // Scientific output has a sign after the e, so e + 2 is where the exponent digits start: 1e+21
    // splits into 1e+ and 21.
    std::size_t e = text.find('e');
    out.append(text.substr(0, e + 2));
    std::string_view digits = text.substr(e + 2);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    out.append(digits);
}

void append_string(std::string& out, const std::string& s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        // Where char is signed, the bytes of multi-byte UTF-8 characters would be negative and
        // fall under the 0x20 test. As unsigned values they are copied through unchanged.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

void append_json(std::string& out, const Json& json, std::size_t depth) {
    switch (json.type()) {
        case Json::value_t::null: out += "null"; return;
        case Json::value_t::boolean: out += json.get<bool>() ? "true" : "false"; return;
        case Json::value_t::string: append_string(out, json.get_ref<const std::string&>()); return;
        case Json::value_t::array: {
            if (depth >= kMaxDocumentDepth) too_deep();
            out += '[';
            bool first = true;
            for (const Json& item : json.get_ref<const Json::array_t&>()) {
                if (!first) out += ',';
                first = false;
                append_json(out, item, depth + 1);
            }
            out += ']';
            return;
        }
        case Json::value_t::object: {
            if (depth >= kMaxDocumentDepth) too_deep();
            out += '{';
            bool first = true;
            // The library's default object type is a map ordered by key, so the keys come out
            // sorted without any work here.
            for (const auto& [key, item] : json.get_ref<const Json::object_t&>()) {
                if (!first) out += ',';
                first = false;
                append_string(out, key);
                out += ':';
                append_json(out, item, depth + 1);
            }
            out += '}';
            return;
        }
        default:
            if (json.is_number()) {
                append_number(out, json);
            } else {
                out += "null";
            }
    }
}

void append_value(std::string& out, const Value& value, std::size_t depth) {
    if (!value.is_list()) {
        append_json(out, value.json(), depth);
        return;
    }
    if (depth >= kMaxDocumentDepth) too_deep();
    out += '[';
    bool first = true;
    for (const Value& item : value.items()) {
        if (!first) out += ',';
        first = false;
        append_value(out, item, depth + 1);
    }
    out += ']';
}

}  // namespace

const Json& null_json() { return kNull; }
const Json& bool_json(bool value) { return value ? kTrue : kFalse; }

bool truthy(const Value& value) {
    if (value.is_list()) return !value.items().empty();
    const Json& j = value.json();
    switch (j.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return j.get<bool>();
        case Json::value_t::string: return !j.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !j.empty();
        // Numbers land here and count as true, 0 included.
        default: return true;
    }
}

bool equal(const Value& a, const Value& b) { return value_equal(a, b, 0); }

double number_of(const Json& number) {
    // The result may be rounded: above 2^53 some integers have no double of their own, so
    // 9007199254740993 becomes 9007199254740992. compare_numbers() therefore comes here only when
    // at least one side is a float.
    if (number.is_number_unsigned()) return double(number.get<std::uint64_t>());
    if (number.is_number_integer()) return double(number.get<std::int64_t>());
    return number.get<double>();
}

int compare_numbers(const Json& a, const Json& b) {
    const bool ai = a.is_number_integer(), bi = b.is_number_integer();
    if (ai && bi) {
        const bool au = a.is_number_unsigned(), bu = b.is_number_unsigned();
        if (au && bu) {
            auto x = a.get<std::uint64_t>(), y = b.get<std::uint64_t>();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        if (!au && !bu) {
            auto x = a.get<std::int64_t>(), y = b.get<std::int64_t>();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        // One unsigned (never negative), one signed.
        if (au) {
            auto y = b.get<std::int64_t>();
            // The sign must be settled before the cast below: -1 as an unsigned number would be
            // 18446744073709551615 and compare as larger than 5.
            if (y < 0) return 1;
            auto x = a.get<std::uint64_t>();
            return x < std::uint64_t(y) ? -1 : x > std::uint64_t(y) ? 1 : 0;
        }
        auto x = a.get<std::int64_t>();
        // The same precaution with the sides swapped; once x is known not to be negative, the cast
        // keeps its value.
        if (x < 0) return -1;
        auto y = b.get<std::uint64_t>();
        return std::uint64_t(x) < y ? -1 : std::uint64_t(x) > y ? 1 : 0;
    }
    double x = number_of(a), y = number_of(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

bool within_depth_limit(const Json& json) { return depth_ok(json, 0); }

Json materialize(const Value& value) { return materialize_at(value, 0); }

std::string to_json_text(const Value& value) {
    std::string out;
    // No JSON copy is built first; lists are written straight from their items.
    append_value(out, value, 0);
    return out;
}

const char* type_name(const Value& value) {
    // type() reports array for a list, so projected lists and JSON arrays share a name. The
    // default covers the signed, unsigned and floating number types.
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean";
        case Json::value_t::string: return "string";
        case Json::value_t::array: return "array";
        case Json::value_t::object: return "object";
        default: return "number";
    }
}

}  // namespace platform::jmespath::detail
