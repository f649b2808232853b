// A Pratt parser: each token has a binding power; `expression(rbp)` keeps
// extending the left side while the next token binds tighter than rbp.

#include <algorithm>
#include <deque>
#include <string>

#include "jmespath/evaluator.hpp"
#include "jmespath/failure.hpp"
#include "jmespath/functions.hpp"
#include "jmespath/lexer.hpp"

namespace platform::jmespath::detail {

namespace {

// Below this a token ends a projection's right side.
constexpr int kProjectionStop = 10;

// Higher numbers bind tighter. In "a || b && c" the right side of || is parsed with power 2, &&
// has 3, so "b && c" is grouped first. The comparisons share one level and therefore group from
// the left. Tokens that cannot continue an expression, such as ',' or ')', get 0 and stop even
// expression(0).
int binding_power(Tok type) {
    switch (type) {
        case Tok::Pipe: return 1;
        case Tok::Or: return 2;
        case Tok::And: return 3;
        case Tok::Eq:
        case Tok::Ne:
        case Tok::Lt:
        case Tok::Le:
        case Tok::Gt:
        case Tok::Ge: return 5;
        case Tok::Flatten: return 9;
        case Tok::Star: return 20;
        case Tok::Filter: return 21;
        case Tok::Dot: return 40;
        case Tok::Not: return 45;
        case Tok::LBrace: return 50;
        case Tok::LBracket: return 55;
        case Tok::LParen: return 60;
        default: return 0;
    }
}

// Sets neither height nor limit check; a node that receives children must still go through
// finish() or have its height set as chain() does.
NodePtr make(NodeKind kind) { return std::make_unique<Node>(kind); }

// expression() is the centre: nud() builds a node from the token that starts an expression, led()
// extends a finished left side with the operator after it, and both call back into expression()
// for their operands. Nodes own their children, so a failure thrown halfway frees the partial
// tree. The tokens are consumed on the way, so one parser serves one parse.
class Parser {
public:
    // The lexer keeps only a view, so `text` must outlive the parser.
    explicit Parser(std::string_view text) : lexer_(text) {}

    NodePtr parse_all() {
        NodePtr root = expression(0);
        // expression(0) also stops at a token that cannot continue it. For "a b" it returns the
        // field a, and the leftover b is reported here.
        if (peek().type != Tok::Eof) unexpected(peek(), "the end of the expression");
        return root;
    }

private:
    // Lexes only as far as asked. The reference points into the buffer: further peeks leave it
    // valid, since push_back on a deque does not move elements, but take() destroys the front
    // token, so use it before taking.
    const Token& peek(std::size_t ahead = 0) {
        while (buffer_.size() <= ahead) buffer_.push_back(lexer_.next());
        return buffer_[ahead];
    }
    Token take() {
        // Makes sure the buffer has a front element to move out.
        peek();
        Token t = std::move(buffer_.front());
        buffer_.pop_front();
        return t;
    }
    void expect(Tok type) {
        if (peek().type != type) unexpected(peek(), std::string(describe(type)));
        take();
    }
    [[noreturn]] void unexpected(const Token& token, const std::string& wanted) {
        fail_syntax(token.position,
                    "expected " + wanted + " but found " + std::string(describe(token.type)));
    }

    // Every node passes through here, so the tree never gets deeper than
    // the limit and evaluating it cannot exhaust the stack.
    NodePtr finish(NodePtr node, std::size_t position) {
        // A node without children, such as a call with no arguments, gets height 1. The children's
        // heights are read, not recomputed, so they must be final before their parent is finished.
        std::size_t below = 0;
        for (const NodePtr& child : node->children) below = std::max(below, child->height);
        node->height = below + 1;
        if (node->height > kMaxExpressionDepth) too_deep(position);
        return node;
    }
    [[noreturn]] void too_deep(std::size_t position) {
        fail_syntax(position, "the expression nests deeper than " +
                                  std::to_string(kMaxExpressionDepth) + " levels");
    }

    // Children are stored in argument order, and a null b or c is skipped rather than stored.
    NodePtr node(NodeKind kind, std::size_t position, NodePtr a, NodePtr b = nullptr,
                 NodePtr c = nullptr) {
        NodePtr n = make(kind);
        n->children.push_back(std::move(a));
        if (b) n->children.push_back(std::move(b));
        if (c) n->children.push_back(std::move(c));
        return finish(std::move(n), position);
    }

