// The secrets room's rules that find a secret by where it stands in text:
// URLs in free text, forms, multipart parts, JSON members, header lines and
// the dumps' heads and bodies.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/secrets/masks.hpp"

namespace {

using platform::secrets::MaskUrls;

// In free text a URL ends at the next white space or quote (one URL
// whatever bytes it holds: UrlMask.OneUrlWhateverBytesItHolds).
TEST(SecretMasks, UrlsInFreeText) {
    const std::pair<std::string, std::string> text[] = {
        {"GET http://u:SECRET/x@h:1/ and https://v:p#q@g/",
         "GET http://u:[redacted]@h:1/ and https://v:[redacted]@g/"},
        {"parse \"http://u:a@b@h/\": x", "parse \"http://u:[redacted]@h/\": x"},
        {"url 'http://u:p@h/' then a@b", "url 'http://u:[redacted]@h/' then a@b"},
        {"http://u:p", "http://u:p"},
        {"see http://a and b:c@d", "see http://a and b:c@d"},
        {"VANDREL_URL=http:u:SECRET@127.0.0.1:9/ (a@b)", "VANDREL_URL=http:u:[redacted]@127.0.0.1:9/ (a@b)"},
        {"(http://u:p@h/),http://v:q@g/", "(http://u:[redacted]@h/),http://v:[redacted]@g/"},
        {"x=://u:p/q@h", "x=://u:[redacted]@h"},
        // Without a scheme; a user name holding an '@' where the slashes slipped.
        {"Location: //u:SECRET@h/x", "Location: //u:[redacted]@h/x"},
        {"(//u:p/q@h/x) //:p@h", "(//u:[redacted]@h/x) //:[redacted]@h"},
        {"see http:me@example.com:SECRET@h/ and mailto:me@example.com", "see http:me@example.com:[redacted]@h/ and mailto:me@example.com"},
        {"a//b/c@d http:///c:d", "a//b/c@d http:///c:d"},
    };
    for (const auto& [in, out] : text) EXPECT_EQ(MaskUrls(in), out) << in;
}

}  // namespace
