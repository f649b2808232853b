// The service object: construction from options and from external
// configuration (credential files and environment in temporary folders),
// its configuration methods, and the SDK headers every operation sends.

#include <gtest/gtest.h>

#include <regex>

#include "core/basic_authenticator.hpp"
#include "core/bearer_token_authenticator.hpp"
#include "core/noauth_authenticator.hpp"
#include "dbclient/auth/couchdb_session_authenticator.hpp"
#include "dbclient/common/headers.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dbclient::vandrelv1;
using test_support::ScopedEnv;
using test_support::TempDir;

// Checks how a service object gets its URL, authenticator and switches, first from options alone
// and then with credential files and environment variables. The configuration tests build an
// IsolatedConfig before they create the service, because the constructor function reads the file
// and the environment during the call. The larger tests loop over a table of cases and create a
// fresh service for each. Later tests cover what a clone shares with its original, the refusal of
// regional URLs and the headers that identify the SDK.
const char* kBadURLText = "The URL property is invalid. Please remove any surrounding {, }, or \" characters.";

// No configuration reaches the test except what it writes itself.
class IsolatedConfig {
public:
    // The credentials path is set before the file exists; credentials() creates it later at the
    // same path. HOME and its Windows counterparts are redirected or cleared so that a
    // configuration in the developer's own home folder cannot change a result.
    IsolatedConfig() {
        env.set("MOLVO_CREDENTIALS_FILE", (dir / "credentials.env").string())
            .set("HOME", dir.str())
            .unset("HOMEDRIVE")
            .unset("HOMEPATH")
            .unset("USERPROFILE")
            .unset("VCAP_SERVICES");
        // Both prefixes are cleared because one case asks for the service name "other", whose
        // properties start with OTHER_. A new property used in a case belongs in this list too, or
        // a value from the surrounding shell could leak in.
        for (const char* key : {"URL", "AUTH_TYPE", "USERNAME", "PASSWORD", "APIKEY", "BEARER_TOKEN", "DISABLE_SSL",
                                "ENABLE_GZIP", "ENABLE_RETRIES", "MAX_RETRIES", "RETRY_INTERVAL"}) {
            env.unset(std::string("VANDREL_") + key);
            env.unset(std::string("OTHER_") + key);
        }
    }
    // Call it before the service is created. An empty text leaves a file without properties, which
    // lets the environment be consulted next.
    void credentials(const std::string& text) { dir.write("credentials.env", text); }

    // Declared before env, so it is destroyed after env and the folder outlasts the object whose
    // variables point into it.
    TempDir dir;
    ScopedEnv env;
};

// URL cases need some authenticator, since a null one is refused with an error of its own and
// would hide the URL result.
core::AuthenticatorPtr NoAuth() { return core::NewNoAuthAuthenticator().value(); }

// An empty URL means the default one. The BasicAuthenticator with an empty username is made
// directly with make_shared, so its error shows that creating the service validates the
// authenticator it is given.
TEST(NewVandrelV1, UrlDefaultsAndRefusals) {
    struct Case {
        std::string url;
        core::AuthenticatorPtr auth;
        std::string want;  // the service URL, or the error text
        bool fails;
    } cases[] = {
        {"", NoAuth(), DEFAULT_SERVICE_URL, false},
        {"https://db.example:6984/x", NoAuth(), "https://db.example:6984/x", false},
        {"{https://db.example}", NoAuth(), kBadURLText, true},
        {"\"https://db.example\"", NoAuth(), kBadURLText, true},
        {"", nullptr, "Authentication information was not properly configured.", true},
        {"", std::make_shared<core::BasicAuthenticator>("", "p"),
         "The Username property is required but was not specified.", true},
    };
    for (const auto& c : cases) {
        VandrelV1Options options{"", c.url, c.auth};
        auto made = NewVandrelV1(options);
        if (c.fails) {
            ASSERT_FALSE(made.ok()) << c.url;
            EXPECT_EQ(made.error()->message(), c.want);
            continue;
        }
        ASSERT_TRUE(made.ok()) << made.error()->message();
        EXPECT_EQ(made.value()->GetServiceURL(), c.want);
        EXPECT_TRUE(made.value()->GetEnableGzipCompression());
        EXPECT_EQ(options.URL, c.url);  // never written
    }
    EXPECT_FALSE(NewVandrelV1(nullptr).ok());
}

