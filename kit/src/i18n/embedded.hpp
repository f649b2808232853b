#pragma once
// The embedded catalogue files (generated at build time from kit/resources).

#include <cstddef>
#include <string_view>

namespace kit::resources::detail {

struct EmbeddedFile {
    std::string_view name;
    std::string_view data;  // gzip-compressed
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

}  // namespace kit::resources::detail
