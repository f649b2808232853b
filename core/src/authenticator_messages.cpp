/*
 * Keeps the wording of the configuration errors in one place, so that authenticators and services
 * report the same fault in the same words, and tests a value for braces or quotes left around it.
 */
#include "core/authenticator_messages.hpp"

#include <string>

namespace core {

platform::ErrorPtr RequiredPropertyError(std::string_view field) {
    return platform::make_error("The " + std::string(field) + " property is required but was not specified.");
}

platform::ErrorPtr InvalidPropertyError(std::string_view field) {
    return platform::make_error("The " + std::string(field) +
                                " property is invalid. Please remove any surrounding {, }, or \" characters.");
}

platform::ErrorPtr ExactlyOneOfError(std::string_view first, std::string_view second) {
    return platform::make_error("Exactly one of " + std::string(first) + " or " + std::string(second) +
                                " must be specified.");
}

platform::ErrorPtr NilPropertiesError() { return platform::make_error("The 'properties' map cannot be nil."); }

platform::ErrorPtr UnrecognizedAuthTypeError(std::string_view authType) {
    return platform::make_error("Unrecognized authentication type: " + std::string(authType));
}

// One such character at either end is enough: "{url}" and "url}" give true, while "a{b" and the
// empty text give false.
bool HasBadFirstOrLastChar(std::string_view text) {
    if (text.empty()) return false;
    return text.front() == '{' || text.front() == '"' || text.back() == '}' || text.back() == '"';
}

}  // namespace core
