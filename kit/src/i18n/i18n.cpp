#include "kit/i18n/i18n.hpp"

#include <mutex>

namespace kit::i18n {
namespace {

std::mutex& localeMutex() {
    static std::mutex m;
    return m;
}

std::string& localeSlot() {
    static std::string locale;
    return locale;
}

}  // namespace

// English only for now: the id is its own text.
std::string T(std::string_view id, const Args& args) {
    std::string text(id);
    if (args.empty() || text.find("{{") == std::string::npos) return text;
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto open = text.find("{{.", pos);
        if (open == std::string::npos) break;
        const auto close = text.find("}}", open);
        if (close == std::string::npos) break;
        out.append(text, pos, open - pos);
        const std::string name = text.substr(open + 3, close - open - 3);
        const auto it = args.find(name);
        if (it != args.end()) {
            out += it->second;
        } else {
            out.append(text, open, close + 2 - open);
        }
        pos = close + 2;
    }
    out.append(text, pos, std::string::npos);
    return out.empty() ? text : out;
}

void SetLocale(std::string_view locale) {
    std::lock_guard lock(localeMutex());
    localeSlot() = std::string(locale);
}

std::string CurrentLocale() {
    std::lock_guard lock(localeMutex());
    return localeSlot();
}

}  // namespace kit::i18n
