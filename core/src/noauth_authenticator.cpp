/*
 * Creates the authenticator by default construction, with no error path here.
 */
#include "core/noauth_authenticator.hpp"

namespace core {

platform::Result<std::shared_ptr<NoAuthAuthenticator>> NewNoAuthAuthenticator() {
    return std::make_shared<NoAuthAuthenticator>();
}

}  // namespace core
