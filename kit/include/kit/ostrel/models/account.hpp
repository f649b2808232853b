/*
 * Holds an account as three strings, each tied to its JSON key, for nesting inside QXConfigData.
 */
#pragma once
// The account that the host CLI targets.

#include <string>
#include <tuple>

#include "platform/json/record.hpp"

namespace kit::models {

struct Account {
    std::string GUID;
    std::string Name;
    std::string Owner;

    // Compares all three strings, so the same GUID under a changed Name is unequal.
    friend bool operator==(const Account&, const Account&) = default;

    static constexpr auto json_fields() {
        using platform::json::field;
        return std::tuple{field("GUID", &Account::GUID), field("Name", &Account::Name),
                          field("Owner", &Account::Owner)};
    }
};

}  // namespace kit::models
