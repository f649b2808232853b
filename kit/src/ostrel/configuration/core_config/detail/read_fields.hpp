#pragma once
// Reads every declared field of a configuration record from a parsed file,
// going on past a value of the wrong type so that the other fields are still
// read; the first such error is returned.

#include <string>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "platform/json/parse.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"

namespace kit::core_config::detail {

template <platform::json::JsonRecord R>
platform::Result<void> read_fields(const nlohmann::json& object, R& record) {
    if (object.is_null()) return {};
    if (!object.is_object()) return platform::json::type_mismatch("", object, "object");
    platform::ErrorPtr first;
    std::apply(
        [&](const auto&... f) {
            auto one = [&](const auto& row) {
                const nlohmann::json* value = platform::json::find_member(object, row.name);
                if (!value) return;
                using C = typename std::decay_t<decltype(row)>::codec;
                auto error = C::read(*value, record.*(row.member), std::string(row.name));
                if (error && !first) first = std::move(error);
            };
            (one(f), ...);
        },
        platform::json::RecordFields<R>::fields());
    if (first) return first;
    return {};
}

}  // namespace kit::core_config::detail
