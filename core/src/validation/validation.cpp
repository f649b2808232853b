/*
 * Builds the errors for a nil parameter and for failed rules, the latter with one line per failure
 * in the order given.
 */
#include "core/validation.hpp"

namespace core::detail {

platform::ErrorPtr CannotBeNil(std::string_view parameterName) {
    return platform::make_error(std::string(parameterName) + " cannot be nil");
}

platform::ErrorPtr ValidationFailed(std::string_view parameterName,
                                    const std::vector<RuleFailure>& failures) {
    std::string text(parameterName);
    text += " failed validation:\n";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        // Separating before each later entry leaves no trailing newline after the last one.
        if (i > 0) text += '\n';
        const auto& f = failures[i];
        text += "Key: '" + f.path + "' Error:Field validation for '" + f.field + "' failed on the '" +
                std::string(f.tag) + "' tag";
    }
    return platform::make_error(std::move(text));
}

}  // namespace core::detail
