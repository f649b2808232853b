/*
 * Builds answers for tests of the JSON reader's depth limit. DepthCases() lists the combinations,
 * NestedBody() turns one into text with the help of Nesting(), and JsonAnswer() wraps a body in an
 * HTTP head, compressed by Gzip() on request. The functions share no state.
 */
#include "support/answer_bodies.hpp"

#include <zlib.h>

#include "platform/json/nesting.hpp"

namespace test_support {

// For objects `depth` must be at least 1, as the innermost "{}" is a level itself. Depth 3 gives
// two openings, "{}" and two closings: {"a":{"a":{}}}.
std::string Nesting(std::size_t depth, Nest kind) {
    if (kind == Nest::Arrays) return std::string(depth, '[') + std::string(depth, ']');
    std::string text;
    text.reserve(depth * 6);
    for (std::size_t i = 1; i < depth; ++i) text += "{\"a\":";
    text += "{}";
    text.append(depth - 1, '}');
    return text;
}

std::string NestedBody(std::size_t depth, Nest kind, NestPlace place, const std::string& members) {
    if (place == NestPlace::Top) return Nesting(depth, kind);
    // The object that `members` opens is the first level, so only depth - 1 are left for "x".
    return members + "\"x\":" + Nesting(depth - 1, kind) + "}";
}

std::string Gzip(const std::string& plain) {
    z_stream z{};
    // Window bits of 15 plus 16 ask zlib for a gzip wrapper instead of its own.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case lets a single deflate call finish.
    std::string out(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string JsonAnswer(int status, const std::string& body, bool gzip) {
    const std::string sent = gzip ? Gzip(body) : body;
    std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Bad Request") +
                       "\r\nContent-Type: application/json\r\n";
    if (gzip) head += "Content-Encoding: gzip\r\n";
    // The length counts the bytes sent, after compression.
    head += "Content-Length: " + std::to_string(sent.size()) + "\r\nConnection: close\r\n\r\n";
    return head + sent;
}

std::vector<DepthCase> DepthCases() {
    constexpr std::size_t limit = platform::json::kMaxNestingDepth;
    std::vector<DepthCase> cases;
    // 4 depths, 2 kinds, 2 places and 2 codings make 32 cases.
    for (std::size_t depth : {limit, limit + 1, std::size_t{100000}, std::size_t{1000000}})
        for (Nest kind : {Nest::Arrays, Nest::Objects})
            for (NestPlace place : {NestPlace::Top, NestPlace::Member})
                for (bool gzip : {false, true}) cases.push_back({depth, kind, place, gzip});
    return cases;
}

std::string Describe(const DepthCase& c) {
    return std::to_string(c.depth) + (c.kind == Nest::Arrays ? " arrays" : " objects") +
           (c.place == NestPlace::Top ? " at the top" : " inside a member") + (c.gzip ? ", gzip" : ", plain");
}

}  // namespace test_support
