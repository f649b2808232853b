/*
 * Turns a JSON value into block-style YAML text through libyaml, with object keys in natural order
 * and texts quoted wherever a reader would otherwise take them for another type. An Emitter serves
 * one call: document() sends stream start, document start, the value's events, document end and
 * stream end in that fixed order, while write_to_string collects the output in out_. node() walks
 * the value with its own stack and hands scalars to leaf() and containers to start(). A false
 * return from these steps ends in failure(), which turns error_ or libyaml's own problem text into
 * the result.
 */
#include "platform/yaml/writer.hpp"

#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <re2/re2.h>
#include <utf8proc.h>

#include "platform/json/nesting.hpp"
#include "platform/json/parse.hpp"

namespace platform::yaml {
namespace {

// Texts that a YAML 1.1 or 1.2 reader would take for something other than a
// text: null, booleans, integers (also binary, octal, hex, sexagesimal),
// floats, timestamps, merge and value keys.
const RE2& non_text_pattern() {
    // Compiled once, on the first call, and then shared. The alternatives carry no anchors, so the
    // caller must match the whole text: "12:30" and "1_000" match, "12 apples" must not.
    static const RE2 pattern(
        "~|null|Null|NULL|"
        "y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF|"
        "[-+]?(0b[01_]+|0o[0-7_]+|0x[0-9a-fA-F_]+|[0-9][0-9_]*(:[0-5]?[0-9])*)|"
        "[-+]?(\\.[0-9_]+|[0-9][0-9_]*(\\.[0-9_]*)?)([eE][-+]?[0-9]+)?|"
        "[-+]?([0-9][0-9_]*)?\\.[0-9.]*([eE][-+][0-9]+)?|"
        "[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*|"
        "[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)|"
        "[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}"
        "(([Tt]|[ \\t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(\\.[0-9]*)?"
        "([ \\t]*(Z|[-+][0-9]{1,2}(:[0-9]{2})?))?)?|"
        "<<|=");
    return pattern;
}

bool reads_as_other_type(const std::string& text) {
    // An empty plain scalar would read back as null, so the empty text counts as another type too.
    return text.empty() || RE2::FullMatch(text, non_text_pattern());
}

// A reader turns these line breaks into "\n" unless they are escaped, which
// only double quotes do.
bool has_other_line_break(const std::string& text) {
    return text.find('\r') != std::string::npos || text.find("\xC2\x85") != std::string::npos ||
           text.find("\xE2\x80\xA8") != std::string::npos || text.find("\xE2\x80\xA9") != std::string::npos;
}

// Replaces bytes that are not UTF-8 with U+FFFD, as the JSON output does.
std::string valid_utf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                        static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        // Stepping one byte at a time lets decoding resume at the next good sequence. "a\xFFb"
        // gives a, U+FFFD, b, and a sequence cut off after two bytes gives two replacement
        // characters.
        if (n <= 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text, i, static_cast<std::size_t>(n));
        i += static_cast<std::size_t>(n);
    }
    return out;
}

// Shortest text that reads back as the same double; exponent form when the
// decimal exponent is below -4 or at least 6.
std::string format_float(double value) {
    if (std::isnan(value)) return ".nan";
    if (std::isinf(value)) return value < 0 ? "-.inf" : ".inf";
    // Large enough because the fixed form is only asked for with exponents from -4 to 5; a value
    // like 1e300 would need 301 digits in that form.
    char buf[64];
    auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string scientific(buf, sci.ptr);
    const auto e = scientific.find('e');
    // The exponent comes from the scientific text, and atoi accepts its sign and leading zero.
    // 1234567.5 gives "1.2345675e+06", so 6, and stays scientific; 0.00012 gives "1.2e-04", so -4,
    // and is written as "0.00012".
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    if (exponent < -4 || exponent >= 6) return scientific;
    auto fixed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, fixed.ptr);
}

