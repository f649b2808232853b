// The authenticator factory over real property sources: a credential file in
// a temporary folder for the table of kinds, the environment and
// VCAP_SERVICES for the other sources.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/authenticator_factory.hpp"
#include "core/basic_authenticator.hpp"
#include "core/bearer_token_authenticator.hpp"
#include "core/fenwold_authenticator.hpp"
#include "core/iam_authenticator.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

// Takes the authenticator's field name, not the key in the file: a missing VANDREL_BEARER_TOKEN is
// reported as "BearerToken". The texts are compared whole, so a change of wording in the library
// has to be made here too.
std::string Required(const char* field) {
    return std::string("The ") + field + " property is required but was not specified.";
}
// Expected for values still wrapped in braces or quotes, such as {ann} or "key" in the table
// below.
std::string Invalid(const char* field) {
    return std::string("The ") + field + " property is invalid. Please remove any surrounding {, }, or \" characters.";
}

// Gives each test an empty working folder and home, so that credentials on the developer's machine
// cannot decide the outcome. A test then adds just the source it wants to try.
class AuthenticatorFactory : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the change below, for TearDown to go back to.
        previous_ = std::filesystem::current_path();
        std::filesystem::create_directories(dir_ / "cwd");
        std::filesystem::create_directories(dir_ / "home");
        std::filesystem::current_path(dir_ / "cwd");
        // VCAP_SERVICES is a property source itself; the other three can lead to the real home
        // folder on Windows.
        env_.unset("VCAP_SERVICES").unset("HOMEDRIVE").unset("HOMEPATH").unset("USERPROFILE");
        env_.set("HOME", (dir_ / "home").string());
        // Names a file that is not created, so a test that does not call CredentialFile gets no
        // properties from a file.
        env_.set("MOLVO_CREDENTIALS_FILE", (dir_ / "missing.env").string());
    }
    // Leaves the temporary folder before the members are destroyed; some systems refuse to delete
    // a current directory.
    void TearDown() override { std::filesystem::current_path(previous_); }

    // Makes `text` the credential file of the next lookups.
    void CredentialFile(const std::string& text) {
        auto path = dir_.write("credentials.env", text);
        env_.set("MOLVO_CREDENTIALS_FILE", path.string());
    }

    // Members are destroyed in reverse order, so env_ goes before the folder that its variables
    // point into.
    test_support::TempDir dir_;
    test_support::ScopedEnv env_;
    std::filesystem::path previous_;
};

