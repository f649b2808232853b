// links: core platform
// Strings of about 0.5 MB, full of escapes or plain, through two readers of
// an escaped JSON string: the model's string decoder and the JMESPath
// lexer's quoted identifier (a compiled expression that is one). Only calls
// that every commit since the readers shared one decoder offers, so that
// bench/escaped_strings/run.py can run it beside an earlier commit's build.
#include <benchmark/benchmark.h>

#include <string>

#include "core/model/value_codec.hpp"
#include "platform/jmespath/jmespath.hpp"

namespace {

constexpr std::size_t kSize = 512 * 1024;

// `piece` (a JSON string's content) repeated to about kSize bytes.
std::string Repeated(const char* piece) {
    std::string content;
    while (content.size() < kSize) content += piece;
    return content;
}

const char kShortEscapes[] = R"(\n\/\"\\\t)";
const char kMixed[] = R"(\u00e9\n\ud83d\ude00\/\"\u20AC ab)";
const char kUnits[] = R"(\u00e9\u20AC\u0041)";
const char kPairs[] = R"(\ud83d\ude00\uD83D\uDE01)";
const char kPlainUtf8[] = "plain text, caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 ";
const char kPlainAscii[] = "plain ascii text without a single escape ";

void BM_ModelDecoder(benchmark::State& state, const char* piece) {
    const std::string raw = "\"" + Repeated(piece) + "\"";
    std::string out;
    for (auto _ : state) {
        if (auto err = core::detail::DecodeString(raw, out)) state.SkipWithError(err->message().c_str());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}

void BM_LexerQuotedIdentifier(benchmark::State& state, const char* piece) {
    const std::string expression = "\"" + Repeated(piece) + "\"";
    for (auto _ : state) {
        auto compiled = platform::jmespath::Expression::compile(expression);
        if (!compiled.ok()) state.SkipWithError("the expression does not compile");
        benchmark::DoNotOptimize(compiled);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * expression.size()));
}

#define STRING_ROWS(reader)                                                                  \
    BENCHMARK_CAPTURE(reader, ShortEscapes, kShortEscapes)->Unit(benchmark::kMillisecond);   \
    BENCHMARK_CAPTURE(reader, Mixed, kMixed)->Unit(benchmark::kMillisecond);                 \
    BENCHMARK_CAPTURE(reader, Units, kUnits)->Unit(benchmark::kMillisecond);                 \
    BENCHMARK_CAPTURE(reader, Pairs, kPairs)->Unit(benchmark::kMillisecond);                 \
    BENCHMARK_CAPTURE(reader, PlainUtf8, kPlainUtf8)->Unit(benchmark::kMillisecond);         \
    BENCHMARK_CAPTURE(reader, PlainAscii, kPlainAscii)->Unit(benchmark::kMillisecond)

STRING_ROWS(BM_ModelDecoder);
STRING_ROWS(BM_LexerQuotedIdentifier);

}  // namespace

BENCHMARK_MAIN();