// The order is options, then credential file, then environment, then default. A property that is
// present but empty, as in "VANDREL_URL=", counts as not given and ends at the default URL.
TEST(NewVandrelV1UsingExternalConfig, UrlPrecedence) {
    struct Case {
        std::string optionsURL;
        std::string credentialFile;
        // nullopt leaves the variable unset, which differs from setting it to an empty string.
        std::optional<std::string> envURL;
        std::string want;
    } cases[] = {
        {"", "", std::nullopt, DEFAULT_SERVICE_URL},
        {"", "VANDREL_URL=http://file.example\n", std::nullopt, "http://file.example"},
        {"", "", "http://env.example", "http://env.example"},
        // The credential file wins over the environment: the first source
        // with properties is used alone.
        {"", "VANDREL_URL=http://file.example\n", "http://env.example", "http://file.example"},
        {"http://options.example", "VANDREL_URL=http://file.example\n", std::nullopt, "http://options.example"},
        {"", "VANDREL_URL=\n", std::nullopt, DEFAULT_SERVICE_URL},
    };
    for (const auto& c : cases) {
        IsolatedConfig config;
        config.credentials(c.credentialFile);
        if (c.envURL) config.env.set("VANDREL_URL", *c.envURL);
        VandrelV1Options options{"", c.optionsURL, NoAuth()};
        // Service and error come back side by side rather than as one or the other, because a
        // refused URL property yields both.
        auto [service, err] = NewVandrelV1UsingExternalConfig(options);
        // GoogleTest evaluates the streamed part only when the check fails, so a null err is not
        // dereferenced here.
        ASSERT_EQ(err, nullptr) << err->message();
        ASSERT_TRUE(service);
        EXPECT_EQ(service->GetServiceURL(), c.want) << c.credentialFile;
        // The default service name is written back into the caller's options, while the URL found
        // in the configuration is not.
        EXPECT_EQ(options.ServiceName, "vandrel");
        EXPECT_EQ(options.URL, c.optionsURL);
    }
}

// With no authenticator in the options, one is made from the properties. The type is matched
// without regard to case, so "noauth" yields "noAuth" and "couchdb_session" yields
// "COUCHDB_SESSION". The service name picks the prefix: "other" reads OTHER_AUTH_TYPE.
TEST(NewVandrelV1UsingExternalConfig, AuthenticatorFromTheFactory) {
    struct Case {
        std::string credentialFile;
        std::string serviceName;
        std::string authType;  // of the authenticator written into the options
        std::string error;
    } cases[] = {
        {"VANDREL_AUTH_TYPE=noauth\n", "", "noAuth", ""},
        {"VANDREL_AUTH_TYPE=basic\nVANDREL_USERNAME=u\nVANDREL_PASSWORD=p\n", "", "basic", ""},
        {"VANDREL_AUTH_TYPE=couchdb_session\nVANDREL_USERNAME=u\nVANDREL_PASSWORD=p\n", "", "COUCHDB_SESSION", ""},
        {"OTHER_AUTH_TYPE=bearerToken\nOTHER_BEARER_TOKEN=t\n", "other", "bearerToken", ""},
        {"VANDREL_AUTH_TYPE=magic\n", "", "", "Unrecognized authentication type: magic"},
        {"VANDREL_AUTH_TYPE=COUCHDB_SESSION\nVANDREL_URL=http://x\nVANDREL_DISABLE_SSL=true\n", "", "",
         "The Username property is required but was not specified."},
        {"", "", "", "Authentication information was not properly configured."},
    };
    for (const auto& c : cases) {
        IsolatedConfig config;
        config.credentials(c.credentialFile);
        VandrelV1Options options{c.serviceName, "", nullptr};
        auto [service, err] = NewVandrelV1UsingExternalConfig(options);
        // Stands before the error branch on purpose of coverage: the name is filled in even when
        // the call fails.
        EXPECT_EQ(options.ServiceName, c.serviceName.empty() ? "vandrel" : c.serviceName);
        if (!c.error.empty()) {
            ASSERT_NE(err, nullptr) << c.credentialFile;
            EXPECT_EQ(err->message(), c.error);
            EXPECT_EQ(service, nullptr);
            continue;
        }
        ASSERT_EQ(err, nullptr) << c.credentialFile << err->message();
        ASSERT_TRUE(options.Authenticator);
        EXPECT_EQ(options.Authenticator->AuthenticationType(), c.authType);
        // The service and the caller's options hold the same authenticator object, not two equal
        // ones.
        EXPECT_EQ(service->Service->Options->Authenticator, options.Authenticator);
    }
}

// The configured type "magic" is an error when the factory has to use it, so a null error here
// shows that the caller's authenticator takes its place.
TEST(NewVandrelV1UsingExternalConfig, CallerAuthenticatorIsKept) {
    IsolatedConfig config;
    config.credentials("VANDREL_AUTH_TYPE=magic\n");
    auto mine = NoAuth();
    VandrelV1Options options{"", "", mine};
    auto [service, err] = NewVandrelV1UsingExternalConfig(options);
    ASSERT_EQ(err, nullptr) << err->message();
    EXPECT_EQ(options.Authenticator, mine);
}

