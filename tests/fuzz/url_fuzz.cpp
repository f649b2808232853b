// The URL parser, the loopback rule and the password masks over any bytes
// (the rule reads every host that a URL gives): a password placed in
// a URL's user information never reaches the parse error's text, whatever it
// and the rest of the URL hold, and the error's reason quotes no piece of the
// URL; nor does it reach a free text that the free-text mask has passed over,
// where the password holds no white space or quote.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "platform/url/loopback.hpp"
#include "platform/url/url.hpp"

namespace {

// Stands inside every password; the inputs never hold it elsewhere.
constexpr std::string_view kMarker = "SECRETzq7";

// The next NUL-separated part of `input`, removed from it.
std::string_view NextPart(std::string_view& input) {
    const auto nul = input.find('\0');
    const std::string_view part = input.substr(0, nul);
    input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    return part;
}

std::string Without(std::string_view text, std::string_view bytes) {
    std::string out;
    for (char c : text)
        if (bytes.find(c) == std::string_view::npos) out += c;
    return out;
}

}  // namespace

// Input: user name, password and the rest of the URL, NUL-separated.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::bytes(data, size);
    // A user name holds none of these, by the masks' rule.
    const std::string user = Without(NextPart(input), ":/?#@");
    const std::string_view password = NextPart(input);
    const std::string_view rest = input;
    if (std::string(user).append(password).append(rest).find(kMarker) != std::string::npos) return 0;

    // The marker at both ends and inside: a piece quoted from any part of
    // the password would hold one.
    const std::size_t middle = password.size() / 2;
    const std::string secret = std::string(kMarker) + std::string(password.substr(0, middle)) + std::string(kMarker) +
                               std::string(password.substr(middle)) + std::string(kMarker);
    const std::string url = "http://" + user + ":" + secret + "@" + std::string(rest);

    FUZZ_CHECK(platform::url::MaskPassword(url).find(kMarker) == std::string::npos, url);
    (void)platform::url::IsLoopbackHost(rest);
    if (auto parsed = platform::url::Parse(url); parsed) {
        (void)platform::url::IsLoopbackHost(parsed->Hostname());
    } else {
        const std::string& text = parsed.error()->message();
        FUZZ_CHECK(text.find(kMarker) == std::string::npos, text);
        // Nor a piece of the URL too short to hold the marker.
        auto* error = dynamic_cast<const platform::url::ParseError*>(parsed.error().get());
        FUZZ_CHECK(error != nullptr && error->reason().find('"') == std::string::npos, text);
    }

    // In free text a URL ends at white space or a quote, so only a password
    // and user name without them are masked whole.
    constexpr std::string_view kEnds = " \t\r\n\v\f\"'";
    if (secret.find_first_of(kEnds) == std::string::npos && user.find_first_of(kEnds) == std::string::npos) {
        const std::string masked = platform::url::MaskPasswords("GET " + url + " failed");
        FUZZ_CHECK(masked.find(kMarker) == std::string::npos, masked);
    }
    return 0;
}
