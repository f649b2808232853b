#pragma once
// The registry's property, shared by the targets whose output the writers
// mask: once a value is registered, none of its forms (as it is,
// percent-encoded as browsers and Python write it, JSON-escaped as .NET and
// PHP do, HTML's references, "user:value" in base64 in either alphabet and
// in JSON) stands in the masked text outside the masks themselves (a mask's
// own bytes may complete a form across its edge; they hide nothing), unless
// an escape begun just before it reads the form otherwise.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/escape_families.hpp"
#include "fuzz_support.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/secrets/registry.hpp"
#include "platform/url/url.hpp"
#include "platform/url/values.hpp"

namespace fuzz {

// The forms of `value` as the writers' peers spell them, worked out here
// and not by the registry.
inline std::vector<std::string> secret_forms(std::string_view value, std::string_view user) {
    namespace escapes = test_support::escapes;
    using platform::encoding::Base64Alphabet;
    using platform::encoding::Base64Padding;
    const std::string text(value);
    std::string quoted =
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string pair = std::string(user) + ":" + text;
    const std::string basic = platform::encoding::base64_encode(pair);
    std::vector<std::string> forms = {
        text, platform::url::QueryEscape(value), platform::url::PathEscape(value), escapes::Component(text),
        escapes::QuotePlus(text), escapes::EveryByte(text), basic,
        platform::encoding::base64_encode(pair, Base64Alphabet::Url, Base64Padding::Unpadded),
        escapes::Php(basic), escapes::Component(basic)};
    if (escapes::ValidUtf8(text)) {
        for (auto* escape : {escapes::DotNet, escapes::AllUnits, escapes::Php, escapes::JsonOfQuote})
            forms.push_back(escape(text));
        // HTML has no reference to NUL (it reads as U+FFFD).
        if (text.find('\0') == std::string::npos) {
            forms.push_back(escapes::HtmlNamed(text));
            forms.push_back(escapes::HtmlHex(text));
        }
        forms.push_back(quoted.substr(1, quoted.size() - 2));
    }
    return forms;
}

// Whether `value` is one the registry takes (long enough, not inside the
// mask's text).
inline bool registrable(std::string_view value) {
    return value.size() >= platform::secrets::kMinimumSecretLength &&
           platform::url::kPasswordMask.find(value) == std::string_view::npos;
}

// Checks that `masked` holds none of the forms outside its masks; the
// first form is the value itself.
inline void check_no_form(std::string_view masked, const std::vector<std::string>& forms) {
    const std::string_view mask = platform::url::kPasswordMask;
    for (std::size_t start = 0; start <= masked.size();) {
        const std::size_t at = masked.find(mask, start);
        const std::string_view piece = masked.substr(start, at == std::string_view::npos ? std::string_view::npos
                                                                                          : at - start);
        for (const auto& form : forms) {
            for (std::size_t found = piece.find(form); found != std::string_view::npos;
                 found = piece.find(form, found + 1)) {
                // An escape may begin in the bytes before (a backslash before
                // "\u", "%4" before a digit): the form then reads as
                // something else. The value itself is masked wherever.
                const std::size_t from = start + found;
                const std::string_view before = masked.substr(from < 12 ? 0 : from - 12, from < 12 ? from : 12);
                if (form != forms.front() && before.find_first_of("\\%&") != std::string_view::npos) continue;
                FUZZ_CHECK(false, form + "\n" + std::string(masked));
            }
        }
        if (at == std::string_view::npos) break;
        start = at + mask.size();
    }
}

}  // namespace fuzz
