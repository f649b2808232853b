#pragma once
// The registry's property, shared by the targets whose output the writers
// mask: once a value is registered, none of its forms (as it is,
// percent-encoded, JSON-escaped, "user:value" in base64) stands in the
// masked text outside the masks themselves (a mask's own bytes may complete
// a form across its edge; they hide nothing).

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/secrets/registry.hpp"
#include "platform/url/url.hpp"
#include "platform/url/values.hpp"

namespace fuzz {

// The forms of `value` as the writers' peers spell them, worked out here
// and not by the registry.
inline std::vector<std::string> secret_forms(std::string_view value, std::string_view user) {
    std::string quoted =
        nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return {std::string(value), platform::url::QueryEscape(value), platform::url::PathEscape(value),
            quoted.substr(1, quoted.size() - 2),
            platform::encoding::base64_encode(std::string(user) + ":" + std::string(value))};
}

// Whether `value` is one the registry takes (long enough, not inside the
// mask's text).
inline bool registrable(std::string_view value) {
    return value.size() >= platform::secrets::kMinimumSecretLength &&
           platform::url::kPasswordMask.find(value) == std::string_view::npos;
}

// Checks that `masked` holds none of the forms outside its masks.
inline void check_no_form(std::string_view masked, const std::vector<std::string>& forms) {
    const std::string_view mask = platform::url::kPasswordMask;
    for (std::size_t start = 0; start <= masked.size();) {
        const std::size_t at = masked.find(mask, start);
        const std::string_view piece = masked.substr(start, at == std::string_view::npos ? std::string_view::npos
                                                                                          : at - start);
        for (const auto& form : forms) FUZZ_CHECK(piece.find(form) == std::string_view::npos, form + "\n" +
                                                                                                  std::string(masked));
        if (at == std::string_view::npos) break;
        start = at + mask.size();
    }
}

}  // namespace fuzz
