#pragma once
// What the debug dumps of the request road share: the head as the transport
// sends it, and a reading of the body that never changes what goes out.

#include <optional>
#include <string>

#include "platform/http/headers.hpp"
#include "platform/http/transport.hpp"
#include "platform/result.hpp"

namespace core::detail {

// Request line, Host and headers, through the blank line. The target of a
// URL without a host is the URL itself, its password masked.
std::string RequestHead(const platform::http::Request& request);

// Status line and headers, through the blank line.
std::string ResponseHead(const platform::http::Response& response);

struct BodyForDump {
    bool streamed = false;             // it cannot start again, so it was not read
    std::optional<std::string> bytes;  // read whole and put back: what it holds
    platform::ErrorPtr failure;        // the dump's own failure; the request goes on
    platform::ErrorPtr fatal;          // the body can no longer go out whole: the request fails with this
};

// Reads a rewindable body for a dump and puts it back. When it was read to
// its end but cannot start again, the bytes read go out in its place
// (request.body is replaced), once: starting them again fails as the
// stream's own rewind did. When it can be neither read to its end nor
// started again, nothing may go out (`fatal`). A stream that cannot start
// again is not read.
BodyForDump ReadBodyForDump(platform::http::Request& request);

}  // namespace core::detail
