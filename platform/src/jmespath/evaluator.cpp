/*
 * Evaluates a compiled expression by walking its tree recursively, handing each node the value it
 * applies to. A node that meets a value of the wrong shape mostly yields null, while real errors,
 * such as a zero slice step, unwind as a thrown Failure. Projections and filters evaluate their
 * left side once, run the right side per element and drop null results. Function arguments are
 * evaluated here before call takes over, except expression references, which are passed on as
 * nodes.
 */
#include "jmespath/evaluator.hpp"

#include <array>
#include <span>
#include <vector>
#include <limits>

#include "jmespath/failure.hpp"
#include "jmespath/functions.hpp"

namespace platform::jmespath::detail {

namespace {

// Negative indexes count from the end: with 3 elements, -1 becomes 2, while -4 becomes -1 and
// gives null like any index out of range.
Value index_of(const Value& base, std::int64_t index) {
    if (!base.is_array()) return Value();
    const auto size = static_cast<std::int64_t>(base.size());
    if (index < 0) index += size;
    if (index < 0 || index >= size) return Value();
    return base.at(static_cast<std::size_t>(index));
}

// Clamps a slice bound the way the language defines it.
std::int64_t slice_bound(std::int64_t bound, std::int64_t size, bool forward) {
    if (bound < 0) {
        bound += size;
        // Still before the first element: a forward slice starts at 0, and a backward one uses -1,
        // the place just before it. With size 5, -7 becomes -2 and then 0 or -1.
        if (bound < 0) bound = forward ? 0 : -1;
    } else if (bound >= size) {
        // With size 5, a bound of 9 becomes 5 going forward, one past the end, and 4 going
        // backward, the last element.
        bound = forward ? size : size - 1;
    }
    return bound;
}

// The array test comes first, so a zero step fails only on arrays; other values give null whatever
// the step is.
Value slice_of(const Value& base, const Node& node) {
    if (!base.is_array()) return Value();
    const std::int64_t step = node.slice[2].value_or(1);
    if (step == 0) fail(ErrorKind::InvalidValue, "a slice step cannot be 0");
    const bool forward = step > 0;
    const auto size = static_cast<std::int64_t>(base.size());
    const std::int64_t start =
        node.slice[0] ? slice_bound(*node.slice[0], size, forward) : (forward ? 0 : size - 1);
    // The backward default of -1 is used as it stands. Passed through slice_bound it would be read
    // as "last element" and the slice would come out empty. [::-1] on 3 elements has start 2 and
    // stop -1 and visits 2, 1, 0.
    const std::int64_t stop =
        node.slice[1] ? slice_bound(*node.slice[1], size, forward) : (forward ? size : -1);
    std::vector<Value> out;
    if (forward) {
        for (std::int64_t i = start; i < stop;) {
            out.push_back(base.at(std::size_t(i)));
            // With stop 5 and step 2 the loop takes 0, 2 and 4, then leaves because 2 > 5 - 4.
            if (step > stop - i) break;  // no overflow on huge steps
            i += step;
        }
    } else {
        for (std::int64_t i = start; i > stop;) {
            out.push_back(base.at(std::size_t(i)));
            // The mirror of the test above, with both sides negative: at i = 0 and stop = -1, a
            // step of -2 is below -1 and ends the loop.
            if (step < stop - i) break;
            i += step;
        }
    }
    return Value::list(std::move(out));
}

// Both sides are evaluated before the operator is looked at, so a failure in either one surfaces
// even where the result would be null.
Value compare(const Node& node, const Value& current) {
    Value left = evaluate(*node.children[0], current);
    Value right = evaluate(*node.children[1], current);
    switch (node.op) {
        case CompareOp::Eq: return Value::boolean(equal(left, right));
        case CompareOp::Ne: return Value::boolean(!equal(left, right));
        default: break;
    }
    // Ordering is defined for numbers only; anything else gives null.
    if (!left.is_number() || !right.is_number()) return Value();
    int c = compare_numbers(left.json(), right.json());
    switch (node.op) {
        case CompareOp::Lt: return Value::boolean(c < 0);
        case CompareOp::Le: return Value::boolean(c <= 0);
        case CompareOp::Gt: return Value::boolean(c > 0);
        // Only Ge is left here, since Eq and Ne returned from the first switch.
        default: return Value::boolean(c >= 0);
    }
}

// Up to four arguments sit in the array on the stack, and longer calls move to the vector. The
// span given to call points into this local storage, so a function must not keep it after
// returning.
Value call_function(const Node& node, const Value& current) {
    const std::size_t count = node.children.size();
    std::array<Arg, 4> small;
    std::vector<Arg> large;
    Arg* args = small.data();
    if (count > small.size()) {
        large.resize(count);
        args = large.data();
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Node& arg = *node.children[i];
        if (arg.kind == NodeKind::ExpRef) {
            // The referenced expression is handed over unevaluated, because the function applies
            // it to items that are not known yet.
            args[i].expref = arg.children[0].get();
        } else {
            args[i].value = evaluate(arg, current);
        }
    }
    return call(*node.function, std::span<Arg>(args, count));
}

}  // namespace

// Recursion follows the depth of the tree, and the children each kind expects must be present, as
// they are dereferenced without a check.
Value evaluate(const Node& node, const Value& current) {
    switch (node.kind) {
        case NodeKind::Identity: return current;
        case NodeKind::Field: return current.field(node.name);
        case NodeKind::Chain: {
            Value value = evaluate(*node.children[0], current);
            for (std::size_t i = 1; i < node.children.size(); ++i) {
                // A null does not end the chain early: a later step such as a literal or a
                // function call can still make a value out of it.
                value = evaluate(*node.children[i], value);
            }
            return value;
        }
        case NodeKind::Index: return index_of(current, node.index);
        case NodeKind::Slice: return slice_of(current, node);
        case NodeKind::Projection: {
            Value base = evaluate(*node.children[0], current);
            if (!base.is_array()) return Value();
            const Node& right = *node.children[1];
            std::vector<Value> out;
            out.reserve(base.size());
            // With nothing to apply on the right, the elements are copied over directly, saving
            // one evaluate call each. Nulls are dropped here just as in the general branch.
            if (right.kind == NodeKind::Identity) {
                base.for_each([&](const Value& item) {
                    if (!item.is_null()) out.push_back(item);
                });
            } else {
                base.for_each([&](const Value& item) {
                    Value r = evaluate(right, item);
                    if (!r.is_null()) out.push_back(std::move(r));
                });
            }
            return Value::list(std::move(out));
        }
        case NodeKind::ValueProjection: {
            Value base = evaluate(*node.children[0], current);
            // Arrays give null here, as objects do in the plain projection; the two do not stand
            // in for each other.
            if (!base.is_object()) return Value();
            const Node& right = *node.children[1];
            std::vector<Value> out;
            for (const auto& [key, item] : base.json().get_ref<const Json::object_t&>()) {
                Value r = evaluate(right, base.child(item));
                if (!r.is_null()) out.push_back(std::move(r));
            }
            return Value::list(std::move(out));
        }
        case NodeKind::Filter: {
            Value base = evaluate(*node.children[0], current);
            if (!base.is_array()) return Value();
            const Node& right = *node.children[1];
            const Node& condition = *node.children[2];
            std::vector<Value> out;
            base.for_each([&](const Value& item) {
                // The condition sees the element, not the outer current value. An element that
                // passes can still vanish below if the right side gives null for it.
                if (!truthy(evaluate(condition, item))) return;
                Value r = evaluate(right, item);
                if (!r.is_null()) out.push_back(std::move(r));
            });
            return Value::list(std::move(out));
        }
        case NodeKind::Flatten: {
            Value base = evaluate(*node.children[0], current);
            if (!base.is_array()) return Value();
            std::vector<Value> out;
            out.reserve(base.size());
            // Opens one level and keeps nulls: [[1, [2]], null, 3] becomes [1, [2], null, 3].
            base.for_each([&](const Value& item) {
                if (item.is_array()) {
                    item.for_each([&](const Value& inner) { out.push_back(inner); });
                } else {
                    out.push_back(item);
                }
            });
            return Value::list(std::move(out));
        }
        case NodeKind::Compare: return compare(node, current);
        case NodeKind::Or: {
            Value left = evaluate(*node.children[0], current);
            // Gives the operand itself, not a boolean, and evaluates the right side only when the
            // left is not truthy.
            return truthy(left) ? left : evaluate(*node.children[1], current);
        }
        case NodeKind::And: {
            Value left = evaluate(*node.children[0], current);
            // A left side that is not truthy is returned as it is, so the result may be an empty
            // list or null rather than false.
            return truthy(left) ? evaluate(*node.children[1], current) : left;
        }
        case NodeKind::Not: return Value::boolean(!truthy(evaluate(*node.children[0], current)));
        case NodeKind::MultiList: {
            // A null input gives null as a whole. For other inputs the list has one entry per
            // child, and nulls among them are kept, unlike in a projection.
            if (current.is_null()) return Value();
            std::vector<Value> out;
            out.reserve(node.children.size());
            for (const NodePtr& child : node.children) out.push_back(evaluate(*child, current));
            return Value::list(std::move(out));
        }
        case NodeKind::MultiHash: {
            if (current.is_null()) return Value();
            Json::object_t out;
            for (std::size_t i = 0; i < node.children.size(); ++i) {
                // keys and children run in parallel, so they must have equal length. With a
                // repeated key the later entry replaces the earlier one.
                out[node.keys[i]] = materialize(evaluate(*node.children[i], current));
            }
            return Value::own(Json(std::move(out)));
        }
        case NodeKind::Literal: return Value::borrow(node.literal);
        case NodeKind::Call: return call_function(node, current);
        // call_function takes these nodes apart itself, so this case is met only when a reference
        // stands somewhere other than directly as an argument.
        case NodeKind::ExpRef: return Value();  // only meaningful as a function argument
    }
    return Value();
}

}  // namespace platform::jmespath::detail
