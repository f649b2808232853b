/*
 * Compiles RE2 patterns and runs searches, whole-text matches and replacements with them. Compile
 * returns a Regex only for a pattern RE2 accepts, and the matching methods then use re_ without a
 * check of their own.
 */
#include "platform/text/regex.hpp"

#include <re2/re2.h>

namespace platform::text {

Result<Regex> Regex::Compile(std::string_view pattern) {
    RE2::Options options;
    options.set_log_errors(false);
    auto re = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (!re->ok()) return make_error("invalid pattern: " + re->error());
    return Regex(std::move(re));
}

bool Regex::Find(std::string_view text) const {
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

bool Regex::FullMatch(std::string_view text) const {
    return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

std::string Regex::ReplaceAllLiteral(std::string_view text, std::string_view replacement) const {
    std::string out;
    out.reserve(text.size());
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece match;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        // The whole input is passed with a start offset, not a cut-off tail, so that ^ does not
        // match afresh at pos.
        if (!re_->Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) break;
        const auto start = static_cast<std::size_t>(match.data() - text.data());
        out.append(text.substr(pos, start - pos));
        out.append(replacement);
        if (match.empty()) {
            // An empty match moves on by one byte so the loop ends.
            if (start < text.size()) out += text[start];
            pos = start + 1;
        } else {
            pos = start + match.size();
        }
    }
    // After an empty match at the very end, pos is size + 1, which substr would reject by
    // throwing.
    if (pos < text.size()) out.append(text.substr(pos));
    return out;
}

}  // namespace platform::text
