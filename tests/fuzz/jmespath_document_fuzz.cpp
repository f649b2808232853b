// JMESPath: fixed expressions (the plug-in's default queries and one of
// every construct) applied to any JSON document. Failures must be the
// library's own errors.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/jmespath/jmespath.hpp"
#include "platform/json/parse.hpp"
#include "platform/json/writer.hpp"

namespace {

namespace jp = platform::jmespath;

// Compiles the list on the first call and keeps it for the life of the process, so later inputs
// pay only for the searches. The first call comes after an input has parsed as JSON, so a text
// that does not compile aborts there and not at start-up.
const std::vector<jp::Expression>& Expressions() {
    static const std::vector<jp::Expression> compiled = [] {
        // Backticks hold JSON literals (`1` is a number) and single quotes hold raw strings. No
        // document suits them all: keys(@) needs an object, sum(@) an array of numbers.
        const char* const texts[] = {
            "current.throughput",
            "target.throughput",
            "throughput",
            "types",
            "@",
            "*",
            "*.*",
            "[*]",
            "[]",
            "[][]",
            "[0]",
            "[-1]",
            "[::-1]",
            "[1:10:2]",
            "a.b.c",
            "a[*].b",
            "a[?b > `1`]",
            "[?@ == `null`]",
            "[?contains(@, 'x')]",
            "{a: a, b: b}",
            "[a, b]",
            "a || b && c",
            "!a",
            "a | [0]",
            "length(@)",
            "keys(@)",
            "values(@)",
            "sort(@)",
            "sort_by(@, &a)",
            "max_by(@, &a)",
            "min_by(@, &b)",
            "sum(@)",
            "avg(@)",
            "max(@)",
            "min(@)",
            "abs(@)",
            "ceil(@)",
            "floor(@)",
            "reverse(@)",
            "to_string(@)",
            "to_number(@)",
            "to_array(@)",
            "type(@)",
            "not_null(a, b, @)",
            "join(',', @)",
            "merge(@, `{}`)",
            "starts_with(@, 'a')",
            "ends_with(@, 'a')",
            "map(&a, @)",
            "*.throughput.blocks",
            "current.throughput.blocks",
            "{current: current.throughput.blocks, target: target.throughput.blocks}",
        };
        std::vector<jp::Expression> out;
        for (const char* text : texts) {
            auto e = jp::Expression::compile(text);
            FUZZ_CHECK(e.ok(), text);
            // Moving out of the result relies on the check above, which aborts unless it holds an
            // expression.
            out.push_back(std::move(*e));
        }
        return out;
    }();
    return compiled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto document = platform::json::parse(fuzz::bytes(data, size));
    // Text that is not JSON ends the run early, and its parse error goes unchecked here.
    if (!document) return 0;
    for (const auto& expression : Expressions()) {
        // For the input [3,1], sort(@) gives [1,3], while abs(@) fails with a type error, which is
        // an accepted outcome.
        auto result = expression.search(*document);
        if (!result) {
            FUZZ_CHECK(jp::as_error(result.error()) != nullptr, expression.text() + ": " + result.error()->message());
            // A refused expression has no value to write, and the remaining ones still run on the
            // same document.
            continue;
        }
        (void)platform::json::write_compact(*result);
    }
    return 0;
}
