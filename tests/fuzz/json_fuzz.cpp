// The JSON reader (the whole text and its first value), the writer in both
// layouts, raw values and record decoding. Whatever the reader accepts must
// write, and read back as the same value; a record decoded from any text
// must encode, and decode again. The error of a text that does not read
// shows nothing of what its strings hold.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/json/parse.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"

namespace {

namespace json = platform::json;

struct Inner {
    std::string Name;
    std::optional<std::int8_t> Small;
    std::vector<std::uint16_t> Ports;
    static constexpr auto json_fields() {
        return std::tuple{json::field("name", &Inner::Name), json::field("small", &Inner::Small),
                          json::field("ports", &Inner::Ports)};
    }
};

// One field of every codec kind.
struct Sample {
    bool Flag = false;
    std::int32_t Count = 0;
    std::uint64_t Big = 0;
    double Ratio = 0;
    std::string Text;
    std::optional<std::vector<std::string>> Tags;
    std::map<std::string, std::int64_t> Limits;
    std::shared_ptr<Inner> Child;
    std::vector<Inner> Children;
    nlohmann::json Any;
    json::RawValue Raw;
    static constexpr auto json_fields() {
        return std::tuple{json::field("flag", &Sample::Flag),         json::field("count", &Sample::Count),
                          json::field("big", &Sample::Big),           json::field("ratio", &Sample::Ratio),
                          json::field("text", &Sample::Text),         json::field("tags", &Sample::Tags),
                          json::field("limits", &Sample::Limits),     json::field("child", &Sample::Child),
                          json::field("children", &Sample::Children), json::field("any", &Sample::Any),
                          json::field("raw", &Sample::Raw)};
    }
};

// Nesting depth of compact JSON text (brackets inside strings skipped).
std::size_t Depth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

void RoundTrip(const nlohmann::json& value) {
    auto compact = json::write_compact(value);
    if (!compact) return;  // a value without a JSON form (an overflowing number)
    auto again = json::parse(*compact);
    FUZZ_CHECK(again.ok(), *compact);
    FUZZ_CHECK(*again == value, *compact);

    // Indented text grows with the square of the depth (100 MB at the
    // nesting limit): the layout is checked on moderately deep values only.
    if (Depth(*compact) > 256) return;
    auto indented = json::write_indented(value, "  ");
    FUZZ_CHECK(indented.ok(), *compact);
    auto fromIndented = json::parse(*indented);
    FUZZ_CHECK(fromIndented.ok() && *fromIndented == value, *indented);
}

// `raw` takes exactly the texts that the reader reads; the document written
// reads back, and the raw value in it reads as the reader reads the text.
void Raw(std::string_view text, const nlohmann::json* parsed) {
    json::Writer w;
    w.raw(text);
    auto written = std::move(w).finish();
    FUZZ_CHECK(written.ok() == (parsed != nullptr), std::string(text));
    if (!written) return;
    auto again = json::parse(*written);
    FUZZ_CHECK(again.ok() && *again == *parsed, *written);

    // As a member, indented: where a stray byte or a lost space would show.
    if (Depth(*written) > 256) return;
    json::Writer member("  ");
    member.begin_object();
    member.key("k");
    member.raw(text);
    member.end_object();
    auto inside = std::move(member).finish();
    FUZZ_CHECK(inside.ok(), std::string(text));
    auto back = json::parse(*inside);
    FUZZ_CHECK(back.ok() && back->size() == 1 && (*back)["k"] == *parsed, *inside);
}

// The first value of a text is the whole text's value when that is one
// value; whatever the first value is, it nests within the limit.
void First(std::string_view text, const nlohmann::json* parsed) {
    auto first = json::parse_first(text);
    if (parsed) FUZZ_CHECK(first.ok() && *first == *parsed, std::string(text));
    if (!first) return;
    auto compact = json::write_compact(*first);
    if (!compact) return;  // a value without a JSON form (an overflowing number)
    FUZZ_CHECK(Depth(*compact) <= json::kMaxNestingDepth, *compact);
}

// What decodes must encode and decode again; from the second encoding on
// the text stays the same (the first may normalise, "-0" reads back as 0).
std::string Trip(std::string_view text) {
    Sample record;
    auto decoded = json::decode_record(text, record);
    FUZZ_CHECK(decoded.ok(), decoded.error()->message() + "\n" + std::string(text));
    auto encoded = json::encode_compact(record);
    FUZZ_CHECK(encoded.ok(), encoded.error()->message() + "\n" + std::string(text));
    (void)json::to_generic(record);
    return std::move(*encoded);
}

void Record(std::string_view text) {
    Sample first;
    if (!json::decode_record(text, first)) return;
    auto encoded = json::encode_compact(first);
    if (!encoded) return;  // a decoded value without a JSON form
    const std::string second = Trip(*encoded);
    const std::string third = Trip(second);
    FUZZ_CHECK(third == second, *encoded + "\n" + second + "\n" + third);
}

// `text` with `marker` at the start of every string that is not a member's
// name: where a token or password would stand.
std::string MarkValueStrings(std::string_view text, std::string_view marker) {
    std::vector<std::size_t> opens;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        const std::size_t open = i;
        for (++i; i < text.size() && text[i] != '"'; ++i)
            if (text[i] == '\\') ++i;
        std::size_t next = i + 1;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
            ++next;
        if (next >= text.size() || text[next] != ':') opens.push_back(open);
    }
    std::string out;
    std::size_t from = 0;
    for (std::size_t open : opens) {
        out.append(text.substr(from, open + 1 - from));
        out.append(marker);
        from = open + 1;
    }
    out.append(text.substr(from));
    return out;
}

// The reader's texts are its own fixed words, positions and code points:
// not three bytes of the marker in a row.
void ErrorsShowNoString(std::string_view text) {
    static constexpr std::string_view kMarker = "Qz9jX";
    const std::string marked = MarkValueStrings(text, kMarker);
    auto shows = [&](const platform::ErrorPtr& error) {
        return error->message().find(kMarker.substr(0, 3)) != std::string::npos;
    };
    if (auto whole = json::parse(marked); !whole) FUZZ_CHECK(!shows(whole.error()), whole.error()->message());
    if (auto first = json::parse_first(marked); !first) FUZZ_CHECK(!shows(first.error()), first.error()->message());
    Sample record;
    if (auto decoded = json::decode_record(marked, record); !decoded)
        FUZZ_CHECK(!shows(decoded.error()), decoded.error()->message());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytes(data, size);
    auto parsed = json::parse(text);
    if (parsed) RoundTrip(*parsed);
    Raw(text, parsed ? &*parsed : nullptr);
    First(text, parsed ? &*parsed : nullptr);
    Record(text);
    if (!parsed) ErrorsShowNoString(text);
    return 0;
}
