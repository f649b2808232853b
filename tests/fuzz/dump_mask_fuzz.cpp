// The debug dump's mask over any head and body: it ends, never crashes, and
// when the body is JSON, no string that stands in the value of a secret
// member (password, api_key, or a secret header's name in any letter case,
// known by its decoded name) reaches the dump, whatever the head holds and
// however deep the value is.
//
// Input: the head (its blank line added), a NUL byte, then the body. Every string of the body that
// is not a member's name gets the marker at its start; in the dump the
// marker may stand only where the body's value outside every secret member
// holds it.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/secret_sanitizer.hpp"
#include "fuzz_support.hpp"
#include "platform/http/headers.hpp"
#include "platform/json/parse.hpp"

namespace {

bool IsSecretMember(const std::string& name) {
    if (name == "password" || name == "api_key") return true;
    for (const char* header : {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"})
        if (platform::http::EqualsIgnoreCase(name, header)) return true;
    return false;
}

std::size_t Count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The marked strings of `value` outside every secret member; walked with a
// list of its own, not recursion, as the value may be nested deep.
std::size_t MarkedOutsideSecrets(const nlohmann::json& value) {
    std::size_t marked = 0;
    std::vector<const nlohmann::json*> pending{&value};
    while (!pending.empty()) {
        const nlohmann::json* next = pending.back();
        pending.pop_back();
        if (next->is_string()) {
            if (next->get_ref<const std::string&>().rfind(fuzz::kMarker, 0) == 0) ++marked;
        } else if (next->is_object()) {
            for (const auto& [name, member] : next->items())
                if (!IsSecretMember(name)) pending.push_back(&member);
        } else if (next->is_array()) {
            for (const auto& item : *next) pending.push_back(&item);
        }
    }
    return marked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes(data, size);
    const auto nul = input.find('\0');
    if (nul == std::string_view::npos) return 0;
    // A head ends with its blank line, as the dumps' heads do.
    const std::string head = std::string(input.substr(0, nul)) + "\r\n\r\n";
    const std::string raw_body(input.substr(nul + 1));
    if (input.find(fuzz::kMarker) != std::string_view::npos) return 0;
    const std::string body = fuzz::mark_value_strings(raw_body);

    const std::string dump = core::SanitizeDump(head, body);
    auto parsed = platform::json::parse(body);
    if (!parsed) return 0;
    // Masks of the text rules may hide more, never less.
    FUZZ_CHECK(Count(dump, fuzz::kMarker) <= MarkedOutsideSecrets(*parsed), dump);
    return 0;
}
