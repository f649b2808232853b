// The SDK logger's levels and destinations, and its sanitized lines.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <vector>

#include "core/logger.hpp"
#include "core/secret_sanitizer.hpp"
#include "core/service_properties.hpp"
#include "support/scoped_env.hpp"

namespace {

struct Sinks {
    std::ostringstream info, error;
    std::shared_ptr<core::LineWriter> infoWriter = std::make_shared<core::LineWriter>(info);
    std::shared_ptr<core::LineWriter> errorWriter = std::make_shared<core::LineWriter>(error);
};

void WriteAll(core::Logger& logger) {
    logger.Error("e");
    logger.Warn("w");
    logger.Info("i");
    logger.Debug("d");
}

TEST(Logger, EachLevelWritesItsOwnAndTheMoreSevere) {
    struct Case {
        core::LogLevel level;
        const char* info;
        const char* error;
    } cases[] = {
        {core::LevelNone, "", ""},
        {core::LevelError, "", "[Error] e"},
        {core::LevelWarn, "[Warn] w", "[Error] e"},
        {core::LevelInfo, "[Warn] w|[Info] i", "[Error] e"},
        {core::LevelDebug, "[Warn] w|[Info] i|[Debug] d", "[Error] e"},
    };
    const std::regex stamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
    auto strip = [&](const std::string& text) {
        std::string lines = std::regex_replace(text, stamp, "");
        std::string joined;
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);) joined += (joined.empty() ? "" : "|") + line;
        return joined;
    };
    for (const auto& c : cases) {
        Sinks sinks;
        auto logger = core::NewLogger(c.level, sinks.infoWriter, sinks.errorWriter);
        WriteAll(*logger);
        EXPECT_EQ(strip(sinks.info.str()), c.info) << c.level;
        EXPECT_EQ(strip(sinks.error.str()), c.error) << c.level;
    }
}

TEST(Logger, LinesStartWithDateAndTimeAndEndWithOneLineFeed) {
    std::ostringstream out;
    auto writer = std::make_shared<core::LineWriter>(out);
    auto logger = core::NewLogger(core::LevelDebug, writer, writer);
    logger->Error("first");
    logger->Info("second\n");
    logger->Log(core::LevelDebug, "100% raw %s");
    std::string text = out.str();
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \[Error\] first\n)"
                                                  R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \[Info\] second\n)"
                                                  R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} 100% raw %s\n)")))
        << text;
}

// The secrets of a service configuration are registered where the core
// reads them; every line the logger writes, the trace among them, masks
// them whatever text stands around them.
TEST(Logger, LinesMaskTheSecretsTheServiceConfigurationGave) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
        std::string secret;
    };
    const std::vector<Case> cases = {
        {"password", {{"AUTH_TYPE", "basic"}, {"USERNAME", "u"}, {"PASSWORD", "Log-Pass-1"}}, "Log-Pass-1"},
        {"API key", {{"AUTH_TYPE", "iam"}, {"APIKEY", "Log-ApiKey-2"}}, "Log-ApiKey-2"},
        {"client secret",
         {{"APIKEY", "Log-ApiKey-3"}, {"CLIENT_ID", "c"}, {"CLIENT_SECRET", "Log-Client-3"}},
         "Log-Client-3"},
        {"bearer token", {{"AUTH_TYPE", "bearerToken"}, {"BEARER_TOKEN", "Log-Bearer-4"}}, "Log-Bearer-4"},
        {"service URL's password", {{"URL", "http://u:Log-Url-5@127.0.0.1:9/"}}, "Log-Url-5"},
        {"token service URL's password", {{"APIKEY", "k"}, {"AUTH_URL", "https://t:Log-Auth-6@iam.example"}},
         "Log-Auth-6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedEnv env("MOLVO_CREDENTIALS_FILE", std::nullopt);
        for (const auto& [name, value] : c.env) env.set("LOGSVC_" + name, value);
        ASSERT_TRUE(core::getServiceProperties("logsvc").ok());

        std::ostringstream out;
        auto writer = std::make_shared<core::LineWriter>(out);
        auto logger = core::NewLogger(core::LevelDebug, writer, writer);
        logger->Debug("the server said: " + c.secret + " is wrong");
        logger->Error("{\"echo\":\"" + c.secret + "\"}");
        EXPECT_EQ(out.str().find(c.secret), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("the server said: [redacted] is wrong"), std::string::npos) << out.str();
    }
}

TEST(Logger, LevelQueriesAndTheProcessWideLogger) {
    auto logger = core::NewLogger(core::LevelInfo);
    EXPECT_FALSE(logger->IsLogLevelEnabled(core::LevelDebug));
    EXPECT_TRUE(logger->IsLogLevelEnabled(core::LevelInfo));
    logger->SetLogLevel(core::LevelDebug);
    EXPECT_EQ(logger->GetLogLevel(), core::LevelDebug);

    EXPECT_EQ(core::GetLogger()->GetLogLevel(), core::LevelError);
    auto previous = core::GetLogger();
    core::SetLogger(logger);
    EXPECT_EQ(core::GetLogger(), logger);
    core::SetLogger(previous);
}

TEST(SecretSanitizer, EveryLoggedLinePassesThroughIt) {
    std::ostringstream out;
    auto writer = std::make_shared<core::LineWriter>(out);
    auto previous = core::GetLogger();
    core::SetLogger(core::NewLogger(core::LevelDebug, writer, writer));
    core::LogDebugSanitized("Authorization: Bearer tok");
    core::LogSanitized(core::LevelDebug, "[DEBUG] GET http://u:p@h/");
    core::SetLogger(previous);
    EXPECT_EQ(out.str().find("tok"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find(":p@"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("[Debug] Authorization: [redacted]"), std::string::npos) << out.str();
}

}  // namespace
