// The one loopback rule: this machine by address, in every spelling libcurl
// reads as one, and by no name but "localhost".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/url/loopback.hpp"

namespace {

TEST(LoopbackHost, ThisMachineByAddressAndByNoOtherName) {
    struct Case {
        std::string host;
        bool loopback;
    };
    const std::vector<Case> cases = {
        {"localhost", true},
        {"LOCALHOST", true},
        {"LocalHost", true},
        {"127.0.0.1", true},
        {"127.255.255.254", true},
        {"127.1", true},
        {"127.0.1", true},
        {"2130706433", true},
        {"2130706432", true},  // 127.0.0.0
        {"0x7f.1", true},
        {"0X7F.0.0.1", true},
        {"0x7f000001", true},
        {"0177.0.0.1", true},
        {"00000000000000000177.1", true},
        {"127.0.0x0.0", true},
        {"[::1]", true},
        {"::1", true},
        {"[0:0:0:0:0:0:0:1]", true},
        {"[0000:0000:0000:0000:0000:0000:0000:0001]", true},
        {"[::ffff:127.0.0.1]", true},
        {"[::ffff:7f00:1]", true},
        {"[::FFFF:7F01:203]", true},
        {"::1%lo", true},  // a zone names an interface
        // Names other than localhost, never looked up.
        {"localhost.", false},
        {"db.localhost", false},
        {"localhost.example.com", false},
        {"127.0.0.1.example.com", false},
        {"127.0.0.1.", false},
        {"example.com", false},
        {"", false},
        // Addresses of other machines, and what libcurl takes for a name.
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"0.0.0.0", false},
        {"2130706431", false},  // 126.255.255.255
        {"2147483647", true},   // 127.255.255.255
        {"2147483648", false},  // 128.0.0.0
        {"4294967296", false},  // past 32 bits: a name
        {"127.0.0.08", false},  // "08" is no octal number: a name
        {"127.0.0.1.5", false},
        {"127.256", true},       // 127.0.1.0
        {"127.16777216", false}, // past the 24 bits that are left: a name
        {"0x", false},
        {"+127.0.0.1", false},
        {"127.-1", false},
        {"[::2]", false},
        {"[::]", false},
        {"[::ffff:128.0.0.1]", false},
        {"[::127.0.0.1]", false},  // IPv4-compatible, not mapped
        {"[64:ff9b::7f00:1]", false},
        {"[::1", false},
        {"[localhost]", false},
        {std::string("::1\0x", 5), false},
        {std::string("127.0.0.1\0", 10), false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::url::IsLoopbackHost(c.host), c.loopback) << "'" << c.host << "'";
}

}  // namespace
