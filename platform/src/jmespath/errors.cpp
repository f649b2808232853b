/*
 * Carries a failure from the throw to the returned error: fail and fail_syntax throw a Failure,
 * and make_error turns a caught one into an Error with its final text. as_error lets a caller get
 * back from a general ErrorPtr to the kind and position.
 */
#include <memory>

#include "jmespath/failure.hpp"

namespace platform::jmespath {

std::string_view kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Syntax: return "syntax";
        case ErrorKind::InvalidArity: return "invalid-arity";
        case ErrorKind::InvalidType: return "invalid-type";
        case ErrorKind::InvalidValue: return "invalid-value";
        case ErrorKind::UnknownFunction: return "unknown-function";
    }
    return "unknown";
}

// Gives null for an empty pointer and for errors of other types. The result points into the object
// that error owns, so it must not outlive that object.
const Error* as_error(const ErrorPtr& error) {
    return dynamic_cast<const Error*>(error.get());
}

namespace detail {

namespace {

std::string_view kind_phrase(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Syntax: return "syntax error";
        case ErrorKind::InvalidArity: return "invalid arity";
        case ErrorKind::InvalidType: return "invalid type";
        case ErrorKind::InvalidValue: return "invalid value";
        case ErrorKind::UnknownFunction: return "unknown function";
    }
    return "error";
}

}  // namespace

// A syntax failure at position 3 reads "syntax error at position 3: ..."; without a position that
// middle part is left out.
ErrorPtr make_error(const Failure& failure) {
    std::string text(kind_phrase(failure.kind));
    if (failure.position != Error::npos) {
        text += " at position " + std::to_string(failure.position);
    }
    text += ": " + failure.message;
    return std::make_shared<const Error>(failure.kind, std::move(text), failure.position);
}

void fail_syntax(std::size_t position, std::string detail) {
    throw Failure{ErrorKind::Syntax, std::move(detail), position};
}

// For failures tied to no place in the expression; npos keeps make_error from printing a position.
void fail(ErrorKind kind, std::string detail) {
    throw Failure{kind, std::move(detail), Error::npos};
}

}  // namespace detail
}  // namespace platform::jmespath
