// Service configuration from the credential file, the environment and
// VCAP_SERVICES, with restored environments and temporary folders.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/service_properties.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using core::ServicePropertyMap;

// Runs with a clean slate: no credential file variable, an empty home and
// working directory, no VANDREL_ variables, no VCAP_SERVICES.
class ServiceProperties : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::create_directories(work_ / "cwd");
        std::filesystem::create_directories(work_ / "home");
        std::filesystem::current_path(work_ / "cwd");
        env_.unset("MOLVO_CREDENTIALS_FILE").unset("VCAP_SERVICES").unset("HOMEDRIVE").unset("HOMEPATH");
        env_.unset("USERPROFILE").set("HOME", (work_ / "home").string());
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("VANDREL_", 0) == 0) env_.unset(entry.substr(0, entry.find('=')));
        }
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    ServicePropertyMap Lookup(const char* name = "vandrel") {
        auto found = core::GetServiceProperties(name);
        EXPECT_TRUE(found.ok());
        return found.ok() && found->has_value() ? **found : ServicePropertyMap{};
    }

    test_support::TempDir work_;
    test_support::ScopedEnv env_;
    std::filesystem::path previous_;
};

TEST(ParsePropertyStrings, LinesForTheServiceOnly) {
    struct Case {
        std::vector<std::string> lines;
        ServicePropertyMap expected;
    } cases[] = {
        {{"VANDREL_AUTH_TYPE=basic"}, {{"AUTH_TYPE", "basic"}}},
        {{"VANDREL_AUTH_TYPE =basic"}, {{"AUTH_TYPE ", "basic"}}},
        {{"  VANDREL_URL= http://x:1  "}, {{"URL", "http://x:1"}}},
        {{"VANDREL_PASSWORD=a=b=c"}, {{"PASSWORD", "a=b=c"}}},
        {{"VANDREL_URL=one", "VANDREL_URL=two"}, {{"URL", "two"}}},
        {{"VANDREL_url=x"}, {{"url", "x"}}},
        {{"VANDREL_=x", "VANDREL_URL", "", "  # VANDREL_URL=x", "vandrel_url=x", "OTHER_URL=x"}, {}},
    };
    for (const auto& c : cases) {
        auto props = core::detail::parsePropertyStrings("vandrel", c.lines);
        if (c.expected.empty()) {
            EXPECT_FALSE(props.has_value());
        } else {
            ASSERT_TRUE(props.has_value());
            EXPECT_EQ(*props, c.expected);
        }
    }
    EXPECT_FALSE(core::detail::parsePropertyStrings("vandrel", {}).has_value());
    EXPECT_EQ(core::detail::ServicePrefix("my-service.v2"), "MY_SERVICE.V2_");
}

TEST(ParseServiceBool, AcceptsTheFixedSpellingsOnly) {
    for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(core::ParseServiceBool(t), true) << t;
    for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(core::ParseServiceBool(f), false) << f;
    for (const char* x : {"", "yes", "tRUE", " true", "2"}) EXPECT_FALSE(core::ParseServiceBool(x).has_value()) << x;
}

TEST_F(ServiceProperties, EmptyServiceNameIsTheOnlyError) {
    auto found = core::GetServiceProperties("");
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error()->message(), "serviceName was not specified");
}