std::string format_number(const nlohmann::json& value) {
    // is_number_integer() is also true for unsigned values, so these are excluded here; a value
    // above the signed maximum would otherwise be read as a negative number.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return std::to_string(value.get<std::int64_t>());
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    const double d = value.get<double>();
    // Whole values read as integers, as JSON text would be.
    if (std::isfinite(d) && d == std::floor(d)) {
        // Casting a double outside the target range is undefined, hence the bounds -2^63
        // (included) and 2^63 (excluded). 3.0 becomes "3", 2^63 itself falls to the unsigned case
        // below, and 1e20 passes both and ends up as "1e+20".
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return std::to_string(static_cast<std::int64_t>(d));
        if (d >= 0 && d < 18446744073709551616.0)
            return std::to_string(static_cast<std::uint64_t>(d));
    }
    return format_float(d);
}

// libyaml's write handler: it may be called several times with successive pieces, so it appends.
// Returning 1 reports success.
int write_to_string(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    return 1;
}

// Wraps one libyaml emitter and the text it produces. Good for a single document() call, since
// that call closes the stream and moves the text out.
class Emitter {
public:
    Emitter() {
        ok_ = yaml_emitter_initialize(&emitter_) != 0;
        if (!ok_) return;
        // The emitter keeps the address of out_, so this object must stay where it is while events
        // are being sent.
        yaml_emitter_set_output(&emitter_, write_to_string, &out_);
        // Lets printable non-ASCII characters appear as they are instead of as escapes.
        yaml_emitter_set_unicode(&emitter_, 1);
        yaml_emitter_set_width(&emitter_, 80);
        yaml_emitter_set_indent(&emitter_, 2);
        yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
    }
    ~Emitter() {
        if (ok_) yaml_emitter_delete(&emitter_);
    }
    // A copy would write into the other object's out_ and delete the same libyaml buffers twice.
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    Result<std::string> document(const nlohmann::json& value) {
        if (!ok_) return make_error("yaml: cannot start the emitter");
        yaml_event_t event;
        yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
        if (!emit(event)) return failure();
        // The trailing 1 marks the document start as implicit, so no "---" line is written.
        yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
        if (!emit(event)) return failure();
        if (!node(value)) return failure();
        yaml_document_end_event_initialize(&event, 1);
        if (!emit(event)) return failure();
        yaml_stream_end_event_initialize(&event);
        // libyaml buffers its output; without the flush the end of the text might not be in out_
        // yet when the marker is looked for below.
        if (!emit(event) || !yaml_emitter_flush(&emitter_)) return failure();
        // libyaml ends a document with "..." after an open-ended root scalar or
        // once any block kept its final line breaks ("|+"); the end of the text
        // says as much. Only where such a block ends the document (an empty line
        // before the marker) does the marker stay: it ends the block, and the
        // line break the output adds after the text would otherwise join it.
        const std::string marker = "...\n";
        // The marker must fill a whole line. A plain text "wait..." also ends in these four bytes,
        // but the character before them is "t", so nothing is cut off.
        if (out_.size() >= marker.size() && out_.compare(out_.size() - marker.size(), marker.size(), marker) == 0 &&
            (out_.size() == marker.size() || out_[out_.size() - marker.size() - 1] == '\n')) {
            const std::size_t body = out_.size() - marker.size();
            // out_[body - 1] ends the last content line, so a line break just before it means an
            // empty line. "true\n...\n" has "e" there and loses its marker; "|+\n  a\n\n...\n" has
            // a line break there and keeps it.
            const bool block_keeps_breaks = body >= 2 && out_[body - 2] == '\n';
            if (!block_keeps_breaks) out_.erase(body);
        }
        return std::move(out_);
    }

private:
    // yaml_emitter_emit takes over the event's contents even when it fails, so callers never
    // delete an event and may reuse the variable for the next one.
    bool emit(yaml_event_t& event) { return yaml_emitter_emit(&emitter_, &event) != 0; }

    ErrorPtr failure() {
        // error_ is set for values refused before libyaml sees them, so it goes first. The
        // emitter's problem can still be null, for example when creating an event failed.
        if (!error_.empty()) return make_error(error_);
        const char* problem = emitter_.problem ? emitter_.problem : "unknown problem";
        return make_error(std::string("yaml: ") + problem);
    }