    // left then right, kept flat.
    NodePtr chain(NodePtr left, NodePtr right, std::size_t position) {
        // Identity hands its input on unchanged, so it adds nothing to a path: "@.a" becomes just
        // the field a, and "a | @" becomes a.
        if (left->kind == NodeKind::Identity) return right;
        if (right->kind == NodeKind::Identity) return left;
        NodePtr n;
        if (left->kind == NodeKind::Chain) {
            // An existing chain is extended in place, so "a.b.c" is one Chain with three children
            // rather than a nest of two.
            n = std::move(left);
        } else {
            n = make(NodeKind::Chain);
            n->children.push_back(std::move(left));
        }
        // Heights are kept up to date step by step: a long path stays linear.
        std::size_t height = n->children.size() == 1 ? n->children[0]->height + 1 : n->height;
        auto add = [&](NodePtr step) {
            // The height has to be read before the step is moved into the list.
            height = std::max(height, step->height + 1);
            n->children.push_back(std::move(step));
        };
        if (right->kind == NodeKind::Chain) {
            // A chain on the right is spliced in step by step, so "a | b.c" also ends as the flat
            // list a, b, c.
            for (NodePtr& step : right->children) add(std::move(step));
        } else {
            add(std::move(right));
        }
        n->height = height;
        if (height > kMaxExpressionDepth) too_deep(position);
        return n;
    }

    NodePtr expression(int rbp) {
        // Counts open calls, which the node heights cannot replace: in "((((" the parser recurses
        // before any node exists, and parentheses never create one. The counter is not restored
        // when something throws, as the parse is over then.
        if (++depth_ > kMaxExpressionDepth) too_deep(peek().position);
        Token token = take();
        NodePtr left = nud(token);
        // The strict comparison makes equal operators group from the left. In "a || b || c" the
        // right side of the first || runs with rbp 2, meets the second || with power 2 and stops,
        // giving (a || b) || c.
        while (rbp < binding_power(peek().type)) {
            Token op = take();
            left = led(op, std::move(left));
        }
        --depth_;
        return left;
    }

    // Takes the token by mutable reference because its text or literal is moved into the node.
    NodePtr nud(Token& token) {
        const std::size_t at = token.position;
        switch (token.type) {
            case Tok::Literal: {
                NodePtr n = make(NodeKind::Literal);
                n->literal = std::move(token.literal);
                return n;
            }
            case Tok::UnquotedIdentifier: {
                NodePtr n = make(NodeKind::Field);
                n->name = std::move(token.text);
                // Kept for call(), which reports an unknown function or a wrong argument count at
                // the name.
                n->position = at;
                return n;
            }
            case Tok::QuotedIdentifier: {
                // Must be refused here: once both kinds of identifier are Field nodes, call() can
                // no longer tell them apart.
                if (peek().type == Tok::LParen) {
                    fail_syntax(peek().position, "a quoted identifier cannot name a function");
                }
                NodePtr n = make(NodeKind::Field);
                n->name = std::move(token.text);
                return n;
            }
            case Tok::Star:
                return node(NodeKind::ValueProjection, at, make(NodeKind::Identity),
                            projection_rhs(binding_power(Tok::Star)));
            case Tok::Filter: return filter(make(NodeKind::Identity), at);
            case Tok::LBrace: return multi_select_hash(at);
            case Tok::LParen: {
                // The parentheses leave no node but do end a projection. In "(a[*]).b" the inner
                // projection stops at ')', so b is applied to the whole list; in "a[*].b" it is
                // applied to each element.
                NodePtr inner = expression(0);
                expect(Tok::RParen);
                return inner;
            }
            case Tok::Flatten: {
                NodePtr flat = node(NodeKind::Flatten, at, make(NodeKind::Identity));
                return node(NodeKind::Projection, at, std::move(flat),
                            projection_rhs(binding_power(Tok::Flatten)));
            }
            case Tok::Not: return node(NodeKind::Not, at, expression(binding_power(Tok::Not)));
            case Tok::LBracket: {
                Tok next = peek().type;
                if (next == Tok::Number || next == Tok::Colon) {
                    return project_if_slice(make(NodeKind::Identity), index_expression(), at);
                }
                // Two tokens of lookahead are needed, because "[*]" is a projection while "[*.a]"
                // is a multi-select list whose first item starts with a star.
                if (next == Tok::Star && peek(1).type == Tok::RBracket) {
                    take();
                    take();
                    return node(NodeKind::Projection, at, make(NodeKind::Identity),
                                projection_rhs(binding_power(Tok::Star)));
                }
                return multi_select_list(at);
            }
            case Tok::Current: return make(NodeKind::Identity);
            // Power 0 lets the reference cover everything up to the ',' or ')' that ends the
            // argument: in "f(a, &b.c)" it holds b.c.
            case Tok::Expref: return node(NodeKind::ExpRef, at, expression(0));
            case Tok::Eof: fail_syntax(at, "the expression is incomplete");
            default: fail_syntax(at, "unexpected " + std::string(describe(token.type)));
        }
    }

