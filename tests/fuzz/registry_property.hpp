#pragma once
// The registry's property, shared by the targets whose output the writers
// mask: once a value is registered, none of its forms (as it is,
// percent-encoded as browsers and Python write it, JSON-escaped as .NET and
// PHP do, HTML's references, "user:value" in base64 in either alphabet and
// in JSON) stands in the masked text outside the masks themselves (a mask's
// own bytes may complete a form across its edge; they hide nothing), unless
// an escape begun just before it reads the form otherwise.

#include <algorithm>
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

// One way the writers' peers spell a value: from the value, or from
// "user:value" (basic credentials); some only for well-formed UTF-8 text,
// or text without NUL (HTML has no reference to it: it reads as U+FFFD).
struct Spelling {
    enum class Of { Value, Pair };
    Of of;
    std::string (*spell)(const std::string& text);
    bool needs_utf8 = false;
    bool needs_no_nul = false;
};

// The spellings, worked out here and not by the registry; a new reading
// of the registry's adds its own.
inline const std::vector<Spelling>& spellings() {
    namespace escapes = test_support::escapes;
    using platform::encoding::base64_encode;
    using Of = Spelling::Of;
    static const std::vector<Spelling> all = {
        {Of::Value, [](const std::string& t) { return t; }},
        {Of::Value, [](const std::string& t) { return platform::url::QueryEscape(t); }},
        {Of::Value, [](const std::string& t) { return platform::url::PathEscape(t); }},
        {Of::Value, escapes::Component},
        {Of::Value, escapes::QuotePlus},
        {Of::Value, escapes::EveryByte},
        {Of::Value, escapes::DotNet, true},
        {Of::Value, escapes::AllUnits, true},
        {Of::Value, escapes::Php, true},
        {Of::Value, escapes::JsonOfQuote, true},
        {Of::Value, escapes::HtmlNamed, true, true},
        {Of::Value, escapes::HtmlHex, true, true},
        {Of::Value,
         [](const std::string& t) {
             const std::string quoted =
                 nlohmann::json(t).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
             return quoted.substr(1, quoted.size() - 2);
         },
         true},
        {Of::Pair, [](const std::string& p) { return base64_encode(p); }},
        {Of::Pair,
         [](const std::string& p) {
             using platform::encoding::Base64Alphabet;
             using platform::encoding::Base64Padding;
             return base64_encode(p, Base64Alphabet::Url, Base64Padding::Unpadded);
         }},
        {Of::Pair, [](const std::string& p) { return escapes::Php(base64_encode(p)); }},
        {Of::Pair, [](const std::string& p) { return escapes::Component(base64_encode(p)); }},
    };
    return all;
}

// The forms of `value` in every spelling, the value itself first.
inline std::vector<std::string> secret_forms(std::string_view value, std::string_view user) {
    const std::string text(value);
    const std::string pair = std::string(user) + ":" + text;
    const bool utf8 = test_support::escapes::ValidUtf8(text);
    const bool nul = text.find('\0') != std::string::npos;
    std::vector<std::string> forms;
    for (const auto& spelling : spellings()) {
        if ((spelling.needs_utf8 && !utf8) || (spelling.needs_no_nul && nul)) continue;
        forms.push_back(spelling.spell(spelling.of == Spelling::Of::Value ? text : pair));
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

// The bytes on each side of an echoed form that check_echoed_form keeps:
// enough for any escape or value to run across the form's edges, few enough
// that the check costs the same on an input of any length.
inline constexpr std::size_t kEchoContext = 64;

// Checks that the form `pick` chooses (modulo their number) is masked where
// a server would echo it: after the end of `before` and before the start of
// `after`, of which kEchoContext bytes. One form an input, as a mask of text
// that holds every form at once costs many times the rest of a target's
// work; the inputs choose each form in turn.
inline void check_echoed_form(const platform::secrets::Registry& registry, std::string_view before,
                              std::string_view after, const std::vector<std::string>& forms, std::size_t pick) {
    std::string echo(before.substr(before.size() - std::min(before.size(), kEchoContext)));
    echo.append(forms[pick % forms.size()]).append(after.substr(0, kEchoContext));
    check_no_form(registry.Mask(echo), forms);
}

}  // namespace fuzz