    bool scalar(const std::string& text, yaml_scalar_style_t style) {
        yaml_event_t event;
        auto* bytes = reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data()));
        // Both implicit flags are set so that no tag is needed in either plain or quoted form.
        // libyaml copies the bytes into the event, so the text may be a temporary. The style is a
        // wish: libyaml falls back to quotes where a plain scalar would be misread, as with "a:
        // b".
        if (!yaml_scalar_event_initialize(&event, nullptr, nullptr, bytes, static_cast<int>(text.size()), 1, 1,
                                          style))
            return false;
        return emit(event);
    }

    bool text(const std::string& raw) {
        // libyaml refuses a scalar that is not valid UTF-8, so bad bytes are replaced before the
        // style is chosen.
        const std::string value = valid_utf8(raw);
        yaml_scalar_style_t style = YAML_PLAIN_SCALAR_STYLE;
        // Double quotes are checked first because a literal block cannot preserve every line
        // break: "a\r\nb" must be quoted, while "a\nb" can be a block. "1.5" is quoted, "1.5 m"
        // stays plain.
        if (reads_as_other_type(value) || has_other_line_break(value)) style = YAML_DOUBLE_QUOTED_SCALAR_STYLE;
        else if (value.find('\n') != std::string::npos) style = YAML_LITERAL_SCALAR_STYLE;
        return scalar(value, style);
    }

    // One container whose members are being fed to the emitter.
    struct Open {
        // Points into the caller's value, which must stay alive and unchanged until the walk ends.
        const nlohmann::json* value;
        // A mapping's members in output order.
        std::vector<std::pair<const std::string*, const nlohmann::json*>> members;
        // Index of the next member or item to feed; at the end of the list the container is
        // closed.
        std::size_t next = 0;
    };

    // Feeds the value's events with a heap stack, not by recursion: libyaml
    // itself keeps its state on the heap, so depth never costs stack. The
    // nesting limit is the JSON layer's, so that whatever it reads, this
    // writes.
    bool node(const nlohmann::json& root) {
        std::vector<Open> open;
        // Non-null means a value to write in this round; null means carry on with the innermost
        // open container. {"a":[1]} gives mapping start, "a", sequence start, 1, sequence end,
        // mapping end.
        const nlohmann::json* value = &root;
        for (;;) {
            if (value != nullptr) {
                if (!value->is_structured()) {
                    if (!leaf(*value)) return false;
                } else if (open.size() >= json::kMaxNestingDepth) {
                    // Only containers count towards the limit: with the maximum already open, a
                    // scalar is still written but one more container is refused.
                    error_ = "yaml: value " + json::nesting_text();
                    return false;
                } else if (!start(*value, open)) {
                    return false;
                }
                value = nullptr;
            }
            if (open.empty()) return true;
            // Valid for this round only, because start() may grow the vector and move its frames.
            Open& top = open.back();
            yaml_event_t event;
            if (top.value->is_object()) {
                if (top.next < top.members.size()) {
                    const auto& [key, member] = top.members[top.next++];
                    // Keys get the same quoting as values, so a key "no" stays a text. The member
                    // follows in the next round, as libyaml expects key and value in turn.
                    if (!text(*key)) return false;
                    value = member;
                    continue;
                }
                yaml_mapping_end_event_initialize(&event);
            } else {
                const auto& items = top.value->get_ref<const nlohmann::json::array_t&>();
                if (top.next < items.size()) {
                    value = &items[top.next++];
                    continue;
                }
                yaml_sequence_end_event_initialize(&event);
            }
            open.pop_back();
            if (!emit(event)) return false;
        }
    }

    bool start(const nlohmann::json& value, std::vector<Open>& open) {
        yaml_event_t event;
        Open frame{&value, {}};
        if (value.is_object()) {
            // The block style applies to containers with contents; libyaml writes an empty mapping
            // as {} and an empty sequence as [].
            yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
            const auto& members = value.get_ref<const nlohmann::json::object_t&>();
            frame.members.reserve(members.size());
            // Binding by reference matters: the stored pointers must lead to the map's own
            // entries, not to copies that end with the loop step.
            for (const auto& [key, member] : members) frame.members.emplace_back(&key, &member);
            // The map's own order compares bytes and would put "a10" before "a2"; key_less puts
            // "a2" first.
            std::sort(frame.members.begin(), frame.members.end(),
                      [](const auto& a, const auto& b) { return key_less(*a.first, *b.first); });
        } else {
            yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
        }
        if (!emit(event)) return false;
        open.push_back(std::move(frame));
        return true;
    }

    // Writes a value that is neither object nor array; node() sends those to start() instead.
    // Booleans, numbers and null go out plain, which tells them apart from texts like "true",
    // which text() quotes.
    bool leaf(const nlohmann::json& value) {
        switch (value.type()) {
            case nlohmann::json::value_t::string:
                return text(value.get_ref<const std::string&>());
            case nlohmann::json::value_t::boolean:
                return scalar(value.get<bool>() ? "true" : "false", YAML_PLAIN_SCALAR_STYLE);
            case nlohmann::json::value_t::number_integer:
            case nlohmann::json::value_t::number_unsigned:
            case nlohmann::json::value_t::number_float:
                return scalar(format_number(value), YAML_PLAIN_SCALAR_STYLE);
            case nlohmann::json::value_t::binary:
                error_ = "yaml: binary values have no YAML form";
                return false;
            default:
                return scalar("null", YAML_PLAIN_SCALAR_STYLE);
        }
    }

    // Zeroed from the start, so failure() can test the problem pointer for null.
    yaml_emitter_t emitter_{};
    bool ok_ = false;
    std::string out_;
    std::string error_;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only the Unicode letter categories count; digits, punctuation and combining marks do not.
