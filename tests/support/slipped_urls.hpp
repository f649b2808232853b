#pragma once
// Service URLs whose "//" slipped ("http:u:p@h/", "http:/…", "http:///…"),
// made at random from a fixed seed: user names that hold an '@' (plain or
// encoded), passwords that hold bytes a URL may not hold unencoded, paths
// and queries after the authority. The masks must hide the password of
// every one of them.

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// `count` URLs, each with `secret` inside its password and `authority`
// ("127.0.0.1:9") after it; the same for the same seed.
std::vector<std::string> RandomSlippedUrls(std::size_t count, unsigned seed, std::string_view secret,
                                           std::string_view authority);

}  // namespace test_support
