#pragma once
// An answer's head as libcurl hands it over, line by line, read by our own
// rules rather than libcurl's: each head starts with its status line,
// whatever libcurl made of it; a new answer (after a 1xx) replaces the last;
// and the final answer's Content-Length must frame its body as every reader
// on the way would.

#include <optional>
#include <string>
#include <string_view>

#include "platform/http/headers.hpp"

namespace platform::http::detail {

class AnswerHead {
public:
    // One line of a head, its line end taken off. Why the answer is
    // malformed, as the failure's detail; nothing when the line reads.
    std::optional<std::string> Take(std::string_view line);

    // The body has begun: the head that came is the answer's.
    void BodyBegan() { final_ = true; }

    int status() const { return status_; }  // 0 until a status line read
    const std::string& reason() const { return reason_; }
    const std::string& protocol() const { return protocol_; }
    const Headers& headers() const { return headers_; }
    // Whether the final answer's head has ended.
    bool final() const { return final_; }
    // Whether the next line is a status line.
    bool expecting_status() const { return expect_status_; }

private:
    int status_ = 0;
    std::string reason_;
    std::string protocol_;
    Headers headers_;
    bool final_ = false;
    bool expect_status_ = true;
};

}  // namespace platform::http::detail