bool is_letter(utf8proc_int32_t cp) {
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
            return true;
        default:
            return false;
    }
}

// Decodes one code point; a byte that is not UTF-8 stands for itself.
utf8proc_int32_t next_code_point(std::string_view s, std::size_t& i) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                    static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    // Needs i to be inside s. The cast keeps the result within 0 to 255, and moving on by one byte
    // ensures that key_less always ends.
    if (n <= 0) return static_cast<unsigned char>(s[i++]);
    i += static_cast<std::size_t>(n);
    return cp;
}

}  // namespace

// Natural order for keys: runs of ASCII digits compare as numbers, everything else by code point,
// with non-letters before letters. "a2" comes before "a10", and "a1" before "ab".
bool key_less(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && is_digit(a[ie])) ++ie;
            while (je < b.size() && is_digit(b[je])) ++je;
            std::string_view ra = a.substr(i, ie - i), rb = b.substr(j, je - j);
            // Skips leading zeros but keeps the last digit: for "000" the search finds nothing,
            // and the minimum with size - 1 leaves "0".
            const auto za = std::min(ra.find_first_not_of('0'), ra.size() - 1);
            const auto zb = std::min(rb.find_first_not_of('0'), rb.size() - 1);
            const auto na = ra.substr(za), nb = rb.substr(zb);
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare as text. No conversion takes place, so runs of any length cannot overflow.
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            // Equal numbers with different zero padding are decided here, before the text after
            // them is seen: "a1z" comes before "a01b".
            if (ra.size() != rb.size()) return ra.size() < rb.size();
            i = ie;
            j = je;
            continue;
        }
        const auto ca = next_code_point(a, i);
        const auto cb = next_code_point(b, j);
        if (ca == cb) continue;
        const bool la = is_letter(ca), lb = is_letter(cb);
        if (la != lb) return lb;  // non-letters first
        return ca < cb;
    }
    // At least one key is used up, so a key that is the beginning of the other comes first. Equal
    // keys give false, which std::sort requires.
    return (a.size() - i) < (b.size() - j);
}

Result<std::string> write(const nlohmann::json& value) {
    Emitter emitter;
    return emitter.document(value);
}

Result<std::string> write_json_text(std::string_view json_text) {
    auto value = json::parse(json_text);
    // The parser's message is carried along so the caller learns why the text was refused.
    if (!value) return make_error("yaml: the value is not JSON: " + value.error()->message());
    return write(*value);
}

}  // namespace platform::yaml
