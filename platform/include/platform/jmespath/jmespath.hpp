#pragma once
// JMESPath queries over generic JSON values. An expression is compiled once
// into a tree and can then be applied to any number of documents. Every
// failure, at compile time or while applying, is a returned `Error` with one
// of the five standard error kinds.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace platform::jmespath {

enum class ErrorKind {
    Syntax,           // the expression does not parse (or nests too deeply)
    InvalidArity,     // a function called with the wrong number of arguments
    InvalidType,      // a function argument of the wrong type
    InvalidValue,     // a value that is not allowed (slice step 0, too deep a document)
    UnknownFunction,  // a call of a function that does not exist
};

// "syntax", "invalid-arity", "invalid-type", "invalid-value", "unknown-function".
std::string_view kind_name(ErrorKind kind);

class Error : public platform::Error {
public:
    Error(ErrorKind kind, std::string message, std::size_t position = npos)
        : platform::Error(std::move(message)), kind_(kind), position_(position) {}

    ErrorKind kind() const { return kind_; }
    // Byte offset in the expression where a compile error was found, else npos.
    std::size_t position() const { return position_; }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    ErrorKind kind_;
    std::size_t position_;
};

// Limits that keep a hostile expression or document from exhausting the
// stack: deeper nesting is an error, never a crash.
inline constexpr std::size_t kMaxExpressionDepth = 256;
inline constexpr std::size_t kMaxDocumentDepth = 1000;

namespace detail {
struct Node;
}

class Expression {
public:
    // Parses the text. Unknown functions and wrong argument counts are found
    // here already, so a query that compiles only fails on bad data.
    static Result<Expression> compile(std::string_view text);

    // Applies the expression. The document is only read.
    Result<nlohmann::json> search(const nlohmann::json& document) const;

    const std::string& text() const { return text_; }

private:
    Expression(std::string text, std::shared_ptr<const detail::Node> root)
        : text_(std::move(text)), root_(std::move(root)) {}

    std::string text_;
    std::shared_ptr<const detail::Node> root_;
};

// Compile and apply in one step.
Result<nlohmann::json> search(std::string_view expression, const nlohmann::json& document);

// The error kind of a failure returned by this library, if it is one of ours.
const Error* as_error(const ErrorPtr& error);

}  // namespace platform::jmespath
