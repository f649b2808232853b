#pragma once
// Generic values (error maps, what the plug-in prints) carry every number
// as a double.

#include <nlohmann/json.hpp>

namespace core::detail {

// Every integer inside `value` becomes a double. Walked without recursion:
// the value may nest as deep as the reader allows.
void NumbersToDoubles(nlohmann::json& value);

}  // namespace core::detail
