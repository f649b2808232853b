// Generic values: the direct canonical form of a raw value (what decoded
// extras are kept as) must be what writing its decoded value gives, and
// must exist only where the value decodes; a decoded value always writes
// (its texts are UTF-8, faults read as U+FFFD).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/model/value_codec.hpp"
#include "fuzz_support.hpp"
#include "platform/json/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw = fuzz::bytes(data, size);
    std::string canonical;
    const bool direct = core::detail::AppendCanonical(raw, canonical);
    core::JsonValue value;
    auto err = core::detail::DecodeGeneric(raw, value);
    auto written = platform::json::write_compact(value);
    FUZZ_CHECK(err != nullptr || written.ok(), std::string(raw));
    if (!direct) {
        FUZZ_CHECK(canonical.empty(), std::string(raw));
        return 0;
    }
    FUZZ_CHECK(err == nullptr, std::string(raw) + "\n" + canonical);
    FUZZ_CHECK(written.ok() && *written == canonical, std::string(raw) + "\n" + canonical);
    return 0;
}
