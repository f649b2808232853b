#include "plugin/utils/table_data.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

namespace plugin::utils {

namespace {

// The column name of the single-column shapes, from the query in force.
thread_local std::string lastQuerySegment = "values";

bool isUrlKey(const std::string& key) {
    if (key.size() != 3) return false;
    return (key[0] | 0x20) == 'u' && (key[1] | 0x20) == 'r' && (key[2] | 0x20) == 'l';
}

// Fewest significant digits that read back as the same double; exponent
// form below 1e-4 and from 1e6 on, with at least two exponent digits.
std::string shortestNumber(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    char buffer[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    // buffer: [-]d[.ddd]e[+-]xx
    std::string text(buffer);
    const auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    const int exponent = std::atoi(text.c_str() + e + 1);
    const bool negative = mantissa.front() == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits.push_back(c);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = negative ? "-" : "";
    if (exponent < -4 || exponent >= 6) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + exp;
    }
    if (exponent < 0) return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0');
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

constexpr char kHex[] = "0123456789abcdef";

bool isControl(unsigned char c, bool keepLineBreaks) {
    if (c == '\n') return !keepLineBreaks;
    return c < 0x20 || c == 0x7F;
}

// The texts come from the service and go to a person's terminal: a control
// character would move the cursor, recolour or retitle it, so it is shown
// escaped as the JSON output writes it. C1 counts only as a code point (C2 80
// to C2 9F); other bytes, invalid UTF-8 too, are left as they are.
std::string visibleControls(const std::string& text, bool keepLineBreaks) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto isC1 = [&](std::size_t i) {
        return byte(i) == 0xC2 && i + 1 < text.size() && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F;
    };
    std::size_t i = 0;
    while (i < text.size() && !isControl(byte(i), keepLineBreaks) && !isC1(i)) ++i;
    if (i == text.size()) return text;
    std::string out(text, 0, i);
    out.reserve(text.size() + 16);
    for (; i < text.size(); ++i) {
        unsigned code = byte(i);
        if (isC1(i)) {
            code = byte(++i);
        } else if (!isControl(byte(i), keepLineBreaks)) {
            out.push_back(text[i]);
            continue;
        }
        const char escaped[] = {'\\', 'u', '0', '0', kHex[code >> 4], kHex[code & 15]};
        out.append(escaped, sizeof escaped);
    }
    return out;
}

std::vector<std::string> rowForKeys(const nlohmann::json& element, const std::vector<std::string>& keys) {
    std::vector<std::string> row;
    row.reserve(keys.size());
    for (const auto& key : keys) {
        if (element.is_object()) {
            const auto found = element.find(key);
            row.push_back(found == element.end() ? "-" : GetStringValue(*found));
        } else {
            row.push_back("-");
        }
    }
    return row;
}

// Shape 1: one column per key, one row per element.
TableDataPtr getTableForMapArray(const nlohmann::json& array) {
    auto table = std::make_shared<TableData>();
    table->Headers = getAllKeysForMapArray(array);
    for (const auto& element : array) table->Values.push_back(rowForKeys(element, table->Headers));
    return table;
}

// Shape 2: one column named after the query's last segment.
TableDataPtr getTableForPrimitivesArray(const nlohmann::json& array) {
    auto table = std::make_shared<TableData>();
    table->Headers = {lastQuerySegment};
    for (const auto& element : array) table->Values.push_back({GetStringValue(element)});
    return table;
}

TableDataPtr getTableForArray(const nlohmann::json& array) {
    if (array.empty()) return nullptr;
    if (array.front().is_object()) return getTableForMapArray(array);
    return getTableForPrimitivesArray(array);
}

// Shape 4: key and value on a row each.
TableDataPtr getTableForMap(const nlohmann::json& object) {
    auto table = std::make_shared<TableData>();
    std::vector<std::string> row;
    for (const auto& [key, value] : object.items()) {
        if (isUrlKey(key)) continue;
        table->Headers.push_back(key);
        row.push_back(GetStringValue(value));
    }
    table->Values.push_back(std::move(row));
    return transposeTable(table);
}

// Shape 3: the other keys lead every row of the one array.
TableDataPtr getTableForMapWithSingleArrayProperty(const nlohmann::json& object) {
    auto table = std::make_shared<TableData>();
    std::vector<std::string> leading;
    // Any text, the empty one too, is a key, so "found" is kept apart.
    const nlohmann::json* found = nullptr;
    std::string arrayKey;
    for (const auto& [key, value] : object.items()) {
        if (isUrlKey(key)) continue;
        if (value.is_array()) {
            found = &value;
            arrayKey = key;
            continue;
        }
        table->Headers.push_back(key);
        leading.push_back(GetStringValue(value));
    }
    // The one array sits under a "url" key: nothing but the other keys to show.
    if (!found) return getTableForMap(object);
    const nlohmann::json& array = *found;
    if (array.empty()) {
        table->Headers.push_back(arrayKey);
        auto row = leading;
        row.push_back("-");
        table->Values.push_back(std::move(row));
        return table;
    }
    if (array.front().is_object()) {
        const auto keys = getAllKeysForMapArray(array);
        table->Headers.insert(table->Headers.end(), keys.begin(), keys.end());
        for (const auto& element : array) {
            auto row = leading;
            const auto cells = rowForKeys(element, keys);
            row.insert(row.end(), cells.begin(), cells.end());
            table->Values.push_back(std::move(row));
        }
        return table;
    }
    table->Headers.push_back(arrayKey);
    for (const auto& element : array) {
        auto row = leading;
        row.push_back(GetStringValue(element));
        table->Values.push_back(std::move(row));
    }
    return table;
}

// Shape 5.
TableDataPtr getTableForSingleValue(const nlohmann::json& value) {
    auto table = std::make_shared<TableData>();
    table->Headers = {lastQuerySegment};
    table->Values.push_back({GetStringValue(value)});
    return table;
}

}  // namespace

std::string GetLastQuerySegment(const std::string& query) {
    if (query.empty()) return "values";
    const auto dot = query.rfind('.');
    return dot == std::string::npos ? query : query.substr(dot + 1);
}

std::string GetStringValue(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case nlohmann::json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float:
            return shortestNumber(value.get<double>());
        case nlohmann::json::value_t::object:
            return "<Nested Object>";
        case nlohmann::json::value_t::array:
            return value.empty() ? "-" : "<Array>";
        case nlohmann::json::value_t::string:
            return value.get<std::string>();
        default:
            return "-";
    }
}

