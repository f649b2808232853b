#pragma once
// Inside the engine a failure unwinds as a `Failure`; `compile` and `search`
// turn it into a returned `Error` before anything leaves the library.

#include <cstddef>
#include <string>
#include <utility>

#include "platform/jmespath/jmespath.hpp"

namespace platform::jmespath::detail {

struct Failure {
    ErrorKind kind;
    std::string message;
    std::size_t position = Error::npos;
};

// The one place where error texts get their kind prefix.
ErrorPtr make_error(const Failure& failure);

[[noreturn]] void fail_syntax(std::size_t position, std::string detail);
[[noreturn]] void fail(ErrorKind kind, std::string detail);

}  // namespace platform::jmespath::detail