TEST_F(ServiceProperties, CredentialFileHidesEnvironmentAndVcap) {
    work_.write("cwd/molvo-credentials.env", "# comment\r\nVANDREL_URL=http://file:1\r\nVANDREL_APIKEY=k");
    env_.set("VANDREL_URL", "http://env:2").set("VANDREL_AUTH_TYPE", "basic");
    env_.set("VCAP_SERVICES", R"({"x":[{"name":"vandrel","credentials":{"url":"http://vcap"}}]})");
    EXPECT_EQ(Lookup(), (ServicePropertyMap{{"URL", "http://file:1"}, {"APIKEY", "k"}}));
}

TEST_F(ServiceProperties, FileForAnotherServiceFallsBackToTheEnvironment) {
    work_.write("cwd/molvo-credentials.env", "OTHER_URL=http://file\n");
    env_.set("VANDREL_URL", "http://env:2");
    EXPECT_EQ(Lookup(), (ServicePropertyMap{{"URL", "http://env:2"}}));
}

TEST_F(ServiceProperties, CredentialFileCandidatesInOrder) {
    auto named = work_.write("named.env", "VANDREL_URL=named\n");
    work_.write("cwd/molvo-credentials.env", "VANDREL_URL=cwd\n");
    work_.write("home/molvo-credentials.env", "VANDREL_URL=home\n");

    env_.set("MOLVO_CREDENTIALS_FILE", named.string());
    EXPECT_EQ(Lookup()["URL"], "named");
    env_.set("MOLVO_CREDENTIALS_FILE", (work_ / "missing.env").string());
    EXPECT_EQ(Lookup()["URL"], "cwd");
    std::filesystem::remove(work_ / "cwd/molvo-credentials.env");
    EXPECT_EQ(Lookup()["URL"], "home");
}

TEST_F(ServiceProperties, NoHomeDirectoryMeansNoHomeCandidate) {
    env_.unset("HOME");
    EXPECT_FALSE(core::detail::CredentialFilePath().has_value());
    auto found = core::GetServiceProperties("vandrel");
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found->has_value());
}

TEST_F(ServiceProperties, LinesAfterAnOverlongLineAreNotRead) {
    work_.write("cwd/molvo-credentials.env",
                "VANDREL_URL=first\nVANDREL_X=" + std::string(70000, 'x') + "\nVANDREL_APIKEY=late\n");
    EXPECT_EQ(Lookup(), (ServicePropertyMap{{"URL", "first"}}));
}

TEST_F(ServiceProperties, UnreadableCredentialFileCountsAsNoProperties) {
    std::filesystem::create_directories(work_ / "cwd/molvo-credentials.env");  // a directory "exists"
    env_.set("VANDREL_URL", "http://env");
    auto found = core::GetServiceProperties("vandrel");
    ASSERT_TRUE(found.ok());
    // The directory is the chosen file and yields nothing; the environment is next.
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((**found).at("URL"), "http://env");
}

struct VcapCase {
    const char* document;
    ServicePropertyMap expected;
};

TEST_F(ServiceProperties, VcapServicesEntries) {
    const VcapCase cases[] = {
        {R"({"vandrel":[{"name":"a","credentials":{"url":"http://first"}},{"name":"b","credentials":{"url":"http://second"}}]})",
         {{"URL", "http://first"}, {"AUTH_TYPE", "iam"}}},
        {R"({"vandrel":[{"name":"a","credentials":{"url":"http://first"}}],"other":[{"name":"vandrel","credentials":{"url":"http://named"}}]})",
         {{"URL", "http://named"}, {"AUTH_TYPE", "iam"}}},
        {R"({"k":[{"name":"vandrel","credentials":{"username":"u","apikey":"a"}}]})",
         {{"USERNAME", "u"}, {"APIKEY", "a"}, {"AUTH_TYPE", "iam"}}},
        {R"({"k":[{"Name":"vandrel","Credentials":{"PASSWORD":"p"}}]})", {{"PASSWORD", "p"}, {"AUTH_TYPE", "basic"}}},
        {R"({"k":[{"name":"vandrel","credentials":{"url":""}}]})", {}},
        {R"({"k":[{"name":"vandrel"}],"vandrel":[{"name":"x","credentials":{"url":"u"}}]})", {}},
        {R"({"k":[{"name":"Vandrel","credentials":{"url":"u"}}]})", {}},
        {R"({"k":[{"name":7,"credentials":{"url":"u"}}]})", {}},
        {R"({"k":{"name":"vandrel"}})", {}},
        {R"([1,2])", {}},
        {R"(not json)", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        env_.set("VCAP_SERVICES", c.document);
        auto found = core::GetServiceProperties("vandrel");
        ASSERT_TRUE(found.ok()) << c.document;
        if (c.expected.empty()) {
            EXPECT_FALSE(found->has_value()) << c.document;
        } else {
            ASSERT_TRUE(found->has_value()) << c.document;
            EXPECT_EQ(**found, c.expected) << c.document;
        }
    }
}

}  // namespace
