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

void ErrorsShowNoString(std::string_view text) {
    const std::string marked = fuzz::mark_value_strings(text);
    if (auto whole = json::parse(marked); !whole) fuzz::check_shows_no_marker(whole.error()->message());
    if (auto first = json::parse_first(marked); !first) fuzz::check_shows_no_marker(first.error()->message());
    Sample record;
    if (auto decoded = json::decode_record(marked, record); !decoded)
        fuzz::check_shows_no_marker(decoded.error()->message());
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