TEST(NewVandrelV1UsingExternalConfig, RefusedUrlPropertyComesBackWithTheService) {
    IsolatedConfig config;
    config.credentials("VANDREL_AUTH_TYPE=noauth\nVANDREL_URL={http://x}\n");
    VandrelV1Options options;
    auto [service, err] = NewVandrelV1UsingExternalConfig(options);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->message(), kBadURLText);
    // Unlike a missing authenticator, a refused URL still leaves a usable service, which stays on
    // the default URL.
    ASSERT_TRUE(service);
    EXPECT_EQ(service->GetServiceURL(), DEFAULT_SERVICE_URL);
}

// Compression is on by default and is therefore tested by turning it off; retries are tested by
// turning them on. DISABLE_SSL is absent from the file, so certificate checks must remain on.
TEST(NewVandrelV1UsingExternalConfig, OtherPropertiesApply) {
    IsolatedConfig config;
    config.credentials("VANDREL_AUTH_TYPE=noauth\nVANDREL_ENABLE_GZIP=false\nVANDREL_ENABLE_RETRIES=true\n");
    VandrelV1Options options;
    auto [service, err] = NewVandrelV1UsingExternalConfig(options);
    ASSERT_EQ(err, nullptr) << err->message();
    EXPECT_FALSE(service->GetEnableGzipCompression());
    EXPECT_TRUE(service->Service->Client->Retrying());
    service->DisableRetries();
    EXPECT_FALSE(service->Service->Client->Retrying());
    EXPECT_FALSE(service->Service->IsSSLDisabled());
}

// URL and compression belong to each copy. The authenticator and the header map are held by
// pointer in both, so a change inside the map shows in both, while giving the clone another map
// leaves the original's alone.
TEST(VandrelV1, CloneSharesWhatTheBaseServiceShares) {
    auto original = NewVandrelV1(VandrelV1Options{"", "http://a.example", NoAuth()}).value();
    auto headers = std::make_shared<core::HeaderMap>(core::HeaderMap{{"X-A", {"1"}}});
    original->SetDefaultHeaders(headers);
    auto clone = original->Clone();
    ASSERT_TRUE(clone && clone->Service);

    ASSERT_TRUE(clone->SetServiceURL("http://b.example").ok());
    clone->SetEnableGzipCompression(false);
    EXPECT_EQ(original->GetServiceURL(), "http://a.example");
    EXPECT_TRUE(original->GetEnableGzipCompression());
    EXPECT_EQ(clone->Service->Options->Authenticator, original->Service->Options->Authenticator);

    (*headers)["X-A"] = {"2"};  // seen by both
    EXPECT_EQ(clone->Service->DefaultHeaders->at("X-A").front(), "2");
    clone->SetDefaultHeaders(std::make_shared<core::HeaderMap>());
    EXPECT_EQ(original->Service->DefaultHeaders, headers);

    // A refused URL leaves the previous one in place. An empty URL is accepted here and stored as
    // empty, whereas at construction it stands for the default.
    EXPECT_FALSE(clone->SetServiceURL("\"x\"").ok());
    EXPECT_EQ(clone->GetServiceURL(), "http://b.example");
    EXPECT_TRUE(clone->SetServiceURL("").ok());
    EXPECT_EQ(clone->GetServiceURL(), "");
}

TEST(VandrelV1, NoRegionalUrls) {
    auto url = GetServiceURLForRegion("eu-de");
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.error()->message(), "service does not support regional URLs");
}

TEST(SdkHeaders, AnalyticsAndUserAgent) {
    auto headers = dbclient::common::GetSdkHeaders("vandrel", "V1", "PostChangesAsStream");
    // Pins the count as well, so an additional header has to be added to this test.
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers.at("X-ZuzodOroru-SDK-Analytics"),
              "service_name=vandrel;service_version=V1;operation_id=PostChangesAsStream");
    EXPECT_EQ(headers.at("User-Agent"), dbclient::common::GetUserAgent());

    // Kept as a reference because its address is compared at the end.
    const std::string& info = dbclient::common::GetSystemInfo();
    // regex_match must cover the whole text, and \S+ keeps blanks out of the compiler version.
    EXPECT_TRUE(std::regex_match(info, std::regex(R"(\(lang=cpp; arch=[a-z0-9]+; os=[a-z]+; cpp\.version=\S+\))")))
        << info;
#if defined(__linux__) && defined(__x86_64__)
    // The x86_64 architecture is reported under the name amd64.
    EXPECT_NE(info.find("arch=amd64; os=linux"), std::string::npos) << info;
#endif
#if defined(__GNUC__) && !defined(__clang__)
    // Clang defines __GNUC__ as well, so it has to be excluded before a gcc version can be
    // expected.
    EXPECT_NE(info.find("cpp.version=gcc-" + std::to_string(__GNUC__) + "."), std::string::npos) << info;
#endif
    // The SDK version is written out here and has to change together with the one in the headers
    // code.
    EXPECT_EQ(dbclient::common::GetUserAgent(), "vandrel-cpp-sdk/0.0.33 " + info);
    // One text for the process.
    EXPECT_EQ(&dbclient::common::GetSystemInfo(), &info);
}

}  // namespace
