#pragma once
// libcurl's allocations, counted where they fail. libcurl 7.88 says
// CURLE_OUT_OF_MEMORY both when memory ran out and when a line of an
// answer's head passed its limit, and writes no text for either: only a
// count of the allocations it was refused tells the two apart.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::http::detail {

// libcurl's limit on one line of an answer's head (its DYN_HTTP_HEADER),
// past which it reports CURLE_OUT_OF_MEMORY.
inline constexpr std::size_t kCurlHeadLineLimit = 100 * 1024;

// curl_global_init, with allocators of the C library's that count their
// failures. Where libcurl was set up before (by the program), its
// allocations go uncounted.
void InitCurlCountingAllocations();

// How many of libcurl's allocations have failed in this process so far;
// nothing when they are not counted.
std::optional<std::uint64_t> FailedCurlAllocations();

}  // namespace platform::http::detail
