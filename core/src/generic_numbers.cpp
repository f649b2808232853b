/*
 * Turns all integers in a JSON tree into doubles in place, walking it with a stack of pointers
 * instead of recursion.
 */
#include "core/detail/generic_numbers.hpp"

#include <vector>

namespace core::detail {

void NumbersToDoubles(nlohmann::json& value) {
    std::vector<nlohmann::json*> pending{&value};
    while (!pending.empty()) {
        nlohmann::json& current = *pending.back();
        pending.pop_back();
        if (current.is_number_integer()) {
            // Unsigned values are read as such, since those above the signed maximum would
            // otherwise turn negative.
            current = current.is_number_unsigned() ? static_cast<double>(current.get<std::uint64_t>())
                                                   : static_cast<double>(current.get<std::int64_t>());
        } else if (current.is_structured()) {
            for (auto& element : current) pending.push_back(&element);
        }
    }
}

}  // namespace core::detail
