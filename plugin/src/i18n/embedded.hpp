#pragma once
// The embedded catalogue file (generated at build time from plugin/resources).

#include <cstddef>
#include <string_view>

namespace plugin::i18n::detail {

struct EmbeddedFile {
    std::string_view name;
    std::string_view data;  // gzip-compressed
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

}  // namespace plugin::i18n::detail
