#pragma once
// Regular expressions (RE2 syntax and guarantees: linear time, no
// back-references).

#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace re2 {
class RE2;
}

namespace platform::text {

class Regex {
public:
    // A pattern that does not compile gives its error text.
    static Result<Regex> Compile(std::string_view pattern);

    // True when some part of `text` matches.
    bool Find(std::string_view text) const;
    // True when the whole of `text` matches.
    bool FullMatch(std::string_view text) const;
    // `text` with every non-overlapping match replaced by `replacement`
    // (taken literally).
    std::string ReplaceAllLiteral(std::string_view text, std::string_view replacement) const;

private:
    explicit Regex(std::shared_ptr<const re2::RE2> re) : re_(std::move(re)) {}
    std::shared_ptr<const re2::RE2> re_;
};

}  // namespace platform::text
