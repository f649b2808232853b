#include "kit/plugin/metadata_answer.hpp"

#include "kit/ostrel/version.hpp"
#include "platform/json/record.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace kit::plugin {

bool isMetadataRequest(const std::vector<std::string>& args) {
    return args.size() == 1 && args[0] == "SendMetadata";
}

void fillMetadata(PluginMetadata& metadata) {
    metadata.SDKVersion = VersionType{ostrel::Version.Major, ostrel::Version.Minor, ostrel::Version.Build};
}

platform::Result<std::string> EncodeMetadata(const PluginMetadata& metadata) {
    return platform::json::encode_compact(metadata);
}

platform::Result<void> SendMetadataTo(Plugin& plugin, int fd) {
    PluginMetadata metadata = plugin.GetMetadata();
    fillMetadata(metadata);
    auto encoded = EncodeMetadata(metadata);
    if (!encoded) return encoded.error();
    const std::string& bytes = *encoded;
#ifdef _WIN32
    (void)::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
#else
    // One write call; a pipe reader may still see it in pieces, which the
    // host tolerates. A failed write is ignored.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
#endif
    return {};
}

platform::Result<void> SendMetadata(Plugin& plugin) { return SendMetadataTo(plugin, 1); }

}  // namespace kit::plugin
