#pragma once
// Answers cut off after their head, for the tests of what the client and
// the retry loop make of them: a status line of each kind the retry policy
// decides on, and the three ways a body is cut (a reset, a close, half a
// chunk). Header only.

#include <string>
#include <vector>

#include "support/keep_alive_server.hpp"

namespace test_support {

struct CutStatus {
    int code;
    std::string line;  // the status line
    bool retried;      // by the retry policy, with retries on
};

inline const std::vector<CutStatus> kCutStatuses = {
    {200, "HTTP/1.1 200 OK\r\n", false},
    {201, "HTTP/1.1 201 Created\r\n", false},
    {404, "HTTP/1.1 404 Not Found\r\n", false},
    {429, "HTTP/1.1 429 Too Many Requests\r\n", true},
    {500, "HTTP/1.1 500 Internal Server Error\r\n", true},
    {501, "HTTP/1.1 501 Not Implemented\r\n", false},
    {503, "HTTP/1.1 503 Service Unavailable\r\n", true},
};

struct BodyCut {
    const char* name;
    std::string rest;  // after the status line (and any header of a row's own)
    KeepAliveServer::Drop drop;
};

// The first bytes of a longer JSON body (`start`), framed by its length or
// in chunks, and then the connection dropped.
inline std::vector<BodyCut> BodyCuts(const std::string& start) {
    const std::string sized = "Content-Type: application/json\r\nContent-Length: 141\r\n\r\n" + start;
    return {
        {"reset", sized, KeepAliveServer::Drop::Reset},
        {"close", sized, KeepAliveServer::Drop::Close},
        {"half a chunk", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + start,
         KeepAliveServer::Drop::Close},
    };
}

}  // namespace test_support
