/*
 * Splits one level of a JSON object or array into views, leaving nested values as raw text. The
 * exported Scan functions meet in ScanObjectText and ScanArrayText, which set the anchor, run a
 * splitter and mark the result as checked. Text not yet checked goes through SplitObject or
 * SplitArray, which report faults; checked text goes through faster versions that only look for
 * the ends of values and rely on the text being valid. A map or list is moved into `out` only
 * after its split has succeeded.
 */
#include "model/scan.hpp"

#include <array>
#include <cstring>
#include <string>

#include "model/json_scanner.hpp"

namespace core::detail {
namespace {

platform::ErrorPtr Fault(const ScanFault& fault) { return platform::make_error(fault.message); }

// A key token (quotes included) as a view into the text, or unescaped and
// kept by the map when it needs rewriting.
std::string_view KeyOf(std::string_view token, bool escaped, PropertyMap& map) {
    std::string_view body = token.substr(1, token.size() - 2);
    // A key without escapes may still hold invalid UTF-8, which has to go through the decoder to
    // be replaced.
    if (!escaped && IsPlainUtf8(body)) return body;
    std::string text;
    UnescapeString(token, text);
    // Decoded text does not exist in the document, so the map keeps it and the key becomes a view
    // of that copy.
    return map.Intern(std::move(text));
}

// Expects `p` at the opening brace. Returns the position after the closing one, or null with
// `fault` filled in.
const char* SplitObject(const char* begin, const char* p, const char* end, PropertyMap& map,
                        ScanFault& fault) {
    p = SkipSpace(p + 1, end);
    // A closing brace in place of a key is accepted only here, so {} passes while {"a":1,} fails
    // at the quote test in the loop.
    if (p < end && *p == '}') return p + 1;
    for (;;) {
        // The comma operator stores the message first and then yields the null that is returned.
        if (p == end) return fault.message = std::string(kUnexpectedEnd), nullptr;
        if (*p != '"') {
            fault.message = InvalidCharacter(begin, p, "looking for beginning of object key string");
            return nullptr;
        }
        bool escaped = false;
        const char* keyStart = p;
        p = SkipString(begin, p, end, fault, escaped);
        if (p == nullptr) return nullptr;
        std::string_view key = KeyOf(std::string_view(keyStart, p - keyStart), escaped, map);
        p = SkipSpace(p, end);
        if (p == end) return fault.message = std::string(kUnexpectedEnd), nullptr;
        if (*p != ':') {
            fault.message = InvalidCharacter(begin, p, "after object key");
            return nullptr;
        }
        p = SkipSpace(p + 1, end);
        const char* valueStart = p;
        p = SkipValue(begin, p, end, fault, 1);
        if (p == nullptr) return nullptr;
        // The view runs from the value's first byte to its end, without the white space around it;
        // later comparisons with a bare null depend on that.
        map.AddScanned(key, std::string_view(valueStart, p - valueStart));
        p = SkipSpace(p, end);
        if (p == end) return fault.message = std::string(kUnexpectedEnd), nullptr;
        if (*p == ',') {
            p = SkipSpace(p + 1, end);
            continue;
        }
        if (*p == '}') return p + 1;
        fault.message = InvalidCharacter(begin, p, "after object key:value pair");
        return nullptr;
    }
}

const char* SplitArray(const char* begin, const char* p, const char* end, RawList& list,
                       ScanFault& fault) {
    p = SkipSpace(p + 1, end);
    // Only an array with nothing in it may close here; after a comma the loop asks SkipValue for
    // another element.
    if (p < end && *p == ']') return p + 1;
    for (;;) {
        const char* valueStart = p;
        p = SkipValue(begin, p, end, fault, 1);
        if (p == nullptr) return nullptr;
        list.Add(std::string_view(valueStart, p - valueStart));
        p = SkipSpace(p, end);
        if (p == end) return fault.message = std::string(kUnexpectedEnd), nullptr;
        if (*p == ',') {
            p = SkipSpace(p + 1, end);
            continue;
        }
        if (*p == ']') return p + 1;
        fault.message = InvalidCharacter(begin, p, "after array element");
        return nullptr;
    }
}

// --- splitting text known to be valid: only the ends of values are found.

// After the string token that opens at `p`.
const char* EndOfString(const char* p, const char* end) {
    const char* from = p + 1;
    for (;;) {
        const auto* quote = static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
        // Valid text has a closing quote, so this only bounds the search.
        if (quote == nullptr) return end;
        // Escaped when an odd number of backslashes stands right before it.
        const char* run = quote;
        while (run > p + 1 && run[-1] == '\\') --run;
        // An even run is made of escaped backslashes, so the quote closes the string: two before
        // it end the token, while one escapes it and the search goes on.
        if (((quote - run) & 1) == 0) return quote + 1;
        from = quote + 1;
    }
}

constexpr std::array<bool, 256> MakeStructuralTable() {
    std::array<bool, 256> t{};
    // Only these bytes open a string or change the depth; commas, colons and scalars inside a
    // nested value are stepped over.
    t['"'] = t['{'] = t['['] = t['}'] = t[']'] = true;
    return t;
}
constexpr std::array<bool, 256> kStructural = MakeStructuralTable();

// Needs `p` before `end`, at the value's first byte, and text that has already been validated.
const char* EndOfValue(const char* p, const char* end) {
    if (*p == '"') return EndOfString(p, end);
    if (*p != '{' && *p != '[') {
        // A scalar has no closing mark of its own and ends at the first delimiter or at the end of
        // the text.
        while (p < end && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\t' && *p != '\n' &&
               *p != '\r')
            ++p;
        return p;
    }
    // For {"a":[1]} the depth goes 1, 2, 1, 0, and the value ends after the bracket that brings it
    // to 0.
    std::size_t depth = 0;
    while (p < end) {
        while (p < end && !kStructural[static_cast<unsigned char>(*p)]) ++p;
        if (p == end) break;
        switch (*p) {
            // Strings are jumped whole so that brackets inside them do not count. EndOfString
            // already stands past the quote, hence `continue` rather than the increment below.
            case '"': p = EndOfString(p, end); continue;
            case '{': case '[': ++depth; break;
            default:
                // Both closing brackets land here; whether they match their openers was settled by
                // the earlier validation.
                if (--depth == 0) return p + 1;
                break;
        }
        ++p;
    }
    return end;
}

// Reads `*p` without testing for the end and reports no fault, so it may only be given a complete,
// valid object.
const char* SplitCheckedObject(const char* p, const char* end, PropertyMap& map) {
    p = SkipSpace(p + 1, end);
    if (*p == '}') return p + 1;
    for (;;) {
        const char* keyStart = p;
        p = EndOfString(p, end);
        const bool escaped = std::memchr(keyStart, '\\', static_cast<std::size_t>(p - keyStart)) != nullptr;
        std::string_view key = KeyOf(std::string_view(keyStart, p - keyStart), escaped, map);
        // The inner call stops at the colon, the increment passes it, and the outer call reaches
        // the value.
        p = SkipSpace(SkipSpace(p, end) + 1, end);  // the colon
        const char* valueStart = p;
        p = EndOfValue(p, end);
        map.AddScanned(key, std::string_view(valueStart, p - valueStart));
        p = SkipSpace(p, end);
        // After a value, valid text has either a closing brace or a comma; the increment steps
        // over whichever it is.
        if (*p++ == '}') return p;
        p = SkipSpace(p, end);
    }
}

// Has the same precondition as SplitCheckedObject: a complete, valid array.
const char* SplitCheckedArray(const char* p, const char* end, RawList& list) {
    p = SkipSpace(p + 1, end);
    if (*p == ']') return p + 1;
    for (;;) {
        const char* valueStart = p;
        p = EndOfValue(p, end);
        list.Add(std::string_view(valueStart, p - valueStart));
        p = SkipSpace(p, end);
        if (*p++ == ']') return p;
        p = SkipSpace(p, end);
    }
}

// Trailing white space is allowed; in `{} x` the fault is reported at the x.
platform::ErrorPtr CheckEnd(const char* begin, const char* p, const char* end) {
    p = SkipSpace(p, end);
    if (p != end) return platform::make_error(InvalidCharacter(begin, p, "after top-level value"));
    return nullptr;
}

// A value of a kind other than `open`: null gives nothing, anything else
// valid is a mismatch, anything invalid the scanner's fault.
template <class Out>
platform::ErrorPtr OtherValue(const char* begin, const char* p, const char* end,
                              std::string_view typeName, std::optional<Out>& out, bool whole) {
    ScanFault fault;
    // The value is validated before its kind is judged, so malformed text gives a syntax fault and
    // not a type mismatch.
    const char* stop = SkipValue(begin, p, end, fault);
    if (stop == nullptr) return Fault(fault);
    if (whole) {
        if (auto err = CheckEnd(begin, stop, end)) return err;
    }
    std::string_view value(p, stop - p);
    if (value == "null") {
        // Null is a success that leaves `out` empty, which callers must tell apart from an object
        // or array with no members.
        out.reset();
        return nullptr;
    }
    return TypeMismatch(value, typeName);
}

}  // namespace

platform::ErrorPtr TypeMismatch(std::string_view raw, std::string_view typeName) {
    std::string kind(KindOf(raw));
    if (kind == "number") {
        kind += ' ';
        // Only numbers are quoted, cut to 64 bytes: 12 gives "cannot unmarshal number 12", while a
        // string is named by kind alone and its content stays out of the error.
        kind += raw.substr(0, 64);
    }
    return platform::make_error("json: cannot unmarshal " + kind + " into value of type " +
                                std::string(typeName));
}

namespace {

// `whole`: nothing but white space may follow the value.
platform::ErrorPtr ScanObjectText(std::string_view json, const RawAnchor& anchor, std::string_view typeName,
                                  std::optional<PropertyMap>& out, bool checked, bool whole) {
    const char* begin = json.data();
    const char* end = begin + json.size();
    const char* p = SkipSpace(begin, end);
    // Empty or blank text is an error, unlike null.
    if (p == end) return platform::make_error(std::string(kUnexpectedEnd));
    if (*p != '{') return OtherValue(begin, p, end, typeName, out, whole);
    PropertyMap map;
    // The views point into the caller's text; the anchor is what lets the map, and maps split out
    // of it, keep that text alive.
    map.SetAnchor(anchor);
    if (checked) {
        // The returned end is not needed: checked text is exactly one value, so nothing can follow
        // it.
        SplitCheckedObject(p, end, map);
    } else {
        ScanFault fault;
        const char* stop = SplitObject(begin, p, end, map, fault);
        if (stop == nullptr) return Fault(fault);
        if (whole) {
            if (auto err = CheckEnd(begin, stop, end)) return err;
        }
    }
    // Must come after the split, because AddScanned clears the mark with each entry.
    map.MarkChecked();
    out.emplace(std::move(map));
    return nullptr;
}

platform::ErrorPtr ScanArrayText(std::string_view json, const RawAnchor& anchor, std::string_view typeName,
                                 std::optional<RawList>& out, bool checked, bool whole) {
    const char* begin = json.data();
    const char* end = begin + json.size();
    const char* p = SkipSpace(begin, end);
    if (p == end) return platform::make_error(std::string(kUnexpectedEnd));
    // Null and mismatched kinds take the validating path even when `checked` is set.
    if (*p != '[') return OtherValue(begin, p, end, typeName, out, whole);
    RawList list;
    list.SetAnchor(anchor);
    if (checked) {
        SplitCheckedArray(p, end, list);
    } else {
        ScanFault fault;
        const char* stop = SplitArray(begin, p, end, list, fault);
        if (stop == nullptr) return Fault(fault);
        if (whole) {
            if (auto err = CheckEnd(begin, stop, end)) return err;
        }
    }
    list.MarkChecked();
    out.emplace(std::move(list));
    return nullptr;
}

}  // namespace

platform::ErrorPtr ScanWholeObject(std::string_view json, const RawAnchor& anchor,
                                   std::string_view typeName, std::optional<PropertyMap>& out, bool checked) {
    return ScanObjectText(json, anchor, typeName, out, checked, true);
}

platform::ErrorPtr ScanWholeArray(std::string_view json, const RawAnchor& anchor,
                                  std::string_view typeName, std::optional<RawList>& out, bool checked) {
    return ScanArrayText(json, anchor, typeName, out, checked, true);
}

// Validates up to the end of the first value: `{"a":1} x` gives the object here, where
// ScanWholeObject refuses the x.
platform::ErrorPtr ScanFirstObject(std::string_view json, const RawAnchor& anchor,
                                   std::string_view typeName, std::optional<PropertyMap>& out) {
    return ScanObjectText(json, anchor, typeName, out, false, false);
}

platform::ErrorPtr ScanFirstArray(std::string_view json, const RawAnchor& anchor,
                                  std::string_view typeName, std::optional<RawList>& out) {
    return ScanArrayText(json, anchor, typeName, out, false, false);
}

}  // namespace core::detail
