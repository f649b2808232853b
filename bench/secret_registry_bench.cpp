// The time a registry of secrets takes to mask one logged line, with one
// value held and with 10,000 (a server with one client per tenant): the
// second should stay within 10 times the first. Lines of a trace: a dump's
// header lines, a JSON answer with escapes, a form body.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "platform/secrets/registry.hpp"

namespace {

std::string RandomToken(std::mt19937& random, std::size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string token;
    for (std::size_t i = 0; i < length; ++i) token += kAlphabet[random() % 64];
    return token;
}

const std::vector<std::string>& Lines() {
    static const std::vector<std::string> lines = {
        "2026/12/18 04:50:00 [Debug] Request:\r\nGET /_api/v2/user/capacity/throughput HTTP/1.1\r\n"
        "Host: 127.0.0.1:5984\r\nUser-Agent: vandrel-go-sdk/0.0.3 (lang=go; arch=amd64; os=linux)\r\n"
        "Accept: application/json\r\nAuthorization: [redacted]\r\n\r\n",
        R"({"current":{"throughput":{"blocks":1,"query":5,"read":100,"write":50}},"note":"caf\u00e9 \/ )"
        R"(a\u003Cb\u003Ec\u0026d-1234","url":"https:\/\/h\/db?x=1%20y&amp;z=2"})",
        "grant_type=urn%3Aibm%3Aparams%3Aoauth%3Agrant-type%3Aapikey&apikey=%5Bredacted%5D&response_type=cloud_iam",
    };
    return lines;
}

void MaskLines(benchmark::State& state) {
    const auto values = static_cast<std::size_t>(state.range(0));
    std::mt19937 random(79);
    platform::secrets::Registry registry;
    for (std::size_t i = 0; i < values; ++i) registry.Register(RandomToken(random, 40));
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& line : Lines()) {
            auto masked = registry.MaskIfHeld(line);
            benchmark::DoNotOptimize(masked);
            bytes += line.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(MaskLines)->Arg(1)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
