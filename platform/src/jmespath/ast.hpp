#pragma once
// The compiled form of an expression: a tree of nodes evaluated by
// `evaluate`. Chains of sub-expressions, index steps and pipes are kept flat
// (one node with many steps) so that a long path costs no recursion depth.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/jmespath/jmespath.hpp"

namespace platform::jmespath::detail {

struct Function;

enum class NodeKind : std::uint8_t {
    Identity,         // @, and the implicit left side of a projection
    Field,            // name
    Chain,            // steps applied one after another (a.b, a[0], a | b)
    Index,            // index
    Slice,            // start, stop, step
    Projection,       // children[0] over each element -> children[1]
    ValueProjection,  // children[0] over each object value -> children[1]
    Filter,           // children[0] elements where children[2] is true -> children[1]
    Flatten,          // children[0] flattened one level
    Compare,          // op, children[0], children[1]
    Or,
    And,
    Not,
    MultiList,
    MultiHash,        // keys[i] : children[i]
    Literal,
    Call,             // function, children are the arguments
    ExpRef,           // &children[0]
};

enum class CompareOp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

struct Node;
using NodePtr = std::unique_ptr<Node>;

struct Node {
    NodeKind kind;
    CompareOp op = CompareOp::Eq;
    std::size_t height = 1;  // longest path of nodes below and including this one
    std::size_t position = 0;  // where a name starts in the expression (for error texts)
    std::string name;
    std::int64_t index = 0;
    std::optional<std::int64_t> slice[3];
    nlohmann::json literal;
    std::vector<std::string> keys;
    std::vector<NodePtr> children;
    const Function* function = nullptr;

    explicit Node(NodeKind k) : kind(k) {}
};

}  // namespace platform::jmespath::detail
