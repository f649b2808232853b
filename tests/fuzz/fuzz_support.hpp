#pragma once
// What the fuzz targets share: the checks that turn a broken promise into a
// crash libFuzzer reports, and one scratch folder per process for targets
// that read files.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// A property that must hold for every input; a failure aborts with the
// text, so that the input is kept as a crash.
#define FUZZ_CHECK(condition, what)                                                  \
    do {                                                                             \
        if (!(condition)) ::fuzz::fail(__FILE__, __LINE__, #condition, (what));      \
    } while (0)

[[noreturn]] inline void fail(const char* file, int line, const char* condition, std::string_view what) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n%.*s\n", file, line, condition,
                 static_cast<int>(what.size()), what.data());
    std::abort();
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The text before the first NUL byte: what an environment variable or a C
// string can hold.
inline std::string_view c_string(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// Stands inside every password a target places in a URL or a proxy
// setting; its inputs never hold it elsewhere.
inline constexpr std::string_view kPasswordMarker = "SECRETzq7";

// The next NUL-separated part of `input`, removed from it.
inline std::string_view next_part(std::string_view& input) {
    const auto nul = input.find('\0');
    const std::string_view part = input.substr(0, nul);
    input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    return part;
}

// `text` without any of `bytes`.
inline std::string without(std::string_view text, std::string_view bytes) {
    std::string out;
    for (char c : text)
        if (bytes.find(c) == std::string_view::npos) out += c;
    return out;
}

// What the URL targets make of an input (user name, password and the
// rest of the URL, NUL-separated): a user name without ':', '/', '?' or
// '#' (the masks' rule; it may hold an '@', as a mail address does), the
// password with the marker at both ends and inside (a piece quoted from any
// part of it holds one), and the rest. None where the input holds the
// marker itself.
struct UrlParts {
    std::string user;
    std::string secret;
    std::string rest;
};
inline std::optional<UrlParts> url_parts(std::string_view input) {
    UrlParts parts;
    parts.user = without(next_part(input), ":/?#");
    const std::string_view password = next_part(input);
    if (std::string(parts.user).append(password).append(input).find(kPasswordMarker) != std::string::npos)
        return std::nullopt;
    const std::size_t middle = password.size() / 2;
    const std::string marker(kPasswordMarker);
    parts.secret = marker + std::string(password.substr(0, middle)) + marker + std::string(password.substr(middle)) +
                   marker;
    parts.rest = std::string(input);
    return parts;
}

// A marker put where a token or password would stand in a JSON text: the
// readers' error texts are their own words, positions and code points, so
// they never hold three of its bytes in a row.
inline constexpr std::string_view kMarker = "Qz9jX";

// `text` with the marker at the start of every string that is not a
// member's name.
inline std::string mark_value_strings(std::string_view text) {
    std::vector<std::size_t> opens;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        const std::size_t open = i;
        for (++i; i < text.size() && text[i] != '"'; ++i)
            if (text[i] == '\\') ++i;
        std::size_t next = i + 1;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
            ++next;
        if (next >= text.size() || text[next] != ':') opens.push_back(open);
    }
    std::string out;
    std::size_t from = 0;
    for (std::size_t open : opens) {
        out.append(text.substr(from, open + 1 - from));
        out.append(kMarker);
        from = open + 1;
    }
    out.append(text.substr(from));
    return out;
}

inline void check_shows_no_marker(const std::string& error) {
    FUZZ_CHECK(error.find(kMarker.substr(0, 3)) == std::string::npos, error);
}

// A folder of this process, removed at exit: in memory (/dev/shm) where the
// system has it, since a file written per input on disk slows fuzzing down
// tenfold; else under the system's temporary folder.
class ScratchDir {
public:
    ScratchDir() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "vandrel-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Replaces the file's content and returns its path.
    std::string write(std::string_view name, std::string_view content) const {
        const auto file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            std::abort();
        }
        return file.string();
    }

private:
    std::filesystem::path path_;
};

inline ScratchDir& scratch() {
    static ScratchDir dir;
    return dir;
}

}  // namespace fuzz
