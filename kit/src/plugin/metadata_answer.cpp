#include "kit/plugin/metadata_answer.hpp"

#include "kit/ostrel/terminal/standard_streams.hpp"
#include "kit/ostrel/version.hpp"
#include "platform/json/record.hpp"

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
    // A pipe reader may see it in pieces, which the host tolerates.
    return terminal::WriteAll(fd, *encoded);
}

platform::Result<void> SendMetadata(Plugin& plugin) {
    terminal::FlushStdout();  // the answer is written on the descriptor, after what stdio holds
    auto sent = SendMetadataTo(plugin, 1);
    if (!sent) return sent.error();
    if (*sent != 0) terminal::NoteStdoutFailure(*sent);
    return {};
}

}  // namespace kit::plugin
