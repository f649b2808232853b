/*
 * Serves files built into the binary as gzip data. Asset finds an entry by name in
 * detail::kEmbeddedFiles and hands its bytes to bindataRead, which unpacks them, while AssetNames
 * lists the table's names without unpacking.
 */
#include "kit/i18n/resources.hpp"

#include <algorithm>

#include "i18n/embedded.hpp"
#include "platform/http/body.hpp"
#include "platform/text/format.hpp"

namespace kit::resources {

// Unpacks the data in full into memory; a stream error comes back as a new error that quotes the
// name.
platform::Result<std::string> bindataRead(std::string_view data, std::string_view name) {
    auto stream = platform::http::NewGzipDecompressionStream(platform::http::MemoryBody(std::string(data)));
    auto bytes = platform::http::ReadAll(*stream);
    if (!bytes.ok()) {
        return platform::make_error(platform::text::Format("Read %q: %v", name, bytes.error()->message()));
    }
    return std::move(bytes).value();
}

platform::Result<std::string> Asset(std::string_view name) {
    std::string canonical(name);
    // The comparison below is exact, so this lets "a\b.json" find an entry stored as "a/b.json".
    std::replace(canonical.begin(), canonical.end(), '\\', '/');
    for (std::size_t i = 0; i < detail::kEmbeddedFileCount; ++i) {
        const auto& file = detail::kEmbeddedFiles[i];
        if (file.name != canonical) continue;
        auto bytes = bindataRead(file.data, file.name);
        if (!bytes.ok()) {
            return platform::make_error(
                platform::text::Format("Asset %s can't read by error: %v", name, bytes.error()->message()));
        }
        return bytes;
    }
    return platform::make_error(platform::text::Format("Asset %s not found", name));
}

std::vector<std::string> AssetNames() {
    std::vector<std::string> names;
    names.reserve(detail::kEmbeddedFileCount);
    for (std::size_t i = 0; i < detail::kEmbeddedFileCount; ++i) {
        names.emplace_back(detail::kEmbeddedFiles[i].name);
    }
    return names;
}

}  // namespace kit::resources
