#pragma once
// A client of pouchdb-server for the database tests, and a fixture that
// gives each test of a suite one client of the suite's server. Header only:
// the test support library does not depend on the database client.
//
//   class MyTest : public test_support::PouchdbServiceTest {};
//   TEST_F(MyTest, Reads) { service->GetServerInformation(...); }

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/noauth_authenticator.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/pouchdb_server.hpp"

namespace test_support {

// A client of url, without authentication unless one is given; null (and a
// failed expectation) when it cannot be made.
inline std::shared_ptr<dbclient::vandrelv1::VandrelV1> NewPouchdbService(
    const std::string& url, core::AuthenticatorPtr authenticator = nullptr) {
    using dbclient::vandrelv1::VandrelV1Options;
    if (!authenticator) authenticator = core::NewNoAuthAuthenticator().value();
    auto made = dbclient::vandrelv1::NewVandrelV1(VandrelV1Options{"", url, std::move(authenticator)});
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error()->message());
    return made.ok() ? made.value() : nullptr;
}

class PouchdbServiceTest : public PouchdbTest {
protected:
    void SetUp() override {
        PouchdbTest::SetUp();
        if (HasFatalFailure()) return;
        service = NewPouchdbService(pouch->url());
        ASSERT_NE(service, nullptr);
    }

    std::shared_ptr<dbclient::vandrelv1::VandrelV1> service;
};

}  // namespace test_support
