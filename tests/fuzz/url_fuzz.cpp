// The URL parser, the loopback rule and the password masks over any bytes
// (the rule reads every host that a URL gives): a password placed in a URL's
// user information, with or without the "//" before it, never reaches the
// masked URL, the parse error's text or a free text that the free-text mask
// has passed over (where the password holds no white space or quote), except
// where the URL reads as one whose authority the password ends early (an
// unencoded '/', '?' or '#' in it): such a URL is masked by the parts it
// reads as. The error's reason quotes no piece of the URL. As a proxy
// setting, the password never reaches the masked text. The registry's
// reading of the same URLs, by value, is the registry_url target's.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "platform/url/loopback.hpp"
#include "platform/secrets/masks.hpp"
#include "platform/url/url.hpp"

using fuzz::kPasswordMarker;

// Input: user name, password and the rest of the URL, NUL-separated.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::url_parts(fuzz::bytes(data, size));
    if (!parts) return 0;
    const auto& [user, secret, rest] = *parts;
    const bool ends_early = secret.find_first_of("/?#") != std::string::npos;
    const std::string userinfo = user + ":" + secret + "@" + rest;
    const std::string url = "http://" + userinfo;
    // Masked whole, unless the URL reads with the password cut short.
    const bool masked_whole = !ends_early || !platform::url::Parse(url).ok();

    (void)platform::url::IsLoopbackHost(rest);
    // As a proxy setting, which has no path of its own, the password is
    // masked whole however the rest reads, with or without a scheme.
    for (const std::string& proxy : {url, userinfo}) {
        const std::string masked = platform::url::MaskProxyPassword(proxy);
        FUZZ_CHECK(masked.find(kPasswordMarker) == std::string::npos, proxy + "\n" + masked);
    }
    // Slashes that slipped are read as if they were there.
    for (const char* slashes : {"//", "", "/", "///"}) {
        const std::string written = "http:" + std::string(slashes) + userinfo;
        const std::string masked = platform::url::MaskPassword(written);
        if (masked_whole) FUZZ_CHECK(masked.find(kPasswordMarker) == std::string::npos, written + "\n" + masked);
        if (auto parsed = platform::url::Parse(written); parsed) {
            (void)platform::url::IsLoopbackHost(parsed->Hostname());
        } else {
            const std::string& text = parsed.error()->message();
            FUZZ_CHECK(text.find(kPasswordMarker) == std::string::npos, text);
            // Nor a piece of the URL too short to hold the marker.
            auto* error = dynamic_cast<const platform::url::ParseError*>(parsed.error().get());
            FUZZ_CHECK(error != nullptr && error->reason().find('"') == std::string::npos, text);
        }
    }

    // In free text a URL ends at white space or a quote, so only a password
    // and user name without them are masked whole.
    constexpr std::string_view kEnds = " \t\r\n\v\f\"'";
    if (secret.find_first_of(kEnds) == std::string::npos && user.find_first_of(kEnds) == std::string::npos) {
        const std::string in_text = url.substr(0, url.find_first_of(kEnds));
        if (!ends_early || !platform::url::Parse(in_text).ok()) {
            const std::string line = "GET " + url + " failed";
            const std::string masked = platform::secrets::MaskUrls(line);
            FUZZ_CHECK(masked.find(kPasswordMarker) == std::string::npos, line + "\n" + masked);
        }
    }
    return 0;
}
