#pragma once
// The registry of the secrets this process holds, masked by value in every
// line the core logger writes and on standard error, as core::secrets (see
// platform/secrets/registry.hpp). It lives in the platform library, below
// the core, because the host kit fills it too (the host login's tokens) and
// its standard error writer applies it.

#include "platform/secrets/registry.hpp"

namespace core {

namespace secrets = platform::secrets;

}  // namespace core
