/*
 * Checks base64 encoding and decoding in both alphabets, with and without padding. Fixed vectors
 * pin the exact text, a round trip covers the four combinations over many byte values, and
 * malformed input must give an error that names the offending position. The decoder is strict:
 * text in one form is refused when another is asked for, so both sides must be given the same
 * alphabet and padding.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/encoding/base64.hpp"

using namespace platform::encoding;

namespace {

struct Form {
    const char* name;
    Base64Alphabet alphabet;
    Base64Padding padding;
};

constexpr Form kForms[] = {
    {"standard padded", Base64Alphabet::Standard, Base64Padding::Padded},
    {"standard unpadded", Base64Alphabet::Standard, Base64Padding::Unpadded},
    {"url padded", Base64Alphabet::Url, Base64Padding::Padded},
    {"url unpadded", Base64Alphabet::Url, Base64Padding::Unpadded},
};

TEST(Base64, KnownVectors) {
    struct Row {
        std::string bytes;
        const char* standard_padded;
        const char* url_unpadded;
    };
    // The bytes fb ff fe split into the six-bit values 62, 63, 63, 62, the two on which the
    // alphabets differ: "+//+" against "-__-". The row with a NUL gives its length, since a plain
    // literal would end there.
    const Row rows[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"\xfb\xff\xfe", "+//+", "-__-"},
        {std::string("\0\x01", 2), "AAE=", "AAE"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(base64_encode(r.bytes), r.standard_padded);
        EXPECT_EQ(base64_encode(r.bytes, Base64Alphabet::Url, Base64Padding::Unpadded), r.url_unpadded);
        auto a = base64_decode(r.standard_padded);
        ASSERT_TRUE(a.ok()) << r.standard_padded;
        EXPECT_EQ(*a, r.bytes);
        auto b = base64_decode(r.url_unpadded, Base64Alphabet::Url, Base64Padding::Unpadded);
        ASSERT_TRUE(b.ok()) << r.url_unpadded;
        EXPECT_EQ(*b, r.bytes);
    }
}

TEST(Base64, RoundTripInEveryForm) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (const auto& f : kForms)
        for (std::size_t len = 0; len < 8; ++len) {
            // Takes 4 * len bytes: none at 250 for len 0, 28 bytes from 40 for len 7. The lengths
            // leave every remainder modulo 3, so each kind of final group occurs.
            const std::string bytes = all.substr(250 - len * 30, len + 3 * len);
            auto back = base64_decode(base64_encode(bytes, f.alphabet, f.padding), f.alphabet, f.padding);
            ASSERT_TRUE(back.ok()) << f.name;
            EXPECT_EQ(*back, bytes) << f.name;
        }
}

TEST(Base64, MalformedInputIsAnError) {
    struct Row {
        const char* text;
        Base64Alphabet alphabet;
        Base64Padding padding;
        std::size_t at;
    };
    // An illegal character is reported at its own offset, as the space at 2. An incomplete group
    // is reported where it starts: 0 for "Zg", 4 for "Zm9vY".
    const Row rows[] = {
        {"Zg", Base64Alphabet::Standard, Base64Padding::Padded, 0},  // padding missing
        {"Zg==", Base64Alphabet::Url, Base64Padding::Unpadded, 2},   // padding not allowed
        {"-__-", Base64Alphabet::Standard, Base64Padding::Padded, 0},
        {"+//+", Base64Alphabet::Url, Base64Padding::Unpadded, 0},
        {"Zm9vY", Base64Alphabet::Url, Base64Padding::Unpadded, 4},  // a lone last character
        {"Zm=v", Base64Alphabet::Standard, Base64Padding::Padded, 2},
        {"Zm 9v", Base64Alphabet::Standard, Base64Padding::Unpadded, 2},
    };
    for (const auto& r : rows) {
        auto d = base64_decode(r.text, r.alphabet, r.padding);
        ASSERT_FALSE(d.ok()) << r.text;
        EXPECT_EQ(d.error()->message(), "illegal base64 data at input byte " + std::to_string(r.at))
            << r.text;
    }
}

}  // namespace