// Beyond letter case, the table pins the default: with no auth type, or an empty one, the kind is
// iam, so a lone VANDREL_URL fails for want of an ApiKey. It also shows that noauth ignores a
// malformed key that iam would refuse.
TEST_F(AuthenticatorFactory, ChoosesTheKindByAuthTypeInAnyLetterCase) {
    struct Case {
        std::string lines;  // credential file lines for the service "vandrel"
        // The authenticator's own spelling, whatever the file says: BEARERTOKEN must come back as
        // "bearerToken".
        std::string kind;   // AuthenticationType of the result, or empty
        // Where several properties are missing, only the first is named. For fnwd the order is
        // Username, then key or password, then URL: a lone password reports Username although the
        // URL is absent too. An unknown kind is quoted in its own letter case, but without the
        // leading space of " basic x".
        std::string error;  // the factory's error, or empty
    } cases[] = {
        {"VANDREL_AUTH_TYPE=basic\nVANDREL_USERNAME=ann\nVANDREL_PASSWORD=pw", "basic", ""},
        {"VANDREL_AUTH_TYPE=BASIC\nVANDREL_USERNAME=ann\nVANDREL_PASSWORD=pw", "basic", ""},
        {"VANDREL_AUTH_TYPE=Basic\nVANDREL_USERNAME=ann\nVANDREL_PASSWORD=pw", "basic", ""},
        {"VANDREL_AUTH_TYPE=BEARERTOKEN\nVANDREL_BEARER_TOKEN=abc", "bearerToken", ""},
        {"VANDREL_AUTH_TYPE=bearerToken\nVANDREL_BEARER_TOKEN=abc", "bearerToken", ""},
        {"VANDREL_AUTH_TYPE=iam\nVANDREL_APIKEY=key", "iam", ""},
        {"VANDREL_AUTH_TYPE=IAM\nVANDREL_APIKEY=key", "iam", ""},
        {"VANDREL_APIKEY=key", "iam", ""},
        {"VANDREL_AUTH_TYPE=\nVANDREL_APIKEY=key", "iam", ""},
        {"VANDREL_AUTH_TYPE=fnwd\nVANDREL_AUTH_URL=https://f\nVANDREL_USERNAME=ann\nVANDREL_APIKEY=key", "fnwd",
         ""},
        {"VANDREL_AUTH_TYPE=FnWd\nVANDREL_AUTH_URL=https://f\nVANDREL_USERNAME=ann\nVANDREL_PASSWORD=pw", "fnwd",
         ""},
        {"VANDREL_AUTH_TYPE=noauth\nVANDREL_USERNAME=ann", "noAuth", ""},
        {"VANDREL_AUTH_TYPE=NOAUTH", "noAuth", ""},
        {"VANDREL_AUTH_TYPE=noAuth\nVANDREL_APIKEY={bad}", "noAuth", ""},
        // Unknown kinds, the session kind of the database client included.
        {"VANDREL_AUTH_TYPE=couchdb_session\nVANDREL_USERNAME=ann", "",
         "Unrecognized authentication type: couchdb_session"},
        {"VANDREL_AUTH_TYPE=Kerberos", "", "Unrecognized authentication type: Kerberos"},
        {"VANDREL_AUTH_TYPE= basic x", "", "Unrecognized authentication type: basic x"},
        // Missing and bad properties: the constructor's first message.
        {"VANDREL_URL=https://db.example", "", Required("ApiKey")},
        {"VANDREL_APIKEY=\"key\"", "", Invalid("ApiKey")},
        {"VANDREL_APIKEY=key\nVANDREL_CLIENT_ID=id", "", Required("ClientSecret")},
        {"VANDREL_APIKEY=key\nVANDREL_CLIENT_SECRET=s", "", Required("ClientId")},
        {"VANDREL_AUTH_TYPE=basic", "", Required("Username")},
        {"VANDREL_AUTH_TYPE=basic\nVANDREL_USERNAME=ann", "", Required("Password")},
        {"VANDREL_AUTH_TYPE=basic\nVANDREL_USERNAME={ann}\nVANDREL_PASSWORD=pw", "", Invalid("Username")},
        {"VANDREL_AUTH_TYPE=bearerToken", "", Required("BearerToken")},
        {"VANDREL_AUTH_TYPE=fnwd\nVANDREL_PASSWORD=pw", "", Required("Username")},
        {"VANDREL_AUTH_TYPE=fnwd\nVANDREL_USERNAME=ann", "", "Exactly one of APIKey or Password must be specified."},
        {"VANDREL_AUTH_TYPE=fnwd\nVANDREL_USERNAME=ann\nVANDREL_PASSWORD=pw", "", Required("URL")},
    };
    for (const auto& c : cases) {
        // The same path is used for every case, so the factory has to read the file afresh on each
        // call.
        CredentialFile(c.lines + "\n");
        auto made = core::GetAuthenticatorFromEnvironment("vandrel");
        if (c.error.empty()) {
            // The ASSERT forms leave the whole test at the first failure, which keeps the lines
            // below from using a missing value; c.lines tells which case it was.
            ASSERT_TRUE(made.ok()) << c.lines << ": " << made.error()->message();
            // Success alone is not enough: a lookup without properties also succeeds, with a null
            // authenticator.
            ASSERT_TRUE(made.value()) << c.lines;
            EXPECT_EQ(made.value()->AuthenticationType(), c.kind) << c.lines;
            EXPECT_TRUE(made.value()->Validate().ok()) << c.lines;
        } else {
            ASSERT_FALSE(made.ok()) << c.lines;
            EXPECT_EQ(made.error()->message(), c.error) << c.lines;
        }
    }
}

