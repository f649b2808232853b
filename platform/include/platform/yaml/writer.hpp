#pragma once
// YAML output of generic JSON values: one block-style document.
//
// - Mapping keys sorted with `key_less`; nested mappings indented by two
//   blanks; sequence items ("- ") at the indentation of their key; empty
//   collections as {} and [].
// - Integers, and floating-point values that are whole and fit 64 bits, as
//   integers; other numbers as the shortest text that reads back as the same
//   double, in exponent form ("1e-07", "1.2345675e+06") when the decimal
//   exponent is below -4 or at least 6.
// - Texts plain unless they would read back as something else: YAML 1.1 and
//   1.2 booleans (yes/no/on/off/y/n, true/false), null and ~, numbers, dates,
//   the empty text, "<<"; those are double-quoted. Leading or trailing
//   blanks, indicator characters and control characters are quoted by the
//   emitter; texts with line breaks are written as literal blocks; long
//   texts are folded at 80 columns. Bytes that are not UTF-8 become U+FFFD.
// - The document ends with a line break; no "---" marker, and "..." only
//   after a last text whose block keeps its final line breaks ("|+"), so
//   that a line break printed after the text does not join it.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace platform::yaml {

Result<std::string> write(const nlohmann::json& value);

// Reads JSON text (whole numbers become integers) and writes it as above.
Result<std::string> write_json_text(std::string_view json_text);

// Key order: runs of ASCII digits compare by numeric value, other characters
// by code point, except that non-letters come before letters.
bool key_less(std::string_view a, std::string_view b);

}  // namespace platform::yaml
