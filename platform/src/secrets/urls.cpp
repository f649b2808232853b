// URLs in free text: a URL runs from its scheme (or from the "//" of one
// without a scheme, "//u:p@h/x") to the next white space or quote, and its
// password is masked by the one-URL rule (url::MaskPassword). A run of text
// is read for every ':' before its last '@' that could end a scheme or a
// user name; past a budget of readings the widest rule masks from the first
// ':' of the user information to the run's last '@'.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "platform/secrets/masks.hpp"
#include "url/password_place.hpp"

namespace platform::secrets {

namespace {

using Span = url::detail::PasswordPlace;
using url::detail::IsSchemeByte;

// Where user information would start after the ':' at `colon` that ends a
// scheme, when what follows has its shape: "//" and an authority whose first
// ':' or '@' comes before any '/', '?' or '#', or other slashes (none, one,
// three) and a name ending at ':'; either way before the run's last '@',
// at `last_at`.
std::optional<std::size_t> UserinfoAfter(std::string_view run, std::size_t colon, std::size_t last_at) {
    std::size_t start = colon + 1;
    while (start < run.size() && run[start] == '/') ++start;
    const bool authority = start - colon - 1 == 2;
    const auto mark = run.find_first_of(authority ? ":/?#@" : ":/?#", start);
    if (mark >= last_at) return std::nullopt;
    if (run[mark] != ':' && !(authority && run[mark] == '@')) return std::nullopt;
    return start;
}

// Where a scheme-relative URL ("//u:p@h/x") would start, when the ':' at
// `colon` ends a user name that follows "//" with no scheme before it.
std::optional<std::size_t> SchemeRelativeAt(std::string_view run, std::size_t colon) {
    std::size_t name = colon;
    while (name > 0 && std::string_view(":/?#@").find(run[name - 1]) == std::string_view::npos) --name;
    if (name < 2 || run[name - 1] != '/' || run[name - 2] != '/') return std::nullopt;
    const std::size_t slashes = name - 2;
    if (slashes > 0 && (run[slashes - 1] == ':' || run[slashes - 1] == '/')) return std::nullopt;
    return slashes;
}

// Each URL of a run of free text is read from its scheme to the run's end,
// so a run of many costs the square of its length: past this many readings
// of the run, the widest rule decides, which masks all that the others do.
constexpr std::size_t kReadingsPerRun = 4;

// The passwords in a run of free text (no white space or quote), in order.
std::vector<Span> PasswordsInRun(std::string_view run) {
    std::vector<Span> found;
    const auto last_at = run.rfind('@');
    if (last_at == std::string_view::npos) return found;
    std::size_t budget = kReadingsPerRun * run.size();
    std::size_t floor = 0;  // after the last password found
    for (std::size_t from = 0, colon; (colon = run.find(':', from)) < last_at;) {
        from = colon + 1;
        std::optional<std::size_t> start = UserinfoAfter(run, colon, last_at);
        std::size_t scheme = colon;
        if (start) {
            while (scheme > floor && IsSchemeByte(run[scheme - 1])) --scheme;
        } else if (auto slashes = SchemeRelativeAt(run, colon); slashes && *slashes >= floor) {
            scheme = *slashes;
            start = *slashes + 2;
        } else {
            continue;
        }
        const std::string_view url = run.substr(scheme);
        std::optional<Span> password;
        if (url.size() <= budget) {
            budget -= url.size();
            password = url::detail::PasswordIn(url);
            if (password) password = Span{scheme + password->begin, scheme + password->end};
        } else if (auto first = run.find(':', *start); first < last_at) {
            // The widest rule: from the first ':' of the user information to
            // the run's last '@'.
            password = Span{first + 1, last_at};
        }
        if (!password) continue;
        found.push_back(*password);
        floor = from = std::max(from, password->end);
    }
    return found;
}

// Where the run of free text that starts at `from` ends: the next white
// space or quote, or the text's end. A table, as the texts may be large.
std::size_t RunEnd(std::string_view text, std::size_t from) {
    static constexpr auto kEnds = [] {
        std::array<bool, 256> ends{};
        for (unsigned char c : std::string_view(" \t\r\n\v\f\"'")) ends[c] = true;
        return ends;
    }();
    while (from < text.size() && !kEnds[static_cast<unsigned char>(text[from])]) ++from;
    return from;
}

}  // namespace

std::string MaskUrls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t run = 0; run < text.size();) {
        const auto end = RunEnd(text, run);
        for (const Span& password : PasswordsInRun(text.substr(run, end - run))) {
            out += text.substr(copied, run + password.begin - copied);
            out += kMask;
            copied = run + password.end;
        }
        run = end + 1;
    }
    out += text.substr(copied);
    return out;
}

}  // namespace platform::secrets
