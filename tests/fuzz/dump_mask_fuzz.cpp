// The debug dump's mask over any head and body: it ends, never crashes, and
// when the body is JSON, no string that stands in the value of a secret
// member (password, api_key, or a secret header's name in any letter case,
// known by its decoded name) reaches the dump, whatever the head holds and
// however deep the value is; nor when the value stands after a byte order
// mark, among other values or before text.
//
// Input: the head (its blank line added), a NUL byte, then the body. Every string of the body that
// is not a member's name gets the marker at its start; in the dump the
// marker may stand only where the body's value outside every secret member
// holds it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/http/headers.hpp"
#include "platform/json/parse.hpp"
#include "platform/secrets/masks.hpp"
#include "registry_property.hpp"

namespace {

// The bytes of head and of body that the by-value property reads.
constexpr std::size_t kPiece = 512;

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

// The markers in the strings and names of a JSON text outside every secret
// member (the one put at a value's start, and any that escapes spell, as
// "\u0051z9jX" does), counted by the library's event reader, which keeps
// every member of a name given twice (a value keeps only the last) and
// walks without recursion.
class MarkedOutsideSecrets : public nlohmann::json_sax<nlohmann::json> {
public:
    std::size_t count = 0;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool string(string_t& value) override {
        if (!InSecret()) count += Count(value, fuzz::kMarker);
        return true;
    }
    bool start_object(std::size_t) override { return Open(true); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& name) override {
        if (!open_.back().in_secret) count += Count(name, fuzz::kMarker);
        open_.back().secret_name = IsSecretMember(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Container {
        bool in_secret;
        bool object;
        bool secret_name = false;
    };
    bool InSecret() const {
        return !open_.empty() && (open_.back().in_secret || (open_.back().object && open_.back().secret_name));
    }
    bool Open(bool object) {
        open_.push_back({InSecret(), object});
        return true;
    }
    bool Close() {
        open_.pop_back();
        return true;
    }
    std::vector<Container> open_;
};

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

    const std::string dump = platform::secrets::MaskDump(head, body);
    // By value: a piece of the body, registered with a user from the head,
    // is in none of its forms left where the dump shows it, nor where a
    // server echoes one between the head and the body. Read on the head's
    // and the body's first kPiece bytes, so that its masks cost the same
    // whatever the input's length.
    if (const std::string value = body.substr(0, 6 + body.size() % 11); fuzz::registrable(value)) {
        const bool whole = nul <= kPiece && body.size() <= kPiece;
        const std::string piece =
            whole ? dump
                  : platform::secrets::MaskDump(std::string(input.substr(0, std::min(nul, kPiece))) + "\r\n\r\n",
                                                body.substr(0, kPiece));
        platform::secrets::Registry registry;
        registry.RegisterCredentials(head.substr(0, 8), value);
        const auto forms = fuzz::secret_forms(value, head.substr(0, 8));
        fuzz::check_no_form(registry.Mask(piece), forms);
        fuzz::check_echoed_form(registry, head, raw_body, forms, input.size());
    }
    if (!platform::json::parse(body)) return 0;
    MarkedOutsideSecrets marked;
    nlohmann::json::sax_parse(body, &marked);
    // Masks of the text rules may hide more, never less.
    FUZZ_CHECK(Count(dump, fuzz::kMarker) <= marked.count, dump);
    // The same value after a byte order mark, twice as lines of JSON, or
    // followed by text: each value is still masked by its members.
    const std::pair<std::string, std::size_t> shapes[] = {
        {"\xEF\xBB\xBF" + body, 1}, {body + "\n" + body + "\n", 2}, {body + " and text", 1}};
    for (const auto& [more, values] : shapes) {
        const std::string masked = platform::secrets::MaskDump(head, more);
        FUZZ_CHECK(Count(masked, fuzz::kMarker) <= values * marked.count, masked);
    }
    return 0;
}
