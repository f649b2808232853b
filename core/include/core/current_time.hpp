#pragma once

#include <cstdint>

namespace core {

// Whole seconds since 1970-01-01T00:00:00 UTC.
std::int64_t GetCurrentTime();

}  // namespace core
