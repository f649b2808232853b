// Forms and queries: name=value pairs at the start of a line or after '&'
// or '?'; the value of a secret field (names.cpp), its name compared with
// its percent escapes decoded ("pass%77ord"), becomes the mask, up to the
// next '&', line end, blank or '#'.
#include <cctype>

#include "platform/secrets/masks.hpp"
#include "secrets/rules.hpp"

namespace platform::secrets::detail {

namespace {

// A form field's name with its percent escapes decoded ("pass%77ord").
std::string DecodedFormName(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && HexDigit(raw[i + 1]) >= 0 && HexDigit(raw[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2]));
            i += 2;
        } else {
            out += raw[i] == '+' ? ' ' : raw[i];
        }
    }
    return out;
}

}  // namespace

std::string MaskFormFields(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto name_byte = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '%' || c == '+' || c == '-' ||
               c == '.' || c == '~';
    };
    std::size_t i = 0;
    while (i < text.size()) {
        bool atBoundary = i == 0 || text[i - 1] == '&' || text[i - 1] == '?' || text[i - 1] == '\n';
        if (atBoundary) {
            std::size_t eq = i;
            while (eq < text.size() && name_byte(text[eq])) ++eq;
            const std::string_view name = text.substr(i, eq - i);
            if (eq < text.size() && text[eq] == '=' &&
                IsSecretFormField(name.find_first_of("%+") == std::string_view::npos ? std::string(name)
                                                                                      : DecodedFormName(name))) {
                out.append(text.substr(i, eq - i + 1));
                out.append(kMask);
                std::size_t v = eq + 1;
                while (v < text.size() && text[v] != '&' && text[v] != '\r' && text[v] != '\n' && text[v] != ' ' &&
                       text[v] != '#')
                    ++v;
                i = v;
                continue;
            }
            out.append(name);
            i = eq;
            if (i < text.size()) out.push_back(text[i++]);
            continue;
        }
        // Up to the next place a field may start.
        std::size_t next = i;
        while (next < text.size() && text[next] != '&' && text[next] != '?' && text[next] != '\n') ++next;
        const std::size_t upto = next == text.size() ? next : next + 1;
        out.append(text.substr(i, upto - i));
        i = upto;
    }
    return out;
}

}  // namespace platform::secrets::detail
