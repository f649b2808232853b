// Secret names: the headers Authorization, Proxy-Authorization, Cookie and
// Set-Cookie (any letter case); the JSON members "password" and "api_key",
// and a member named like a secret header (the header map of a replication
// document); the form fields password, apikey and api_key (any letter case).
#include <algorithm>
#include <array>
#include <cctype>

#include "secrets/rules.hpp"

namespace platform::secrets::detail {

bool IEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsSecretHeader(std::string_view name) {
    static constexpr std::array<std::string_view, 4> kNames = {"Authorization", "Proxy-Authorization", "Cookie",
                                                               "Set-Cookie"};
    return std::any_of(kNames.begin(), kNames.end(), [&](std::string_view n) { return IEquals(n, name); });
}

bool IsSecretJsonKey(std::string_view key) {
    return key == "password" || key == "api_key" || IsSecretHeader(key);
}

bool IsSecretFormField(std::string_view name) {
    return IEquals(name, "password") || IEquals(name, "apikey") || IEquals(name, "api_key");
}

}  // namespace platform::secrets::detail
