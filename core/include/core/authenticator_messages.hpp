#pragma once
// The messages all authenticator kinds share, and the character rule of
// configured values. Fields are named as record fields ("Username"), not as
// property keys.

#include <string_view>

#include "platform/result.hpp"

namespace core {

// "The %s property is required but was not specified."
platform::ErrorPtr RequiredPropertyError(std::string_view field);
// "The %s property is invalid. Please remove any surrounding {, }, or \" characters."
platform::ErrorPtr InvalidPropertyError(std::string_view field);
// "Exactly one of %s or %s must be specified."
platform::ErrorPtr ExactlyOneOfError(std::string_view first, std::string_view second);
// "The 'properties' map cannot be nil."
platform::ErrorPtr NilPropertiesError();
// "Unrecognized authentication type: %s"
platform::ErrorPtr UnrecognizedAuthTypeError(std::string_view authType);

// True when the text begins with "{" or a double quote, or ends with "}" or
// a double quote; false for the empty text.
bool HasBadFirstOrLastChar(std::string_view text);

}  // namespace core
