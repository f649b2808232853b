// The registry's reading of URLs and proxy settings, by value: a password
// registered from a URL as it was written (with or without the "//" before
// its authority) is masked wherever that URL stands, unless a '/' in it
// ends the authority early; a proxy setting's, whatever it holds, in every
// form of registry_property.hpp. The url target's inputs, kept short: the
// forms cost several masks an input, which would slow the url target's
// exploration of the parser to a fraction.
//
// Input: user name, password and the rest of the URL, NUL-separated.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "registry_property.hpp"

namespace {

// Longer inputs are passed over: they would find nothing a shorter one does not.
constexpr std::size_t kLongest = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kLongest) return 0;
    const auto parts = fuzz::url_parts(fuzz::bytes(data, size));
    if (!parts) return 0;
    const auto& [user, secret, rest] = *parts;
    const std::string userinfo = user + ":" + secret + "@" + rest;

    if (secret.find('/') == std::string::npos) {
        platform::secrets::Registry registry;
        for (const char* slashes : {"//", "", "/", "///"}) {
            const std::string written = "http:" + std::string(slashes) + userinfo;
            registry.RegisterUrlPassword(written);
            fuzz::check_no_form(registry.Mask("GET " + written + " failed"), {secret});
        }
    }
    platform::secrets::Registry proxies;
    const std::string setting = "http://" + user + ":" + secret + "@" + fuzz::without(rest, "@");
    proxies.RegisterProxyPassword(setting);
    fuzz::check_no_form(proxies.Mask("the proxy \"" + setting + "\" failed"), fuzz::secret_forms(secret, user));
    return 0;
}
