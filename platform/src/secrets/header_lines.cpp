// Header lines: "Name: value" where the line starts at the text's start or
// after a line feed. A secret header's value (names.cpp), the name compared
// without the blanks around it, becomes the mask; a Location's value is one
// URL, its password masked as one whatever bytes it holds.
#include "platform/secrets/masks.hpp"
#include "platform/url/url.hpp"
#include "secrets/rules.hpp"

namespace platform::secrets::detail {

std::string MaskHeaderLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        std::size_t colon = line.find(':');
        bool masked = false;
        if (colon != std::string_view::npos && colon > 0) {
            std::string_view name = line.substr(0, colon);
            const std::string_view bare = TrimBlanks(name);
            const bool cr = !line.empty() && line.back() == '\r';
            if (!bare.empty() && bare.find_first_of(" \t") == std::string_view::npos && IsSecretHeader(bare)) {
                out.append(name);
                out.append(": ");
                out.append(kMask);
                if (cr) out.push_back('\r');
                masked = true;
            } else if (IEquals(bare, "Location")) {
                const std::string_view value = line.substr(colon + 1, line.size() - colon - 1 - (cr ? 1 : 0));
                const std::string_view url = TrimBlanks(value);
                const std::size_t lead = static_cast<std::size_t>(url.data() - value.data());
                out.append(line.substr(0, colon + 1 + lead));
                out.append(platform::url::MaskPassword(url));
                out.append(value.substr(lead + url.size()));
                if (cr) out.push_back('\r');
                masked = true;
            }
        }
        if (!masked) out.append(line);
        if (end == std::string_view::npos) break;
        out.push_back('\n');
        pos = end + 1;
    }
    return out;
}

}  // namespace platform::secrets::detail