TEST_F(AuthenticatorFactory, EachKindGetsItsProperties) {
    // No auth type is given, so this also goes through the iam default.
    CredentialFile(
        "VANDREL_APIKEY=key\nVANDREL_AUTH_URL=https://tokens.example\nVANDREL_CLIENT_ID=id\n"
        "VANDREL_CLIENT_SECRET=secret\nVANDREL_AUTH_DISABLE_SSL=true\nVANDREL_SCOPE=s1\n");
    auto iam = core::GetAuthenticatorFromEnvironment("vandrel");
    ASSERT_TRUE(iam.ok());
    // The raw pointer is only borrowed: iam keeps ownership and must outlive a.
    auto* a = dynamic_cast<core::IamAuthenticator*>(iam.value().get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ApiKey, "key");
    EXPECT_EQ(a->URL, "https://tokens.example");
    EXPECT_EQ(a->ClientId, "id");
    EXPECT_EQ(a->ClientSecret, "secret");
    EXPECT_TRUE(a->DisableSSLVerification);
    EXPECT_EQ(a->Scope, "s1");

    // Uses a password where a key would do as well, since fnwd takes exactly one of them. The flag
    // is written "T" here and "true" above, and both must switch verification off.
    CredentialFile(
        "VANDREL_AUTH_TYPE=fnwd\nVANDREL_AUTH_URL=https://f\nVANDREL_USERNAME=ann\nVANDREL_PASSWORD=pw\n"
        "VANDREL_AUTH_DISABLE_SSL=T\n");
    auto fnwd = core::GetAuthenticatorFromEnvironment("vandrel");
    ASSERT_TRUE(fnwd.ok());
    auto* f = dynamic_cast<core::FenwoldAuthenticator*>(fnwd.value().get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->URL, "https://f");
    EXPECT_EQ(f->Username, "ann");
    EXPECT_EQ(f->Password, "pw");
    EXPECT_TRUE(f->DisableSSLVerification);

    CredentialFile("VANDREL_AUTH_TYPE=basic\nVANDREL_USERNAME=ann\nVANDREL_PASSWORD=pw\n");
    auto basic = core::GetAuthenticatorFromEnvironment("vandrel");
    ASSERT_TRUE(basic.ok());
    auto* b = dynamic_cast<core::BasicAuthenticator*>(basic.value().get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Username, "ann");
    EXPECT_EQ(b->Password, "pw");
}

TEST_F(AuthenticatorFactory, NoPropertiesGiveNoAuthenticatorAndNoError) {
    // The file exists and is readable, but its only line carries another service's prefix, so
    // nothing in it applies to "vandrel".
    CredentialFile("OTHER_AUTH_TYPE=basic\n");
    auto made = core::GetAuthenticatorFromEnvironment("vandrel");
    ASSERT_TRUE(made.ok());
    // Callers therefore have to test the pointer as well as ok().
    EXPECT_FALSE(made.value());

    // An empty service name is a caller's mistake and gives an error, unlike a service that merely
    // has no properties.
    auto empty = core::GetAuthenticatorFromEnvironment("");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error()->message(), "serviceName was not specified");
}

TEST_F(AuthenticatorFactory, EnvironmentAndBoundServicesAreSourcesToo) {
    test_support::ScopedEnv env;
    // The service name becomes a variable prefix in capitals with the hyphen as an underscore:
    // "my-service" reads MY_SERVICE_AUTH_TYPE.
    env.set("MY_SERVICE_AUTH_TYPE", "bearertoken").set("MY_SERVICE_BEARER_TOKEN", "t1");
    auto fromEnv = core::GetAuthenticatorFromEnvironment("my-service");
    ASSERT_TRUE(fromEnv.ok());
    ASSERT_TRUE(fromEnv.value());
    EXPECT_EQ(fromEnv.value()->AuthenticationType(), "bearerToken");

    // Bound-service credentials with a user name and password are "basic".
    env.set("VCAP_SERVICES",
            R"({"databases":[{"name":"bound","credentials":{"url":"https://db","username":"u","password":"p"}}]})");
    // "bound" matches the entry's "name", not the "databases" label above it. There is no
    // credential file and no BOUND_ variable set here, so the properties can come from the JSON
    // alone.
    auto fromVCAP = core::GetAuthenticatorFromEnvironment("bound");
    ASSERT_TRUE(fromVCAP.ok());
    ASSERT_TRUE(fromVCAP.value());
    EXPECT_EQ(fromVCAP.value()->AuthenticationType(), "basic");
}

}  // namespace
