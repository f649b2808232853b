// JMESPath: any text compiled as an expression and applied to a fixed
// document. Every failure must be one of the library's own errors; a
// result must have a JSON form.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "platform/jmespath/jmespath.hpp"
#include "platform/json/writer.hpp"

namespace {

namespace jp = platform::jmespath;

// Every kind of value, nesting, duplicate-looking keys and odd numbers.
const nlohmann::json& Document() {
    static const nlohmann::json document = nlohmann::json::parse(R"({
        "current": {"throughput": {"blocks": 2, "query": 10, "read": 200, "write": 100}},
        "target": {"throughput": {"blocks": 3, "query": 15, "read": 300, "write": 150}},
        "types": ["management", "data", ""],
        "people": [
            {"name": "a", "age": 30, "tags": ["x", "y"], "ok": true},
            {"name": "b", "age": 25.5, "tags": [], "ok": false},
            {"name": "c", "age": null, "nested": {"deep": [[1, 2], [3, [4, 5]]]}},
            {"name": "\u00e9\u4e2d", "age": -1e300, "ok": null}
        ],
        "numbers": [0, -0.0, 1, -1, 9223372036854775807, -9223372036854775808,
                    18446744073709551615, 1.5e-300, 1e308, 0.1],
        "strings": ["", "abc", "a\u0000b", "\ud83d\ude00", "10", "true"],
        "empty": {}, "none": null, "yes": true, "no": false,
        "key with space": 1, "\"quoted\"": 2, "a.b": 3
    })");
    return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto compiled = jp::Expression::compile(fuzz::bytes(data, size));
    if (!compiled) {
        FUZZ_CHECK(jp::as_error(compiled.error()) != nullptr, compiled.error()->message());
        return 0;
    }
    auto result = compiled->search(Document());
    if (!result) {
        FUZZ_CHECK(jp::as_error(result.error()) != nullptr, result.error()->message());
        return 0;
    }
    (void)platform::json::write_compact(*result);
    return 0;
}