bool IsArrayType(const nlohmann::json& value) { return value.is_array(); }

bool HasExactlyOneArrayProperty(const nlohmann::json& value) {
    if (!value.is_object()) return false;
    int arrays = 0;
    for (const auto& item : value) arrays += item.is_array() ? 1 : 0;
    return arrays == 1;
}

bool IsValidTableData(const TableDataPtr& data) { return data && !data->Headers.empty(); }

std::vector<std::string> getAllKeysForMapArray(const nlohmann::json& array) {
    std::vector<std::string> keys;
    // A set beside the list: a wide answer has tens of thousands of keys.
    // The views point into the array's own keys, which outlive the call.
    std::unordered_set<std::string_view> listed;
    for (const auto& element : array) {
        if (!element.is_object()) continue;
        for (const auto& [key, unused] : element.get_ref<const nlohmann::json::object_t&>()) {
            (void)unused;
            if (isUrlKey(key)) continue;
            if (listed.insert(key).second) keys.push_back(key);
        }
    }
    return keys;
}

TableDataPtr transposeTable(const TableDataPtr& table) {
    if (!table || table->Headers.empty()) return table;
    auto out = std::make_shared<TableData>();
    for (std::size_t column = 0; column < table->Headers.size(); ++column) {
        std::vector<std::string> row{table->Headers[column]};
        for (const auto& original : table->Values) row.push_back(column < original.size() ? original[column] : "-");
        out->Values.push_back(std::move(row));
    }
    out->Headers.assign(out->Values.front().size(), "");
    return out;
}

TableDataPtr FormatTableData(const nlohmann::json& value, const std::string& query) {
    lastQuerySegment = GetLastQuerySegment(query);
    if (value.is_null()) return nullptr;
    if (value.is_array()) return getTableForArray(value);
    if (HasExactlyOneArrayProperty(value)) return getTableForMapWithSingleArrayProperty(value);
    if (value.is_object()) return getTableForMap(value);
    return getTableForSingleValue(value);
}

std::shared_ptr<kit::terminal::Table> CreateTable(const TableDataPtr& data, kit::terminal::Writer& writer) {
    if (!IsValidTableData(data)) return nullptr;
    std::vector<std::string> headers;
    headers.reserve(data->Headers.size());
    // A header is one line: the table splits only the rows at line breaks.
    for (const auto& header : data->Headers) headers.push_back(visibleControls(header, false));
    auto table = kit::terminal::NewTable(writer, std::move(headers));
    std::vector<std::string> cells;
    for (const auto& row : data->Values) {
        cells.clear();
        for (const auto& cell : row) cells.push_back(visibleControls(cell, true));
        table->Add(cells);
    }
    return table;
}

}  // namespace plugin::utils
