// The proxy choice over any environment: a proxy setting, NO_PROXY and the
// request's host as they may come, with a password placed in the setting's
// user information.
//
// Property: nothing crashes; neither the setting's name nor its fault quotes
// any piece of the password; the choice is nothing only for a loopback host,
// its URL is the setting as ProxyUrl reads it, its NO_PROXY the one set; an
// empty NO_PROXY sends nothing past the proxy.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "platform/url/loopback.hpp"
#include "platform/url/url.hpp"
#include "http/proxy_choice.hpp"

using fuzz::kPasswordMarker;

// Input: the setting's scheme part, user, password, the rest of the setting,
// NO_PROXY and the host, NUL-separated.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::http::detail::ChooseProxy;
    using platform::http::detail::MayGoDirect;
    using platform::http::detail::ProxyUrl;
    std::string_view input = fuzz::bytes(data, size);
    const std::string_view scheme = fuzz::next_part(input);
    // A user holds none of these, by the masks' rule.
    const std::string user = fuzz::without(fuzz::next_part(input), ":/?#@");
    const std::string_view password = fuzz::next_part(input);
    const std::string_view rest = fuzz::next_part(input);
    const std::string no_proxy(fuzz::next_part(input));
    const std::string host = fuzz::without(input, "/?#@:[]\\");
    const std::string all = std::string(scheme) + user + std::string(password) + std::string(rest) + no_proxy + host;
    if (all.find(kPasswordMarker) != std::string::npos || all.find('\0') != std::string::npos) return 0;

    // The setting's words: its URL as libcurl reads it, why it does not read
    // and the name that failures give it, none with a piece of the password.
    const std::string secret = std::string(kPasswordMarker) + std::string(password) + std::string(kPasswordMarker);
    // The password runs to the setting's last '@': the rest holds none.
    const std::string setting = std::string(scheme) + user + ":" + secret + "@" + fuzz::without(rest, "@");
    platform::http::detail::ChosenProxy named;
    named.variable = "HTTPS_PROXY";
    named.url = ProxyUrl(setting);
    named.fault = platform::http::detail::ProxyFault(named.url);
    const std::string name = named.Name();
    FUZZ_CHECK(name.find(kPasswordMarker) == std::string::npos, name);
    FUZZ_CHECK(named.fault.find(kPasswordMarker) == std::string::npos, named.fault);

    // The choice from the environment, with a user, password and scheme of a
    // few: the choice registers the password with the process's secrets,
    // which never forget one.
    static constexpr std::string_view kSchemes[] = {"",        "http://",  "https://", "socks5h://", "HTTP://",
                                                    "http:/",  "http:///", "socks5h:/", "ftp://",    "http:////"};
    const std::string fixed = std::string(kSchemes[scheme.size() % std::size(kSchemes)]) + "pu:" +
                              std::string(kPasswordMarker) + "@" + fuzz::without(rest, "@");
    ::setenv("HTTPS_PROXY", fixed.c_str(), 1);
    ::setenv("NO_PROXY", no_proxy.c_str(), 1);
    ::unsetenv("no_proxy");
    auto target = platform::url::Parse("https://" + host + "/");
    if (target.ok()) {
        const auto chosen = ChooseProxy(*target);
        const bool loopback = platform::url::IsLoopbackHost(target->Hostname());
        FUZZ_CHECK(chosen.has_value() == !loopback, fixed);
        if (chosen) {
            FUZZ_CHECK(chosen->url == ProxyUrl(fixed), chosen->url);
            FUZZ_CHECK(chosen->variable == "HTTPS_PROXY", chosen->variable);
            FUZZ_CHECK(chosen->no_proxy == no_proxy, chosen->no_proxy);
            FUZZ_CHECK(chosen->Name().find(kPasswordMarker) == std::string::npos, chosen->Name());
        }
    }
    FUZZ_CHECK(!MayGoDirect(host, ""), host);
    (void)MayGoDirect(host, no_proxy);
    return 0;
}
