#include "platform/url/loopback.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

namespace platform::url {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLocalhost(std::string_view host) {
    constexpr std::string_view kName = "localhost";
    return host.size() == kName.size() && std::equal(host.begin(), host.end(), kName.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One part of a numeric IPv4 host, read as strtoul reads it with base 0:
// "0x" and hex digits, "0" and octal digits, else decimal; `text` is moved
// past it. Nothing when it starts with no digit or passes 32 bits.
std::optional<std::uint64_t> NumberPart(std::string_view& text) {
    if (text.empty() || !IsDigit(text.front())) return std::nullopt;
    unsigned base = 10;
    std::size_t i = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && HexValue(text[2]) >= 0) {
        base = 16;
        i = 2;
    } else if (text[0] == '0') {
        base = 8;
    }
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexValue(text[i]);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) break;
        value = value * base + static_cast<unsigned>(digit);
        if (value > 0xffffffffULL) return std::nullopt;
    }
    text.remove_prefix(i);
    return value;
}

// The address of a host that libcurl takes for IPv4, as it reads one: one
// to four parts split by ".", the last filling the bytes that are left.
std::optional<std::uint32_t> NumericIPv4(std::string_view text) {
    std::array<std::uint64_t, 4> parts{};
    std::size_t n = 0;
    for (;;) {
        auto part = NumberPart(text);
        if (!part) return std::nullopt;
        parts[n] = *part;
        if (text.empty()) break;
        if (text.front() != '.' || n == 3) return std::nullopt;
        text.remove_prefix(1);
        ++n;
    }
    // The largest value of the last part, by how many come before it.
    static constexpr std::array<std::uint64_t, 4> kLast = {0xffffffffULL, 0xffffffULL, 0xffffULL, 0xffULL};
    if (parts[n] > kLast[n]) return std::nullopt;
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (parts[i] > 0xff) return std::nullopt;
        address |= parts[i] << (24 - 8 * i);
    }
    return static_cast<std::uint32_t>(address | parts[n]);
}

bool IsLoopbackIPv6(std::string_view text) {
    // A zone names an interface, not another address.
    text = text.substr(0, text.find('%'));
    // The letters libcurl lets through to its reading of the address.
    if (text.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
    in6_addr address{};
    if (inet_pton(AF_INET6, std::string(text).c_str(), &address) != 1) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    static constexpr std::array<unsigned char, 16> kLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr std::array<unsigned char, 12> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(kLoopback.begin(), kLoopback.end(), bytes)) return true;
    return std::equal(kMapped.begin(), kMapped.end(), bytes) && bytes[12] == 127;
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return IsLoopbackIPv6(host.substr(1, host.size() - 2));
    if (host.find(':') != std::string_view::npos) return IsLoopbackIPv6(host);
    if (IsLocalhost(host)) return true;
    auto address = NumericIPv4(host);
    return address && (*address >> 24) == 127;
}

}  // namespace platform::url
