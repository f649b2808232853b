#pragma once
// The built-in functions: one table row per function with its parameter
// types, checked before the implementation runs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "jmespath/ast.hpp"
#include "jmespath/value.hpp"

namespace platform::jmespath::detail {

// Parameter types as a bit set.
enum TypeBits : std::uint16_t {
    kNumber = 1 << 0,
    kString = 1 << 1,
    kBoolean = 1 << 2,
    kArray = 1 << 3,
    kObject = 1 << 4,
    kNull = 1 << 5,
    kExpref = 1 << 6,
    kArrayOfNumbers = 1 << 7,
    kArrayOfStrings = 1 << 8,
    kAny = kNumber | kString | kBoolean | kArray | kObject | kNull,
};

// One evaluated argument: a value, or the expression behind '&'.
struct Arg {
    Value value;
    const Node* expref = nullptr;
};

using Implementation = Value (*)(std::span<Arg> args);

struct Function {
    std::string_view name;
    std::vector<std::uint16_t> params;
    bool variadic;  // the last parameter may repeat (at least once)
    Implementation run;
};

// nullptr for a name that is not a built-in.
const Function* find_function(std::string_view name);

// Fails with invalid-arity when `count` arguments do not fit.
void check_arity(const Function& function, std::size_t count, std::size_t position);

// Type check, then the implementation.
Value call(const Function& function, std::span<Arg> args);

}  // namespace platform::jmespath::detail
