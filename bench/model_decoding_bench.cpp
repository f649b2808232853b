// links: dbclient core platform
// Decoding a 50 MB body of 100,000 nested account-style models, against a
// single nlohmann::json::parse of the same body. Targets: decoding costs at
// most 1.5 times that parse ("vs_parse" counter), and the peak memory, body
// included, stays under four times the body's size ("peak_per_body").

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "dbclient/vandrelv1/models/account.hpp"
#include "decode_vs_parse.hpp"

namespace {

using namespace dbclient::vandrelv1;

// An account-style page: every row nests the account models two and three
// levels deep, beside texts and a list.
struct AccountSnapshot {
    CORE_RECORD(bench, AccountSnapshot)
    std::optional<std::string> ID;
    std::optional<std::string> Name;
    std::optional<std::string> Description;
    std::shared_ptr<CapacityThroughputInformation> Capacity;
    std::shared_ptr<CurrentThroughputInformation> Current;
    std::shared_ptr<AuvexEvents> Events;
    std::shared_ptr<std::vector<std::string>> Tags;
    std::optional<bool> Active;

    // Ties each member to the key that Body() writes for it. The rows also carry an "unused"
    // object that has no entry here.
    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(ID, "id"),           CORE_FIELD(Name, "name"),
            CORE_FIELD(Description, "description"), CORE_FIELD(Capacity, "capacity"),
            CORE_FIELD(Current, "current"), CORE_FIELD(Events, "events"),
            CORE_FIELD(Tags, "tags"),       CORE_FIELD(Active, "active"),
        };
    }
};

struct AccountPage {
    CORE_RECORD(bench, AccountPage)
    std::optional<std::int64_t> Total;
    std::shared_ptr<std::vector<AccountSnapshot>> Rows;

    CORE_FIELDS {
        return std::tuple{CORE_FIELD(Total, "total"), CORE_FIELD(Rows, "rows")};
    }
};

// Sets the loop count in Body(), the "total" it writes and the row count that the decoding check
// expects.
constexpr int kRows = 100000;

// Makes one throughput object whose numbers vary with i but stay bounded. For i = 1 with blocks it
// gives blocks 2, query 5, read 100 and write 50; for i = 10001 the read value wraps from 1000100
// to 97.
std::string Throughput(int i, bool withBlocks) {
    std::string t = "{";
    if (withBlocks) t += "\"blocks\":" + std::to_string(i % 40 + 1) + ",";
    t += "\"query\":" + std::to_string(i * 5 % 100003) + ",\"read\":" + std::to_string(i * 100 % 1000003) +
         ",\"write\":" + std::to_string(i * 50 % 1000033) + "}";
    return t;
}

const std::string& Body() {
    static const std::string body = [] {
        std::string b = "{\"total\":" + std::to_string(kRows) + ",\"rows\":[";
        // Reserves 54,525,952 bytes up front, so appending does not reallocate and copy the text
        // while it fits.
        b.reserve(52u << 20);
        for (int i = 0; i < kRows; ++i) {
            if (i) b += ',';
            // Starting at 1000000000 keeps every id ten digits long.
            std::string id = std::to_string(1000000000 + i);
            // The doubled backslash puts a JSON escape, not the character itself, into the body,
            // so a reader has to unescape each name. The offsets i, i + 1 and i + 2 give the three
            // throughput objects of a row different numbers: row 0 has blocks 1, then blocks 2,
            // then no blocks and a read of 200.
            b += "{\"id\":\"acct-" + id + "\",\"name\":\"Instance \\u00e9 number " + id +
                 "\",\"description\":\"Provisioned throughput, zone " + std::to_string(i % 3) +
                 "; owner team " + id + " <ops&db>."
                 "\",\"capacity\":{\"current\":{\"throughput\":" + Throughput(i, true) +
                 "},\"target\":{\"throughput\":" + Throughput(i + 1, true) +
                 "}},\"current\":{\"throughput\":" + Throughput(i + 2, false) +
                 "},\"events\":{\"types\":[\"management\",\"data\"]},\"tags\":[\"eu-de\",\"standard\",\"team-" + id +
                 "\",\"billing-" + std::to_string(i % 97) + "\"],\"active\":" + (i % 2 ? "true" : "false") +
                 ",\"unused\":{\"history\":[1,2,3]}}";
        }
        b += "]}";
        return b;
    }();
    return body;
}

// Decodes in two steps, first the text into a property map, then the map into page. A failure in
// either aborts the process, so no time is reported for a broken decode.
std::shared_ptr<AccountPage> DecodeBody(const std::string& body) {
    auto map = core::PropertyMap::Parse(std::string_view(body));
    if (!map.ok()) std::abort();
    std::shared_ptr<AccountPage> page;
    if (core::UnmarshalModel(*map, "", page, &core::DecodeModel<AccountPage>)) std::abort();
    return page;
}

void BM_NlohmannParse(benchmark::State& state) { MeasureParse(state, Body()); }

void BM_DecodeIntoModels(benchmark::State& state) {
    // The check dereferences both page and Rows, so it relies on the body having its "rows" list.
    MeasureDecode(state, Body(), DecodeBody,
                  [](const std::shared_ptr<AccountPage>& page) { return page->Rows->size() == kRows; });
}

BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeIntoModels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
