#pragma once
// Whether a host is this machine, decided by address: the one rule for what
// goes direct past a proxy and what may carry a credential over plain http.

#include <string_view>

namespace platform::url {

// `host` as a URL gives it, with or without the brackets of an IPv6
// address, without its port. True for "localhost" (any letter case), for an
// IPv4 address in 127.0.0.0/8 in any form libcurl reads (one to four parts,
// each decimal, octal "0177" or hex "0x7f": "127.1", "2130706433",
// "0x7f.1"), and for the IPv6 address ::1 or an IPv4-mapped one of
// 127.0.0.0/8, however written (a zone after "%" is left aside). No name but
// "localhost" counts, and none is ever looked up: "localhost." and
// "x.localhost" are names like any other.
bool IsLoopbackHost(std::string_view host);

}  // namespace platform::url
