#include "kit/plugin/metadata_answer.hpp"

#include <cerrno>

#include "kit/ostrel/terminal/standard_streams.hpp"
#include "kit/ostrel/version.hpp"
#include "platform/json/record.hpp"

#ifdef _WIN32
#include <io.h>
#else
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

platform::Result<int> SendMetadataTo(Plugin& plugin, int fd) {
    PluginMetadata metadata = plugin.GetMetadata();
    fillMetadata(metadata);
    auto encoded = EncodeMetadata(metadata);
    if (!encoded) return encoded.error();
    const std::string& bytes = *encoded;
    // One write call; a pipe reader may still see it in pieces, which the
    // host tolerates.
    std::size_t done = 0;
    while (done < bytes.size()) {
#ifdef _WIN32
        const int n = ::_write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
#else
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

platform::Result<void> SendMetadata(Plugin& plugin) {
    auto sent = SendMetadataTo(plugin, 1);
    if (!sent) return sent.error();
    if (*sent != 0) terminal::NoteStdoutFailure(*sent);
    return {};
}

}  // namespace kit::plugin
