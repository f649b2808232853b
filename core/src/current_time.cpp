/*
 * Reads the system clock as whole seconds since 1970-01-01 UTC.
 */
#include "core/current_time.hpp"

#include <chrono>

namespace core {

std::int64_t GetCurrentTime() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace core
