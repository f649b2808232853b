#pragma once

#include <string_view>

#include "jmespath/ast.hpp"
#include "jmespath/value.hpp"

namespace platform::jmespath::detail {

// Throws `Failure`; `Expression::search` catches it.
Value evaluate(const Node& node, const Value& current);

// Compiles to a tree; throws `Failure`.
NodePtr parse(std::string_view text);

}  // namespace platform::jmespath::detail
