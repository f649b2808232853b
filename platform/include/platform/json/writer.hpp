#pragma once
// Our own JSON writer. The host and its peers compare our JSON byte for byte,
// so the form is fixed here rather than left to a library:
//  - records keep their field order, generic objects are written with keys
//    sorted by bytes;
//  - "<", ">", "&", U+2028 and U+2029 are escaped as \u003c, \u003e, \u0026,
//    \u2028, \u2029; control characters as \n, \r, \t or \u00XX; each byte
//    of invalid UTF-8 as \ufffd;
//  - doubles in the shortest form that reads back to the same value, plain
//    for magnitudes in [1e-6, 1e21), else exponent form ("1e+21", "1e-7");
//    integral doubles without fraction; 64-bit integers exactly;
//  - compact, or indented by the caller's indent ("key": value, empty
//    containers as {} and []), never a line break at the end;
//  - NaN and infinities, and nesting beyond kMaxNestingDepth, are an error,
//    nothing is produced.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/nesting.hpp"
#include "platform/json/raw_value.hpp"
#include "platform/result.hpp"

namespace platform::json {

class Writer {
public:
    // Compact output.
    Writer() = default;
    // Indented output when `indent` is not empty (one copy per level).
    explicit Writer(std::string_view indent);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next member of the open object.
    void key(std::string_view name);

    void null_value();
    void boolean(bool value);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    // NaN and infinities put the writer into the failed state.
    void number(double value);
    void string(std::string_view value);
    // A generic value; objects with keys sorted by bytes.
    void generic(const nlohmann::json& value);
    // Pre-encoded JSON text, validated, re-spaced to this writer's layout and
    // with the same string escaping as everything else.
    void raw(std::string_view encoded);
    void raw(const RawValue& value) { raw(std::string_view(value.text)); }
    // Members of the open object as this writer's compact form gives them
    // ("k":v,"k2":v2), trusted, nested at most kEncodedDepth levels; a
    // faster `key` and value for text that came out of a compact writer.
    void encoded_members(std::string_view members);
    static constexpr std::size_t kEncodedDepth = 256;

    // Codecs report values without a JSON form here; the first error sticks.
    void fail(ErrorPtr error);
    bool ok() const { return !error_; }
    const ErrorPtr& error() const { return error_; }

    // The text written so far (valid JSON once every container is closed).
    const std::string& text() const { return out_; }
    // The finished text, or the first error.
    Result<std::string> finish() &&;

    void reserve(std::size_t bytes) { out_.reserve(bytes); }

private:
    void before_value();
    void newline(std::size_t depth);
    // Copies valid JSON text at `depth` in this writer's layout.
    void respace(std::string_view encoded, std::size_t depth);

    std::string out_;
    std::string indent_;
    // One entry per open container: whether it holds nothing yet.
    std::vector<bool> empty_;
    bool after_key_ = false;
    ErrorPtr error_;
};

// A generic value in either layout.
Result<std::string> write_compact(const nlohmann::json& value);
Result<std::string> write_indented(const nlohmann::json& value, std::string_view indent);

// Building blocks, shared with the raw-text re-spacer and other writers.
// Appends `text` as a quoted JSON string with the escapes above.
void append_quoted(std::string& out, std::string_view text);
// Appends the number form above; false (nothing appended) for NaN/infinity.
bool append_number(std::string& out, double value);

}  // namespace platform::json
