/*
 * Collects the parts of a multipart form in memory and joins them into one body at the end. A part
 * has to be started before data is written, since writes go to the newest part. Closing may
 * replace the boundary, so the content type must be read after it to match the body.
 */
#include "platform/http/multipart.hpp"

#include <random>

namespace platform::http {

namespace {
// Thirty bytes give 60 hex digits, within the 70 characters MIME allows a boundary. Each thread
// seeds its own generator once, so no lock is needed.
std::string RandomBoundary() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(60);
    for (int i = 0; i < 30; ++i) {
        auto byte = static_cast<unsigned>(rng() & 0xff);
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}
}  // namespace

std::string EscapeQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Puts a backslash before each quote or backslash, so that a"b cannot end the quoted
        // parameter early.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

MultipartWriter::MultipartWriter() : boundary_(RandomBoundary()) {}

void MultipartWriter::CreatePart(Headers headers) { parts_.push_back({std::move(headers), {}}); }

// Writes only the part's headers; an empty file name or content type leaves out its parameter or
// header.
void MultipartWriter::CreateFormFile(std::string_view field, std::string_view file_name,
                                     std::string_view content_type) {
    Headers h;
    std::string disposition = "form-data; name=\"" + EscapeQuotes(field) + "\"";
    if (!file_name.empty()) disposition += "; filename=\"" + EscapeQuotes(file_name) + "\"";
    h.Add("Content-Disposition", std::move(disposition));
    if (!content_type.empty()) h.Add("Content-Type", std::string(content_type));
    CreatePart(std::move(h));
}

void MultipartWriter::WriteField(std::string_view field, std::string_view value) {
    CreateFormFile(field, {}, {});
    // The call above has just pushed a part, so back() is that one.
    parts_.back().content.assign(value);
}

Result<void> MultipartWriter::Write(std::string_view data) {
    if (parts_.empty()) return make_error("multipart: no part started");
    parts_.back().content.append(data);
    return {};
}

Result<void> MultipartWriter::WriteFrom(BodyStream& stream) {
    if (parts_.empty()) return make_error("multipart: no part started");
    // The stream is read in full first, so a failed read leaves the part's content as it was.
    auto all = GuardedReadAll(stream);
    if (!all) return all.error();
    parts_.back().content += *all;
    return {};
}

std::string MultipartWriter::Close() {
    // A boundary found inside a part would split it there, so a new one is drawn until none of the
    // contents or header values holds it.
    auto occurs = [this] {
        for (const auto& p : parts_) {
            if (p.content.find(boundary_) != std::string::npos) return true;
            for (const auto& h : p.headers)
                if (h.value.find(boundary_) != std::string::npos) return true;
        }
        return false;
    };
    while (occurs()) boundary_ = RandomBoundary();

    std::string body;
    bool first = true;
    for (const auto& p : parts_) {
        // The line break before a delimiter belongs to the delimiter, not to the content before
        // it; the first has none.
        body += first ? "--" : "\r\n--";
        first = false;
        body += boundary_ + "\r\n";
        for (const auto& h : p.headers) body += h.name + ": " + h.value + "\r\n";
        // The blank line ends the headers and is needed even when a part has none.
        body += "\r\n";
        body += p.content;
    }
    // With no parts the body is the closing delimiter alone.
    body += parts_.empty() ? "--" : "\r\n--";
    body += boundary_ + "--\r\n";
    return body;
}

std::string MultipartWriter::FormDataContentType() const {
    return "multipart/form-data; boundary=" + boundary_;
}

}  // namespace platform::http
