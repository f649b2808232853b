/*
 * Holds the non-template helpers of the generic request routine. FormatQueryFloat splits the
 * shortest scientific form into digits and exponent, then lays them out again in plain or exponent
 * notation. WriteJsonObjectBody runs after the body rows have filled the parts and before the
 * request is built, while IsJsonNull is applied to the answer, where a text list must tell null
 * from an array.
 */
#include "vandrelv1/detail/operation.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace dbclient::vandrelv1::detail {

std::string FormatQueryFloat(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // Shortest round-trip digits in scientific form: "-1.234567e+06".
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc()) return std::to_string(value);
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.') digits += c;
    // The view has no terminating zero, so atoi gets a copy; it accepts the sign, as in "+06".
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    if (exponent >= -4 && exponent <= 5) {
        if (exponent < 0) {
            out += "0.";
            // For 0.00012 the digits are "12" and the exponent is -4, so three zeros follow the
            // point.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
            out += digits;
            // Zeros fill up to the units place: 100000 has digits "1" and exponent 5, so five are
            // added.
            out.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
        } else {
            out += digits.substr(0, static_cast<std::size_t>(exponent) + 1);
            out += '.';
            out += digits.substr(static_cast<std::size_t>(exponent) + 1);
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    // The exponent has at least two digits: 1e-7 becomes "1e-07".
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

bool IsJsonNull(std::string_view body) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = body.find_first_not_of(kBlanks);
    // Empty or blank text does not count as null, and substr would throw for a start of npos.
    if (first == std::string_view::npos) return false;
    const std::size_t last = body.find_last_not_of(kBlanks);
    return body.substr(first, last - first + 1) == "null";
}

platform::ErrorPtr NoBaseService() {
    return platform::make_error("the service object has no base service");
}

platform::Result<void> WriteJsonObjectBody(core::RequestBuilder& builder, RequestParts& parts) {
    // Keys in ascending byte order, as a generic map is written.
    std::sort(parts.bodyMembers.begin(), parts.bodyMembers.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // The writer refers to parts, and the stored member writers refer to the option record's
    // values, so both must outlive its use. With no members set it writes an empty object.
    core::JsonContent content(core::JsonContent::WriteFunction([&parts](platform::json::Writer& w) {
        w.begin_object();
        for (const auto& [key, write] : parts.bodyMembers) {
            w.key(key);
            write(w);
        }
        w.end_object();
    }));
    return builder.SetBodyContentJSON(content);
}

}  // namespace dbclient::vandrelv1::detail
