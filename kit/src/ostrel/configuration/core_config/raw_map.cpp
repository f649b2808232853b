#include "kit/ostrel/configuration/core_config/raw_map.hpp"

#include "platform/json/parse.hpp"
#include "platform/json/writer.hpp"

namespace kit::core_config {

platform::Result<std::string> RawMap::Marshal() const {
    return platform::json::write_indented(map, "  ");
}

platform::Result<void> RawMap::Unmarshal(std::string_view bytes) {
    auto parsed = platform::json::parse(bytes);
    if (!parsed) return parsed.error();
    if (parsed->is_null()) {
        map = nlohmann::json::object();
        return {};
    }
    if (!parsed->is_object())
        return platform::make_error("json: cannot unmarshal " + platform::json::describe(*parsed) +
                                    " into a map");
    map = std::move(*parsed);
    return {};
}

}  // namespace kit::core_config
