// The registry of secrets holds what the process holds: a program that
// renews a short-lived token 10,000 times, and one that makes and drops
// 10,000 basic authenticators with distinct passwords (a server with one
// client per tenant), keep their resident memory flat after the first 100,
// within 8 times the bytes of the values they hold, and the values let go
// are no longer masked; 10,000 values held at once cost within 8 times
// their bytes. A program of its own, so that no other test's
// registrations or allocations weigh in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/basic_authenticator.hpp"
#include "core/iam_authenticator.hpp"
#include "core/secret_registry.hpp"
#include "platform/http/transport.hpp"
#include "platform/secrets/registry.hpp"
#include "support/http_server.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANDREL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANDREL_SANITIZED 1
#endif

namespace {

// The sanitizers' allocators keep freed blocks (a quarantine) and state per
// thread of their own, so resident memory measures them rather than the
// program: there the programs run shorter, for what they mask, and skip
// the bound.
#ifdef VANDREL_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr int kSteps = kSanitized ? 300 : 10'000;
constexpr const char* kWhySkipped =
    "resident memory under a sanitizer measures its allocator's quarantine and per-thread state";

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A token of `length` bytes, distinct for each `n`.
std::string Token(std::size_t n, std::size_t length) {
    std::string token = "tok-" + std::to_string(n) + "-";
    while (token.size() < length) token += static_cast<char>('a' + (token.size() * 7 + n) % 26);
    return token;
}

// Runs `step` (1..count) and gives the growth of resident memory from
// after step 100 to after step `count`.
std::int64_t GrowthAfterTheFirstHundred(int count, const std::function<void(int)>& step,
                                        const std::function<void()>& settle = [] {}) {
    std::int64_t after_hundred = 0;
    for (int i = 1; i <= count; ++i) {
        step(i);
        if (i % 100 == 0) settle();
        if (i == 100) after_hundred = static_cast<std::int64_t>(ResidentBytes());
    }
    return static_cast<std::int64_t>(ResidentBytes()) - after_hundred;
}

// What the allocator may keep beside the held values' own bound: a few
// pages of arenas and the registry's index, rebuilt as values come.
constexpr std::int64_t kSlack = 1 << 20;

TEST(SecretLifetime, RenewedTokensLeaveTheRegistry) {
    for (std::size_t length : {40, 1024}) {
        SCOPED_TRACE(std::to_string(length) + "-byte tokens");
        // Each answer is a token of its own; the clock moves past each
        // token's end, so that every request fetches the next.
        std::atomic<std::int64_t> now{1'000'000};
        std::atomic<std::size_t> issued{0};
        test_support::HttpServer service;
        service.Handle("POST", "/identity/token", [&](const httplib::Request&, httplib::Response& res) {
            const std::size_t n = ++issued;
            res.set_content(R"({"access_token":")" + Token(n, length) + R"(","refresh_token":")" +
                                Token(n + 1'000'000, length) + R"(","token_type":"Bearer","expires_in":3600,)" +
                                R"("expiration":)" + std::to_string(now.load() + 3600) + "}",
                            "application/json");
        });
        auto made = core::NewIamAuthenticator("renewing-api-key", service.url(), "", "", false);
        ASSERT_TRUE(made.ok());
        auto authenticator = made.value();
        authenticator->SetClock([&] { return now.load(); });

        const std::int64_t growth = GrowthAfterTheFirstHundred(
            kSteps,
            [&](int) {
                now += 7200;
                platform::http::Request request;
                ASSERT_TRUE(authenticator->Authenticate(request).ok());
            },
            [&] { service.clear_requests(); });
        // Held: the API key, the newest access and refresh tokens and the
        // two before them.
        const std::int64_t held = static_cast<std::int64_t>(16 + 4 * length);
        if (!kSanitized) {
            EXPECT_LE(growth, 8 * held + kSlack) << "grew " << growth << " bytes";
        }

        const std::size_t last = issued.load();
        EXPECT_EQ(core::secrets::Mask(Token(1, length)), Token(1, length)) << "the first token is gone";
        EXPECT_EQ(core::secrets::Mask(Token(last - 2, length)), Token(last - 2, length));
        EXPECT_EQ(core::secrets::Mask(Token(last - 1, length)), "[redacted]") << "the one before stays";
        EXPECT_EQ(core::secrets::Mask(Token(last, length)), "[redacted]");
        EXPECT_EQ(core::secrets::Mask(Token(last + 1'000'000, length)), "[redacted]");
    }
    if (kSanitized) GTEST_SKIP() << kWhySkipped;
}

TEST(SecretLifetime, ADroppedAuthenticatorsPasswordLeavesTheRegistry) {
    auto password = [](int i) { return "tenant-password-" + std::to_string(i) + "-of-forty-bytes-xxxxxx"; };
    core::BasicAuthenticator kept("tenant", password(0));
    const std::int64_t growth = GrowthAfterTheFirstHundred(kSteps, [&](int i) {
        auto made = core::NewBasicAuthenticator("tenant", password(i));
        ASSERT_TRUE(made.ok());
        platform::http::Request request;
        ASSERT_TRUE(made.value()->Authenticate(request).ok());
        // A copy, as a server's per-tenant set-up makes, shares what it holds.
        const core::BasicAuthenticator copy = *made.value();
        EXPECT_EQ(core::secrets::Mask(password(i)), "[redacted]");
    });
    EXPECT_EQ(core::secrets::Mask(password(kSteps / 2)), password(kSteps / 2));
    EXPECT_EQ(core::secrets::Mask(password(0)), "[redacted]") << "the kept authenticator still holds it";
    if (kSanitized) GTEST_SKIP() << kWhySkipped;
    EXPECT_LE(growth, 8 * static_cast<std::int64_t>(password(0).size()) + kSlack) << "grew " << growth << " bytes";
}

TEST(SecretLifetime, ManyValuesHeldAtOnceCostWithinEightTimesTheirBytes) {
    // The first row runs on a heap no row has used: its bound, for the
    // registry's table, index and each holder's Held beside the values, has
    // no slack.
    const struct {
        std::size_t length;
        std::int64_t slack;
    } rows[] = {{40, 0}, {40, kSlack}, {1024, kSlack}};
    for (const auto& row : rows) {
        const std::size_t length = row.length;
        SCOPED_TRACE(std::to_string(length) + "-byte values, " + std::to_string(row.slack) + " bytes of slack");
        platform::secrets::Registry registry;
        std::vector<platform::secrets::Held> held;
        held.reserve(kSteps);
        const std::int64_t growth =
            GrowthAfterTheFirstHundred(kSteps, [&](int i) { held.push_back(registry.Hold(Token(i, length))); });
        for (int i : {1, kSteps / 2, kSteps}) EXPECT_EQ(registry.Mask(Token(i, length)), "[redacted]") << i;
        if (!kSanitized) {
            const auto bytes = static_cast<std::int64_t>((kSteps - 100) * length);
            EXPECT_LE(growth, 8 * bytes + row.slack) << "grew " << growth << " bytes for " << bytes;
        }
        held.clear();
        EXPECT_EQ(registry.Mask(Token(kSteps / 2, length)), Token(kSteps / 2, length)) << "let go with the last holder";
    }
    if (kSanitized) GTEST_SKIP() << kWhySkipped;
}

}  // namespace
