/*
 * Reads the proxy settings from the environment and turns the first one that applies into a
 * normalised URL, a fault if it has one, and a verdict on whether the exemption list may bypass
 * it. The URL is normalised before it is checked, so the fault describes the form that is kept. A
 * fault does not stop the choice: the proxy is still returned, and the caller has to look at the
 * fault.
 */
#include "proxy_choice.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/http/headers.hpp"
#include "platform/secrets/registry.hpp"
#include "platform/text/format.hpp"
#include "platform/url/loopback.hpp"

namespace platform::http::detail {

namespace {

// An unset variable and an empty one look the same to callers.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Upper case first, then lower case.
std::string EnvAny(const char* upper, const char* lower) {
    // An upper case variable that is set but empty still lets the lower case one count.
    std::string v = Env(upper);
    return v.empty() ? Env(lower) : v;
}

// As libcurl reads a proxy setting: a scheme followed by at least one slash.
bool HasScheme(std::string_view value) {
    // "proxy:3128" has no ":/" and so no scheme, although it has a colon.
    const auto end = value.find(":/");
    if (end == std::string_view::npos || end == 0 || !std::isalpha(static_cast<unsigned char>(value[0])))
        return false;
    // Rules out text that merely contains ":/" later on: in "me@host:/x" the '@' fails the test.
    return std::all_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(end), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// Whether a part of a URL percent-decodes as libcurl decodes it, which
// refuses a control character; a part that is not there does.
bool DecodesCleanly(CURLU* u, CURLUPart part, CURLUcode absent) {
    // Stays null when libcurl returns no string, which curl_free accepts.
    char* decoded = nullptr;
    const CURLUcode rc = curl_url_get(u, part, &decoded, CURLU_URLDECODE);
    curl_free(decoded);
    return rc == CURLUE_OK || rc == absent;
}

}  // namespace

std::string ChosenProxy::Name() const {
    return "the proxy " + text::Quote(url::MaskProxyPassword(url)) + " (" + variable + ")";
}

bool ChosenProxy::OverTls() const {
    // The scheme keeps the case it was typed in, hence the comparison without case. The colon is
    // part of the match so that a longer scheme starting with "https" does not pass.
    return url.size() > 6 && EqualsIgnoreCase(std::string_view(url).substr(0, 6), "https:");
}

std::string ProxyUrl(const std::string& value) {
    if (!HasScheme(value)) return "http://" + value;
    // HasScheme lets no colon stand before the ":/", so the first colon is the one that ends the
    // scheme.
    const auto colon = value.find(':');
    // In "http:/proxy:3128" the colon is at 4 and the first other character at 6, so the count is
    // 6 - 5 = 1. If only slashes follow, npos makes the count huge and the value is returned
    // unchanged.
    const auto slashes = value.find_first_not_of('/', colon + 1) - (colon + 1);
    if (slashes != 1 && slashes != 3) return value;
    return value.substr(0, colon + 1) + "//" + value.substr(colon + 1 + slashes);
}

// Every branch after the handle is made falls through to the cleanup at the end, so a new check
// should set `fault` rather than return.
std::string ProxyFault(const std::string& proxy_url) {
    CURLU* u = curl_url();
    if (!u) return "out of memory";
    std::string fault;
    char* scheme = nullptr;
    // The flag lets libcurl parse schemes it does not support itself, leaving the decision to the
    // list below.
    if (auto rc = curl_url_set(u, CURLUPART_URL, proxy_url.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK) {
        fault = curl_url_strerror(rc);
    } else if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) {
        fault = "no scheme";
    } else {
        std::string name = scheme;
        // The list is lower case and compared exactly.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        static constexpr std::array<std::string_view, 7> kSchemes = {"http",   "https",  "socks",  "socks4",
                                                                     "socks4a", "socks5", "socks5h"};
        if (std::find(kSchemes.begin(), kSchemes.end(), name) == kSchemes.end())
            fault = "unsupported proxy scheme " + text::Quote(name);
        else if (name == "https" && !(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_HTTPS_PROXY))
            fault = "this build of libcurl cannot reach an https proxy";
        else if (!DecodesCleanly(u, CURLUPART_USER, CURLUE_NO_USER) ||
                 !DecodesCleanly(u, CURLUPART_PASSWORD, CURLUE_NO_PASSWORD))
            // libcurl drops such a proxy and sends the request direct.
            fault = "the user name or password decodes to a control character";
    }
    curl_free(scheme);
    curl_url_cleanup(u);
    return fault;
}

bool MayGoDirect(std::string_view host, std::string_view no_proxy) {
    if (no_proxy.empty()) return false;
    const bool plain_name = !host.empty() && !std::isdigit(static_cast<unsigned char>(host.front())) &&
                            std::all_of(host.begin(), host.end(), [](char c) {
                                return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
                            });
    if (!plain_name) return true;
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    for (std::size_t start = 0; start < no_proxy.size();) {
        // Without the min, the last entry would end at npos; with it, `start` moves past the end
        // and the loop stops.
        auto end = std::min(no_proxy.find_first_of(", \t", start), no_proxy.size());
        std::string_view entry = no_proxy.substr(start, end - start);
        start = end + 1;
        while (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
        while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
        if (entry == "*" || (!entry.empty() && entry.size() <= host.size() &&
                             EqualsIgnoreCase(host.substr(host.size() - entry.size()), entry)))
            return true;
    }
    return false;
}

std::optional<ChosenProxy> ChooseProxy(const url::URL& target) {
    // Comes before the environment is read, so no setting can send a loopback host to a proxy.
    if (url::IsLoopbackHost(target.Hostname())) return std::nullopt;
    std::vector<const char*> names;
    if (target.scheme == "https") {
        names = {"HTTPS_PROXY", "https_proxy"};
    } else if (Env("REQUEST_METHOD").empty()) {
        names = {"HTTP_PROXY", "http_proxy"};
    } else {
        // Under CGI, HTTP_PROXY can come from a request header.
        names = {"http_proxy"};
    }
    // Tried last, so these count only when the scheme's own variables are empty.
    names.insert(names.end(), {"ALL_PROXY", "all_proxy"});
    for (const char* name : names) {
        std::string value = Env(name);
        if (value.empty()) continue;
        // Takes the raw value before a URL or a fault is made from it.
        secrets::RegisterProxyPassword(value);
        ChosenProxy proxy;
        proxy.variable = name;
        proxy.url = ProxyUrl(value);
        proxy.fault = ProxyFault(proxy.url);
        proxy.no_proxy = EnvAny("NO_PROXY", "no_proxy");
        proxy.may_go_direct = MayGoDirect(target.Hostname(), proxy.no_proxy);
        return proxy;
    }
    return std::nullopt;
}

}  // namespace platform::http::detail
