#pragma once
// The proxy a request goes through, chosen from the environment as libcurl
// would read it, and set on the transfer explicitly so that libcurl's own
// partial reading of the environment plays no part: a loopback host never
// goes through one, and a setting that does not read is kept with its fault,
// to be told in words that quote none of it.

#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace platform::http::detail {

// The proxy chosen for a request and the variable it came from, kept so
// that the request's failures can name it.
struct ChosenProxy {
    std::string variable;
    std::string url;       // the value as libcurl reads it (ProxyUrl)
    std::string fault;     // why that does not read as a proxy URL; empty when it does
    std::string no_proxy;  // NO_PROXY (or no_proxy), which libcurl is given with it
    bool may_go_direct = false;  // NO_PROXY may exempt the request's host

    // The password masked: the value may hold it in any form.
    std::string Name() const;
    // Whether the connection goes to the proxy over TLS: its socket then
    // carries the proxy's records, the server's bytes inside them.
    bool OverTls() const;
};

// The proxy a request for `target` goes through, from the environment:
// HTTPS_PROXY for https, HTTP_PROXY for http (only http_proxy under CGI,
// where HTTP_PROXY can come from a request header), then ALL_PROXY; upper
// case first. Nothing for a loopback host, or when none is set.
std::optional<ChosenProxy> ChooseProxy(const url::URL& target);

// A proxy setting's URL as libcurl reads it: "http://" before a value that
// names no scheme, and one or three slashes after a scheme read as two
// ("http:/proxy:3128" is "http://proxy:3128"). More slashes stay, and do
// not read.
std::string ProxyUrl(const std::string& value);

// Why a proxy URL does not read as libcurl reads one, in words that quote
// none of it (libcurl's own quote the whole value, password and all); empty
// when it reads.
std::string ProxyFault(const std::string& proxy_url);

// Whether NO_PROXY may send a request for `host` past its proxy, as libcurl
// reads the list: true for any entry that ends the host, and for any host
// that is not a plain name (an address, matched by prefix), so that false
// means that the request surely goes to the proxy.
bool MayGoDirect(std::string_view host, std::string_view no_proxy);

}  // namespace platform::http::detail
