#include "curl_allocations.hpp"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform::http::detail {
namespace {

std::atomic<std::uint64_t> failures{0};
std::atomic<bool> used{false};  // libcurl has called one of ours

// A failure is a null for a request of some bytes: malloc(0) may give null.
void* Counted(void* p, bool asked) {
    if (!used.load(std::memory_order_relaxed)) used.store(true, std::memory_order_relaxed);
    if (!p && asked) failures.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void* Malloc(std::size_t size) { return Counted(std::malloc(size), size != 0); }
void Free(void* p) { std::free(p); }
void* Realloc(void* p, std::size_t size) { return Counted(std::realloc(p, size), size != 0); }
char* Strdup(const char* s) { return static_cast<char*>(Counted(::strdup(s), true)); }
void* Calloc(std::size_t n, std::size_t size) { return Counted(std::calloc(n, size), n != 0 && size != 0); }

}  // namespace

void InitCurlCountingAllocations() {
    curl_global_init_mem(CURL_GLOBAL_DEFAULT, Malloc, Free, Realloc, Strdup, Calloc);
    // libcurl keeps the allocators it was first set up with: whether ours
    // are they shows in one allocation of its.
    if (char* probe = curl_easy_escape(nullptr, " ", 1)) curl_free(probe);
}

std::optional<std::uint64_t> FailedCurlAllocations() {
    if (!used.load(std::memory_order_relaxed)) return std::nullopt;
    return failures.load(std::memory_order_relaxed);
}

}  // namespace platform::http::detail
