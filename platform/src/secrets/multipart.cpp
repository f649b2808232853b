// Multipart parts whose Content-Disposition names a secret field
// (names.cpp, quoted or not): their content, up to the boundary that closes
// the part, becomes one mask. The boundary is the one the head declares
// (`declared`), else the one of the line that opened the part, else the
// next line that starts with "--".
#include <algorithm>
#include <vector>

#include "platform/secrets/masks.hpp"
#include "secrets/rules.hpp"

namespace platform::secrets::detail {

namespace {

// The value of a parameter of a Content-Disposition line ("name" in
// `form-data; name="password"` or `name=password`); empty when it has none.
std::string_view DispositionParameter(std::string_view line, std::string_view wanted) {
    for (std::size_t semi = line.find(';'); semi != std::string_view::npos; semi = line.find(';', semi + 1)) {
        std::string_view rest = line.substr(semi + 1);
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        const std::size_t eq = rest.find('=');
        if (eq == std::string_view::npos || !IEquals(TrimBlanks(rest.substr(0, eq)), wanted)) continue;
        std::string_view value = rest.substr(eq + 1);
        while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
        if (!value.empty() && value.front() == '"') {
            value.remove_prefix(1);
            return value.substr(0, value.find('"'));
        }
        return TrimBlanks(value.substr(0, value.find(';')));
    }
    return {};
}

}  // namespace

// The boundary a head's Content-Type declares for a multipart body; empty
// when it declares none.
std::string DeclaredBoundary(std::string_view head) {
    for (std::size_t pos = 0; pos < head.size();) {
        std::size_t end = std::min(head.find('\n', pos), head.size());
        std::string_view line = head.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IEquals(TrimBlanks(line.substr(0, colon)), "Content-Type")) continue;
        return std::string(DispositionParameter(line.substr(colon + 1), "boundary"));
    }
    return {};
}

std::string MaskMultipartFields(std::string_view text, std::string_view declared) {
    if (text.find("form-data") == std::string_view::npos) return std::string(text);
    // Lines with their line ends.
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    auto bare = [](std::string_view line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        return line;
    };
    auto namesSecret = [](std::string_view line) {
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IEquals(TrimBlanks(line.substr(0, colon)), "Content-Disposition"))
            return false;
        return IsSecretFormField(DispositionParameter(line.substr(colon + 1), "name"));
    };
    std::string out;
    out.reserve(text.size());
    std::string_view opened;  // the last line that starts with "--"
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out.append(lines[i]);
        if (bare(lines[i]).substr(0, 2) == "--") opened = bare(lines[i]);
        if (!namesSecret(bare(lines[i]))) continue;
        std::string delimiter = declared.empty() ? std::string(TrimBlanks(opened)) : "--" + std::string(declared);
        auto closes = [&](std::string_view line) {
            line = bare(line);
            if (delimiter.empty()) return line.substr(0, 2) == "--";
            if (line.substr(0, delimiter.size()) != delimiter) return false;
            line.remove_prefix(delimiter.size());
            if (line.substr(0, 2) == "--") line.remove_prefix(2);
            return TrimBlanks(line).empty();
        };
        // The rest of the part's headers, then its content.
        while (++i < lines.size() && !bare(lines[i]).empty()) out.append(lines[i]);
        if (i >= lines.size()) break;
        out.append(lines[i]);
        std::size_t contentStart = i + 1;
        std::size_t boundary = contentStart;
        while (boundary < lines.size() && !closes(lines[boundary])) ++boundary;
        if (boundary > contentStart) {
            std::string_view last = lines[boundary - 1];
            out.append(kMask);
            out.append(last.substr(bare(last).size()));
        }
        i = boundary - 1;
    }
    return out;
}

}  // namespace platform::secrets::detail
