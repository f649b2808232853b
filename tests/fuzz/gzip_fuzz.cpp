// The answer decompressor over any bytes: reading in pieces of any size
// gives what one whole read gives, and what it accepts compresses and reads
// back unchanged. The compressor round-trips any input.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "platform/http/body.hpp"

namespace {

using platform::http::MemoryBody;
using platform::http::NewGzipCompressionStream;
using platform::http::NewGzipDecompressionStream;

// Reads the whole stream in pieces of `piece` bytes; nothing on an error.
std::optional<std::string> ReadInPieces(platform::http::BodyStream& stream, std::size_t piece) {
    std::string out;
    std::string buffer(piece, '\0');
    for (;;) {
        auto n = stream.Read(buffer.data(), buffer.size());
        if (!n) return std::nullopt;
        if (*n == 0) return out;
        out.append(buffer, 0, *n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(fuzz::bytes(data, size));
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 97;

    auto whole = platform::http::ReadAll(*NewGzipDecompressionStream(MemoryBody(input)));
    auto pieces = NewGzipDecompressionStream(MemoryBody(input));
    auto inPieces = ReadInPieces(*pieces, piece);
    FUZZ_CHECK(whole.ok() == inPieces.has_value(), input);
    if (whole) {
        FUZZ_CHECK(*inPieces == *whole, input);
        auto again = platform::http::ReadAll(*NewGzipDecompressionStream(NewGzipCompressionStream(MemoryBody(*whole))));
        FUZZ_CHECK(again && *again == *whole, *whole);
    }

    auto roundTrip = NewGzipDecompressionStream(NewGzipCompressionStream(MemoryBody(input)));
    auto back = ReadInPieces(*roundTrip, piece);
    FUZZ_CHECK(back && *back == input, input);
    return 0;
}
