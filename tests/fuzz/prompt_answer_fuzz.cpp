// Typed answers to a prompt, fed as input bytes: the first byte picks the
// destination, the rest is what the user typed; one answer, no retry. A
// refused answer leaves the destination as it was; an accepted number has
// at most one sign and its digits come from the answer.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "kit/ostrel/terminal/prompt.hpp"
#include "kit/ostrel/terminal/streams.hpp"

namespace {

using namespace kit::terminal;

// Asks one question over in-memory streams and hands back Resolve's result; the caller then
// compares dest with the value it put there. An empty choices list selects the plain prompt. The
// streams are declared before p, so they outlive it.
template <class T>
platform::Result<void> ask(std::string_view answer, T* dest, std::vector<std::string> choices = {}) {
    StringReader in{std::string(answer)};
    StringWriter out;
    PromptOptions options;
    options.NoLoop = true;
    auto p = choices.empty() ? NewPrompt("Q", options) : NewChoicesPrompt("Q", std::move(choices), options);
    p->SetReader(in);
    p->SetWriter(out);
    return p->Resolve(dest);
}

// Counts over the whole line, not just its front: "-4-2" gives 2.
std::size_t signs(std::string_view line) {
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) { return c == '+' || c == '-'; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no selector, and size - 1 would wrap around.
    if (size == 0) return 0;
    const std::string_view answer = fuzz::bytes(data + 1, size - 1);
    // With no newline, find gives npos and substr keeps the whole answer.
    const std::string_view line = answer.substr(0, answer.find('\n'));
    switch (data[0] % 6) {
        case 0: {
            std::int64_t v = 42;
            const auto r = ask(answer, &v);
            if (!r.ok()) FUZZ_CHECK(v == 42, "a refused answer changed the value");
            // 42 is also what an untouched destination holds, so only another number proves that
            // something was stored.
            if (v != 42) {
                FUZZ_CHECK(signs(line) <= 1, std::string(line));
                // For -17 the digits are "17", which must occur in the line; "-0017" passes too.
                // Stripping the sign from the text avoids negating the smallest int64, which would
                // overflow.
                std::string digits = std::to_string(v);
                if (digits[0] == '-') digits.erase(0, 1);
                FUZZ_CHECK(line.find(digits) != std::string_view::npos, std::string(line));
            }
            break;
        }
        case 1: {
            std::int8_t v = 42;
            if (!ask(answer, &v).ok()) FUZZ_CHECK(v == 42, "a refused answer changed the value");
            if (v != 42) FUZZ_CHECK(signs(line) <= 1, std::string(line));
            break;
        }
        case 2: {
            std::uint64_t v = 42;
            if (!ask(answer, &v).ok()) FUZZ_CHECK(v == 42, "a refused answer changed the value");
            // No sign at all is allowed here, so "-1" must not end up as a wrapped
            // 18446744073709551615.
            if (v != 42) FUZZ_CHECK(signs(line) == 0, std::string(line));
            break;
        }
        case 3: {
            // 4.5 is exact in binary, so comparing with == is sound. Signs are not counted: a text
            // like "-1e-5" has two.
            double v = 4.5;
            if (!ask(answer, &v).ok()) FUZZ_CHECK(v == 4.5, "a refused answer changed the value");
            break;
        }
        case 4: {
            bool v = true;
            if (!ask(answer, &v).ok()) FUZZ_CHECK(v, "a refused answer changed the value");
            break;
        }
        default: {
            // Starting from one of the choices lets the membership check below hold for refused
            // answers too.
            std::string v = "green";
            const auto r = ask(answer, &v, {"red", "green", "blue"});
            if (!r.ok()) FUZZ_CHECK(v == "green", "a refused choice changed the value");
            FUZZ_CHECK(v == "red" || v == "green" || v == "blue", v);
            if (v != "green") FUZZ_CHECK(signs(line) <= 1, std::string(line));
            break;
        }
    }
    return 0;
}
