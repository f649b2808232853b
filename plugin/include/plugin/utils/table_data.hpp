#pragma once
// Generic results laid out as tables: five shapes chosen by the value's form.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/ostrel/terminal/streams.hpp"
#include "kit/ostrel/terminal/table.hpp"

namespace plugin::utils {

struct TableData {
    std::vector<std::string> Headers;
    std::vector<std::vector<std::string>> Values;
};

using TableDataPtr = std::shared_ptr<TableData>;

// Null when there is nothing to show.
TableDataPtr FormatTableData(const nlohmann::json& value, const std::string& query);
// Null unless the data has at least one header. Control characters (C0, DEL,
// C1) of headers and cells are written as \u00xx; a cell's line breaks still
// spread it over several lines.
std::shared_ptr<kit::terminal::Table> CreateTable(const TableDataPtr& data, kit::terminal::Writer& writer);

std::string GetLastQuerySegment(const std::string& query);
std::string GetStringValue(const nlohmann::json& value);
bool HasExactlyOneArrayProperty(const nlohmann::json& value);
bool IsArrayType(const nlohmann::json& value);
bool IsValidTableData(const TableDataPtr& data);
std::vector<std::string> getAllKeysForMapArray(const nlohmann::json& array);
TableDataPtr transposeTable(const TableDataPtr& table);

}  // namespace plugin::utils