    NodePtr led(const Token& token, NodePtr left) {
        const std::size_t at = token.position;
        switch (token.type) {
            case Tok::Dot:
                if (peek().type != Tok::Star) {
                    // With power 40 the right side stops at the next dot but still takes a
                    // bracket, which has 55. In "a.b[0].c" the right side is b[0], and chain()
                    // flattens it into the path before .c is added.
                    return chain(std::move(left), dot_rhs(binding_power(Tok::Dot)), at);
                }
                take();
                return node(NodeKind::ValueProjection, at, std::move(left),
                            projection_rhs(binding_power(Tok::Dot)));
            // The pipe's power lies below kProjectionStop, so a projection on the left is complete
            // before the right side starts: in "a[*].b | [0]" the index picks from the resulting
            // list, not from each element.
            case Tok::Pipe: return chain(std::move(left), expression(binding_power(Tok::Pipe)), at);
            case Tok::Or:
                return node(NodeKind::Or, at, std::move(left), expression(binding_power(Tok::Or)));
            case Tok::And:
                return node(NodeKind::And, at, std::move(left), expression(binding_power(Tok::And)));
            case Tok::LParen: return call(std::move(left), at);
            case Tok::Filter: return filter(std::move(left), at);
            case Tok::Eq: return compare(CompareOp::Eq, std::move(left), at);
            case Tok::Ne: return compare(CompareOp::Ne, std::move(left), at);
            case Tok::Lt: return compare(CompareOp::Lt, std::move(left), at);
            case Tok::Le: return compare(CompareOp::Le, std::move(left), at);
            case Tok::Gt: return compare(CompareOp::Gt, std::move(left), at);
            case Tok::Ge: return compare(CompareOp::Ge, std::move(left), at);
            case Tok::Flatten: {
                // Flatten has power 9, below kProjectionStop, so in "a[*].b[]" the projection over
                // b is finished first and then flattened as a whole. What follows is projected
                // over the flattened list.
                NodePtr flat = node(NodeKind::Flatten, at, std::move(left));
                return node(NodeKind::Projection, at, std::move(flat),
                            projection_rhs(binding_power(Tok::Flatten)));
            }
            case Tok::LBracket: {
                Tok next = peek().type;
                if (next == Tok::Number || next == Tok::Colon) {
                    return project_if_slice(std::move(left), index_expression(), at);
                }
                // After an operand a bracket may hold only a number, a slice or a star, so "a[b]"
                // fails here; a multi-select list needs the dot, as in "a.[b]".
                expect(Tok::Star);
                expect(Tok::RBracket);
                return node(NodeKind::Projection, at, std::move(left),
                            projection_rhs(binding_power(Tok::Star)));
            }
            default: fail_syntax(at, "unexpected " + std::string(describe(token.type)));
        }
    }

    NodePtr compare(CompareOp op, NodePtr left, std::size_t at) {
        // The right side stops at another comparison or at && and ||, so "a == b || c" compares
        // only a with b.
        NodePtr n = node(NodeKind::Compare, at, std::move(left), expression(binding_power(Tok::Eq)));
        n->op = op;
        return n;
    }

    NodePtr filter(NodePtr left, std::size_t at) {
        NodePtr condition = expression(0);
        expect(Tok::RBracket);
        NodePtr right = peek().type == Tok::Flatten ? make(NodeKind::Identity)
                                                    : projection_rhs(binding_power(Tok::Filter));
        // The children are stored as left, right, condition, although the condition comes before
        // the right side in the text. Code that reads a Filter node depends on this order.
        return node(NodeKind::Filter, at, std::move(left), std::move(right), std::move(condition));
    }

    NodePtr call(NodePtr name, std::size_t at) {
        if (name->kind != NodeKind::Field) fail_syntax(at, "only a function name can be called");
        // Names are resolved while parsing, so an unknown function is reported even if evaluation
        // would never reach the call.
        const Function* function = find_function(name->name);
        if (!function) {
            throw Failure{ErrorKind::UnknownFunction, name->name + "()", name->position};
        }
        NodePtr n = make(NodeKind::Call);
        n->name = std::move(name->name);
        n->function = function;
        // Tests for ')' first, so "f()" has no arguments. A trailing comma as in "f(a,)" fails,
        // because expression() then finds ')' where an argument must start.
        if (peek().type != Tok::RParen) {
            while (true) {
                n->children.push_back(expression(0));
                if (peek().type != Tok::Comma) break;
                take();
            }
        }
        expect(Tok::RParen);
        // Only the name string was moved out of the Field node above; its position is still valid
        // here.
        check_arity(*function, n->children.size(), name->position);
        return finish(std::move(n), at);
    }

