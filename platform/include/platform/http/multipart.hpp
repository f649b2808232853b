#pragma once
// multipart/form-data bodies. Parts are collected and written out on Close()
// with a random boundary that occurs in none of them.

#include <string>
#include <string_view>
#include <vector>

#include "platform/http/body.hpp"
#include "platform/http/headers.hpp"
#include "platform/result.hpp"

namespace platform::http {

class MultipartWriter {
public:
    MultipartWriter();

    // Starts a part with these headers (in this order); later Write calls
    // append to it.
    void CreatePart(Headers headers);
    // A part with Content-Disposition "form-data; name=\"<field>\"" and,
    // when `file_name` is not empty, "; filename=\"<file_name>\"", then a
    // Content-Type when `content_type` is not empty. Names are quote-escaped.
    void CreateFormFile(std::string_view field, std::string_view file_name,
                        std::string_view content_type);
    // A plain field part holding `value`.
    void WriteField(std::string_view field, std::string_view value);
    // Appends to the current part (an error when no part was started).
    Result<void> Write(std::string_view data);
    // Copies the stream to its end into the current part.
    Result<void> WriteFrom(BodyStream& stream);

    // Picks the final boundary and returns the whole body. Boundary() and
    // FormDataContentType() give the final values after it.
    std::string Close();
    const std::string& Boundary() const { return boundary_; }
    std::string FormDataContentType() const;

private:
    struct Part {
        Headers headers;
        std::string content;
    };
    std::vector<Part> parts_;
    std::string boundary_;
};

// Backslash and double quote each get a backslash in front.
std::string EscapeQuotes(std::string_view text);

}  // namespace platform::http
