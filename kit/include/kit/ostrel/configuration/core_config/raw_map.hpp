#pragma once
// The whole configuration file as a generic map. Token writes save this map
// instead of the record, so that keys the record does not declare survive.
// Integers keep their exact value (64-bit, never rounded through a double).

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/ostrel/configuration/persistor.hpp"
#include "platform/result.hpp"

namespace kit::core_config {

class RawMap : public configuration::DataInterface {
public:
    RawMap() : map(nlohmann::json::object()) {}

    // Keys in byte order at every level, two blanks per level.
    platform::Result<std::string> Marshal() const override;
    // Replaces the map by the object in `bytes` (null gives the empty map).
    platform::Result<void> Unmarshal(std::string_view bytes) override;

    bool empty() const { return map.empty(); }

    nlohmann::json map;
};

}  // namespace kit::core_config
