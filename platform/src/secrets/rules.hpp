#pragma once
// The rules of the secrets room that find a secret by where it stands, one
// file each, and what they share; dump.cpp puts them together (masks.hpp).

#include <string>
#include <string_view>

namespace platform::secrets::detail {

// names.cpp: which names are secret, and the comparisons they need.
bool IEquals(std::string_view a, std::string_view b);
bool IsBlank(char c);
std::string_view TrimBlanks(std::string_view text);
int HexDigit(char c);
bool IsSecretHeader(std::string_view name);
bool IsSecretJsonKey(std::string_view key);
bool IsSecretFormField(std::string_view name);

// header_lines.cpp
std::string MaskHeaderLines(std::string_view text);
// json_text.cpp
std::string MaskJsonProperties(std::string_view text);
// json_values.cpp
std::string MaskJsonValues(std::string_view body);
// forms.cpp
std::string MaskFormFields(std::string_view text);
// multipart.cpp
std::string MaskMultipartFields(std::string_view text, std::string_view declared);
std::string DeclaredBoundary(std::string_view head);

}  // namespace platform::secrets::detail
