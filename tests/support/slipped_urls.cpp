/*
 * Builds URLs with the secret in the password and zero, one or three slashes after the scheme,
 * never the proper two. One seeded generator drives each choice, so a build repeats its list for
 * the same seed; duplicates are possible.
 */
#include "support/slipped_urls.hpp"

#include <random>

namespace test_support {

std::vector<std::string> RandomSlippedUrls(std::size_t count, unsigned seed, std::string_view secret,
                                           std::string_view authority) {
    std::mt19937 random(seed);
    auto pick = [&](const auto& choices) { return std::string(choices[random() % std::size(choices)]); };
    static constexpr const char* kSchemes[] = {"http:", "https:", "HTTP:"};
    static constexpr const char* kSlashes[] = {"", "/", "///"};
    static constexpr const char* kUsers[] = {"u", "me@example.com", "me%40example.com", "a.b-c", "", "x@y@z"};
    // Bytes around the secret: some a URL may hold, some that end its parts.
    static constexpr std::string_view kBytes = "aZ0/?#@:'%;=&+!$~-.";
    static constexpr const char* kRests[] = {"/", "", "/db/me@example.com", "/d\\x", "?x=1", "/a?b@c#d", "/%zz"};
    auto piece = [&] {
        std::string out;
        // Adds zero to three bytes, so the secret may also stand bare.
        for (std::size_t n = random() % 4; n > 0; --n) out += kBytes[random() % kBytes.size()];
        return out;
    };
    std::vector<std::string> urls;
    urls.reserve(count);
    while (urls.size() < count) {
        const std::string password = piece() + std::string(secret) + piece();
        // One result could be "http:" "/" "u" ":" password "@" authority "/", joined without
        // spaces.
        urls.push_back(pick(kSchemes) + pick(kSlashes) + pick(kUsers) + ":" + password + "@" + std::string(authority) +
                       pick(kRests));
    }
    return urls;
}

}  // namespace test_support
