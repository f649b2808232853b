// The YAML writer over any JSON value (as the reader gives it, and through
// its own JSON-text entry). Whatever it writes must be one well-formed YAML
// document ending with a line break, and the text as printed (the output
// adds one more line break) must read back with libyaml as the value: texts
// and keys byte for byte, mappings in key order, sequences, and scalars of
// the same type; numbers as the same integer or the same double.
#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "fuzz_support.hpp"
#include "platform/json/parse.hpp"
#include "platform/yaml/writer.hpp"

namespace {

using nlohmann::json;

// Plain scalars that a YAML 1.1 or 1.2 reader resolves to something other
// than a text (after the types of yaml.org/type and the 1.2 core schema).
const RE2& non_text() {
    static const RE2 pattern(
        // null, booleans
        "|~|null|Null|NULL|"
        "y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF|"
        // integers: binary, octal, decimal, hex, sexagesimal
        "[-+]?0b[0-1_]+|[-+]?0[0-7_]+|0o[0-7]+|[-+]?(0|[1-9][0-9_]*)|[-+]?[0-9]+|[-+]?0x[0-9a-fA-F_]+|"
        "[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+|"
        // floats
        "[-+]?([0-9][0-9_]*)?\\.[0-9.]*([eE][-+][0-9]+)?|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*|"
        "[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?|"
        "[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)|"
        // timestamps, merge and value keys
        "[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?"
        "(([Tt]|[ \\t]+)[0-9][0-9]?:[0-9][0-9]:[0-9][0-9](\\.[0-9]*)?([ \\t]*(Z|[-+][0-9][0-9]?(:[0-9][0-9])?))?)?|"
        "<<|=");
    return pattern;
}

std::string_view text_of(const yaml_event_t& event) {
    return {reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length};
}

bool plain(const yaml_event_t& event) { return event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE; }

// A text or key: the same bytes, and a plain one must not resolve to
// another type. The JSON reader gives only UTF-8, which the writer keeps.
bool same_text(const yaml_event_t& event, const std::string& expected) {
    if (event.type != YAML_SCALAR_EVENT || event.data.scalar.tag != nullptr) return false;
    const auto got = text_of(event);
    if (got != expected) return false;
    return !plain(event) || !RE2::FullMatch(re2::StringPiece(got.data(), got.size()), non_text());
}

template <typename Int>
bool reads_as_integer(std::string_view text, Int expected) {
    Int got{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, got);
    return ec == std::errc() && ptr == end && got == expected;
}

// Numbers, booleans and null: plain, of the type the JSON value has. Whole
// doubles that fit 64 bits read back as those integers, as JSON text would.
bool same_leaf(const yaml_event_t& event, const json& expected) {
    if (event.type != YAML_SCALAR_EVENT || event.data.scalar.tag != nullptr || !plain(event)) return false;
    const auto text = text_of(event);
    static const RE2 integer("[-+]?[0-9]+");
    static const RE2 floating("[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
    const re2::StringPiece piece(text.data(), text.size());
    switch (expected.type()) {
        case json::value_t::null:
            return text == "null";
        case json::value_t::boolean:
            return text == (expected.get<bool>() ? "true" : "false");
        case json::value_t::number_unsigned:
            return reads_as_integer(text, expected.get<std::uint64_t>());
        case json::value_t::number_integer:
            return reads_as_integer(text, expected.get<std::int64_t>());
        case json::value_t::number_float: {
            const double d = expected.get<double>();
            if (std::isfinite(d) && d == std::floor(d)) {
                if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                    return reads_as_integer(text, static_cast<std::int64_t>(d));
                if (d >= 0 && d < 18446744073709551616.0)
                    return reads_as_integer(text, static_cast<std::uint64_t>(d));
            }
            if (RE2::FullMatch(piece, integer) || !RE2::FullMatch(piece, floating)) return false;
            return std::strtod(std::string(text).c_str(), nullptr) == d;
        }
        default:
            return false;
    }
}

class Reader {
public:
    explicit Reader(const std::string& text) {
        ok_ = yaml_parser_initialize(&parser_) != 0;
        if (ok_)
            yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~Reader() {
        clear();
        if (ok_) yaml_parser_delete(&parser_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next event, or nullptr at a parse error.
    const yaml_event_t* next() {
        clear();
        if (!ok_ || !yaml_parser_parse(&parser_, &event_)) return nullptr;
        held_ = true;
        return &event_;
    }

private:
    void clear() {
        if (held_) yaml_event_delete(&event_);
        held_ = false;
    }

    yaml_parser_t parser_{};
    yaml_event_t event_{};
    bool ok_ = false;
    bool held_ = false;
};

// Runs libyaml's parser over the whole text; false at its first error.
bool WellFormed(const std::string& text) {
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) return false;
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    bool ok = true;
    int documents = 0;
    while (true) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) {
            ok = false;
            break;
        }
        const auto type = event.type;
        if (type == YAML_DOCUMENT_START_EVENT) ++documents;
        yaml_event_delete(&event);
        if (type == YAML_STREAM_END_EVENT) break;
    }
    yaml_parser_delete(&parser);
    return ok && documents == 1;
}

bool is(const yaml_event_t* event, yaml_event_type_t type) { return event != nullptr && event->type == type; }

// Walks the value in the writer's order (mapping keys by key_less) alongside
// the parser's events, with a heap stack: values nest 10,000 deep.
bool reads_back_as(const std::string& text, const json& root) {
    struct Open {
        const json* value;
        std::vector<std::pair<const std::string*, const json*>> members;
        std::size_t next = 0;
    };
    Reader reader(text);
    if (!is(reader.next(), YAML_STREAM_START_EVENT) || !is(reader.next(), YAML_DOCUMENT_START_EVENT)) return false;
    std::vector<Open> open;
    const json* value = &root;
    for (;;) {
        if (value != nullptr) {
            const yaml_event_t* event = reader.next();
            if (event == nullptr) return false;
            if (value->is_object()) {
                if (event->type != YAML_MAPPING_START_EVENT) return false;
                Open frame{value, {}};
                for (const auto& [key, member] : value->get_ref<const json::object_t&>())
                    frame.members.emplace_back(&key, &member);
                std::sort(frame.members.begin(), frame.members.end(),
                          [](const auto& a, const auto& b) { return platform::yaml::key_less(*a.first, *b.first); });
                open.push_back(std::move(frame));
            } else if (value->is_array()) {
                if (event->type != YAML_SEQUENCE_START_EVENT) return false;
                open.push_back(Open{value, {}});
            } else if (value->is_string()) {
                if (!same_text(*event, value->get_ref<const std::string&>())) return false;
            } else if (!same_leaf(*event, *value)) {
                return false;
            }
            value = nullptr;
        }
        if (open.empty()) break;
        Open& top = open.back();
        if (top.value->is_object() && top.next < top.members.size()) {
            const auto& [key, member] = top.members[top.next++];
            const yaml_event_t* event = reader.next();
            if (event == nullptr || !same_text(*event, *key)) return false;
            value = member;
            continue;
        }
        if (top.value->is_array() && top.next < top.value->size()) {
            value = &(*top.value)[top.next++];
            continue;
        }
        const auto end = top.value->is_object() ? YAML_MAPPING_END_EVENT : YAML_SEQUENCE_END_EVENT;
        if (!is(reader.next(), end)) return false;
        open.pop_back();
    }
    return is(reader.next(), YAML_DOCUMENT_END_EVENT) && is(reader.next(), YAML_STREAM_END_EVENT);
}

void Check(const platform::Result<std::string>& written, const json& value) {
    if (!written) return;
    FUZZ_CHECK(!written->empty() && written->back() == '\n', *written);
    FUZZ_CHECK(WellFormed(*written), *written);
    FUZZ_CHECK(reads_back_as(*written, value), *written);
    FUZZ_CHECK(reads_back_as(*written + "\n", value), *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytes(data, size);
    auto value = platform::json::parse(text);
    if (!value) {
        // The JSON-text entry refuses what the reader refuses.
        FUZZ_CHECK(!platform::yaml::write_json_text(text), text);
        return 0;
    }
    Check(platform::yaml::write(*value), *value);
    Check(platform::yaml::write_json_text(text), *value);
    return 0;
}
