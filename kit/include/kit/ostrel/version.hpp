#pragma once
// The kit's own version, sent to the host in every metadata answer.

#include <cstdint>

namespace kit::ostrel {

struct VersionType {
    std::int32_t Major = 0;
    std::int32_t Minor = 0;
    std::int32_t Build = 0;
};

inline constexpr VersionType Version{0, 5, 0};

}  // namespace kit::ostrel