    // Parses what is applied to each projected element. If the next token binds below
    // kProjectionStop, nothing is, and Identity passes the elements through.
    NodePtr projection_rhs(int rbp) {
        const Token& next = peek();
        if (binding_power(next.type) < kProjectionStop) return make(NodeKind::Identity);
        switch (next.type) {
            case Tok::LBracket:
            // The bracket is not consumed, so nud() sees it as the start of an expression on the
            // current element: in "a[*][0]" the index is taken from each element.
            case Tok::Filter: return expression(rbp);
            case Tok::Dot:
                take();
                return dot_rhs(rbp);
            default: fail_syntax(next.position, "unexpected " + std::string(describe(next.type)));
        }
    }

    NodePtr dot_rhs(int rbp) {
        const Token& next = peek();
        switch (next.type) {
            case Tok::UnquotedIdentifier:
            case Tok::QuotedIdentifier:
            case Tok::Star: return expression(rbp);
            case Tok::LBracket: {
                // The multi-select parsers start after the opening token, so it is taken here.
                // After a dot a bracket is never an index: "a.[0]" fails, since a number cannot
                // start an expression.
                std::size_t at = take().position;
                return multi_select_list(at);
            }
            case Tok::LBrace: {
                std::size_t at = take().position;
                return multi_select_hash(at);
            }
            default: unexpected(next, "an identifier, '*', '[' or '{' after '.'");
        }
    }

    // After '[' with a number or ':' next.
    NodePtr index_expression() {
        // The second token decides between "[1]" and "[1:...]"; a leading ':' is already enough
        // for a slice.
        if (peek().type == Tok::Colon || peek(1).type == Tok::Colon) return slice();
        NodePtr n = make(NodeKind::Index);
        n->index = take().number;
        expect(Tok::RBracket);
        return n;
    }

    NodePtr slice() {
        NodePtr n = make(NodeKind::Slice);
        // Index of the slot being filled; each ':' moves it on. "[1::2]" puts 1 in slot 0, leaves
        // slot 1 empty and puts 2 in slot 2.
        int part = 0;
        while (peek().type != Tok::RBracket) {
            const Token& t = peek();
            if (t.type == Tok::Colon) {
                // Fails on the third ':' before the index could reach a fourth slot. A second
                // number in a filled slot, as in "[1 2]", falls to the error branch below.
                if (++part == 3) fail_syntax(t.position, "a slice has at most three parts");
                take();
            } else if (t.type == Tok::Number && !n->slice[part]) {
                n->slice[part] = take().number;
            } else {
                unexpected(t, "a number, ':' or ']' in a slice");
            }
        }
        take();
        return n;
    }

    NodePtr project_if_slice(NodePtr left, NodePtr right, std::size_t at) {
        // Must be read before `right` is moved into chain(). An index gives one element, so
        // "a[0].b" stays a plain path; a slice gives a list, so "a[0:2].b" becomes a projection
        // that applies b to each element.
        const bool is_slice = right->kind == NodeKind::Slice;
        NodePtr indexed = chain(std::move(left), std::move(right), at);
        if (!is_slice) return indexed;
        return node(NodeKind::Projection, at, std::move(indexed),
                    projection_rhs(binding_power(Tok::Star)));
    }

    // After '['.
    NodePtr multi_select_list(std::size_t at) {
        NodePtr n = make(NodeKind::MultiList);
        while (true) {
            // At least one item is required, and a trailing comma fails because ']' cannot start
            // an expression.
            n->children.push_back(expression(0));
            if (peek().type == Tok::RBracket) break;
            expect(Tok::Comma);
        }
        take();
        return finish(std::move(n), at);
    }

    // After '{'.
    NodePtr multi_select_hash(std::size_t at) {
        NodePtr n = make(NodeKind::MultiHash);
        while (true) {
            const Token& key = peek();
            if (key.type != Tok::UnquotedIdentifier && key.type != Tok::QuotedIdentifier) {
                unexpected(key, "a key name");
            }
            // keys[i] names the value of children[i], so both lists must grow together. Repeated
            // names are not rejected here; they stay in source order.
            n->keys.push_back(take().text);
            expect(Tok::Colon);
            n->children.push_back(expression(0));
            if (peek().type == Tok::RBrace) break;
            expect(Tok::Comma);
        }
        take();
        return finish(std::move(n), at);
    }

    Lexer lexer_;
    // Tokens lexed but not yet taken, oldest first. There are never more than two, as peek() is
    // called with at most 1.
    std::deque<Token> buffer_;
    // The number of expression() calls now open, not the height of the tree.
    std::size_t depth_ = 0;
};

}  // namespace

// Failures leave as exceptions, so a returned tree is never null.
NodePtr parse(std::string_view text) { return Parser(text).parse_all(); }

}  // namespace platform::jmespath::detail
