#pragma once
// A client of the recording stand-ins (test_support::HttpServer and
// RawHttpServer): no authentication, and no request compression, so that the
// bodies they record read as they were written. Header only: the test support
// library does not depend on the database client.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/noauth_authenticator.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace test_support {

// Null (and a failed expectation) when it cannot be made.
inline std::shared_ptr<dbclient::vandrelv1::VandrelV1> NewStandinService(const std::string& url) {
    using dbclient::vandrelv1::VandrelV1Options;
    auto made = dbclient::vandrelv1::NewVandrelV1(VandrelV1Options{"", url, core::NewNoAuthAuthenticator().value()});
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error()->message());
    if (!made.ok()) return nullptr;
    auto service = made.value();
    service->SetEnableGzipCompression(false);
    return service;
}

}  // namespace test_support
