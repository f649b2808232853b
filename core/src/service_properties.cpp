/*
 * Finds the configuration of a named service and returns it as a map from property name to text.
 * The credential file, the process environment and VCAP_SERVICES are tried in that order; the
 * first to yield any property supplies the whole map, and sources are not merged. File and
 * environment share one parser, which picks the NAME=value lines that begin with the service's
 * prefix. Secrets in the chosen map are registered before getServiceProperties returns it, so
 * callers should go through it: the functions in detail register nothing.
 */
#include "core/service_properties.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <streambuf>

#include "core/secret_registry.hpp"
#include "core/secret_sanitizer.hpp"
#include "core/user_home.hpp"
#include "platform/json/parse.hpp"

#ifdef _WIN32
#include <stdlib.h>
#define VANDREL_ENVIRON _environ
#else
extern char** environ;
#define VANDREL_ENVIRON environ
#endif

namespace core {

namespace {

constexpr const char* kCredentialFileName = "molvo-credentials.env";
constexpr const char* kCredentialFileVariable = "MOLVO_CREDENTIALS_FILE";
constexpr std::size_t kMaxLineBytes = 64 * 1024;

// Anything stat can reach counts, a directory or a FIFO included; ReadCredentialLines has to cope
// with those.
bool PathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string_view TrimSpace(std::string_view text) {
    // The cast matters: std::isspace is undefined for a negative char, which bytes above 127 can
    // be.
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The lines of the credential file. Each must fit in one line buffer of
// kMaxLineBytes, its line feed included; the first that does not ends the
// reading at once, so an endless line (a FIFO, /dev/zero) costs no more.
std::vector<std::string> ReadCredentialLines(std::streambuf& file) {
    using Traits = std::streambuf::traits_type;
    std::vector<std::string> lines;
    std::string line;
    try {
        for (;;) {
            const Traits::int_type next = file.sbumpc();
            if (Traits::eq_int_type(next, Traits::eof())) break;
            const char c = Traits::to_char_type(next);
            if (c == '\n') {
                // A line of 65535 bytes and its line feed just fit. With 65536 bytes there is no
                // room for the line feed, so reading stops here and keeps the lines before it.
                if (line.size() >= kMaxLineBytes) return lines;
                // Files with CRLF line ends read the same as those with LF.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(std::move(line));
                // A moved-from string has unspecified contents, so it is emptied before the next
                // line.
                line.clear();
                continue;
            }
            if (line.size() >= kMaxLineBytes) return lines;
            line.push_back(c);
        }
    } catch (const std::exception&) {
        // The file buffer throws on a read error (a directory, say); the
        // lines before it still count, the broken one does not.
        return lines;
    }
    // A last line without a line feed may fill the whole buffer.
    if (!line.empty()) {
        if (line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// An unset variable and an empty one look the same to callers.
std::string GetEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// One entry of VCAP_SERVICES, read strictly: a value of the wrong kind makes
// the whole document unusable.
struct VcapCredential {
    std::string URL, Username, Password, APIKey;
};
struct VcapService {
    std::string Name;
    std::optional<VcapCredential> Credentials;
};
using VcapDocument = std::vector<std::pair<std::string, std::vector<VcapService>>>;

// Returns false only for a member that is present and not a string. One that is missing or null is
// fine and leaves out untouched.
bool ReadText(const nlohmann::json& object, std::string_view key, std::string& out) {
    const nlohmann::json* value = platform::json::find_member(object, key);
    if (value == nullptr || value->is_null()) return true;
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

std::optional<VcapDocument> ParseVcap(std::string_view text) {
    auto parsed = platform::json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    VcapDocument document;
    for (const auto& [kind, list] : parsed->items()) {
        // A null list counts as an empty one, whereas any other non-array rejects the document.
        if (list.is_null()) {
            document.emplace_back(kind, std::vector<VcapService>{});
            continue;
        }
        if (!list.is_array()) return std::nullopt;
        std::vector<VcapService> services;
        for (const auto& entry : list) {
            if (!entry.is_object()) return std::nullopt;
            VcapService service;
            if (!ReadText(entry, "name", service.Name)) return std::nullopt;
            const nlohmann::json* credentials = platform::json::find_member(entry, "credentials");
            // A service without credentials stays in the list with Credentials unset, so it can
            // still be matched by name.
            if (credentials != nullptr && !credentials->is_null()) {
                if (!credentials->is_object()) return std::nullopt;
                VcapCredential c;
                if (!ReadText(*credentials, "url", c.URL) || !ReadText(*credentials, "username", c.Username) ||
                    !ReadText(*credentials, "password", c.Password) || !ReadText(*credentials, "apikey", c.APIKey))
                    return std::nullopt;
                service.Credentials = std::move(c);
            }
            services.push_back(std::move(service));
        }
        document.emplace_back(kind, std::move(services));
    }
    return document;
}

// Looks for a service by its own name in all lists before it tries the list keys. Asked for "b",
// it takes an entry named "b" in list "a" over the first entry of list "b".
std::optional<VcapCredential> loadFromVCAPServices(std::string_view serviceName) {
    std::string text = GetEnv("VCAP_SERVICES");
    if (text.empty()) return std::nullopt;
    auto document = ParseVcap(text);
    if (!document) {
        // Not an error (the next source simply has nothing), but worth a word.
        LogWarnSanitized("VCAP_SERVICES is not a JSON object of service lists; it is ignored");
        return std::nullopt;
    }
    for (const auto& [kind, services] : *document) {
        for (const auto& service : services) {
            // The first match ends the search even if it has no credentials; the list keys are
            // then not tried.
            if (service.Name == serviceName) return service.Credentials;
        }
    }
    for (const auto& [kind, services] : *document) {
        if (kind == serviceName && !services.empty()) return services.front().Credentials;
    }
    return std::nullopt;
}

// The secrets among a service's properties, registered as they are read,
// so that no text the process writes shows them.
void RegisterSecrets(const ServicePropertyMap& properties) {
    auto value = [&](const char* name) { return PropertyValue(&properties, name).value_or(""); };
    secrets::RegisterCredentials(value("USERNAME"), value("PASSWORD"));
    secrets::Register(value("APIKEY"));
    secrets::RegisterCredentials(value("CLIENT_ID"), value("CLIENT_SECRET"));
    secrets::RegisterToken(value("BEARER_TOKEN"));
    for (const auto& [name, text] : properties) {
        // A URL can carry a password in its user part, so each property that holds one is covered,
        // AUTH_URL for example.
        if (name == "URL" || name.ends_with("_URL")) secrets::RegisterUrlPassword(text);
    }
}

}  // namespace

// Only these exact spellings count. "yes", "tRUE" or " true" give an empty result, which lets a
// caller tell an unreadable value from false.
std::optional<bool> ParseServiceBool(std::string_view text) {
    static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
    if (std::find(std::begin(kTrue), std::end(kTrue), text) != std::end(kTrue)) return true;
    if (std::find(std::begin(kFalse), std::end(kFalse), text) != std::end(kFalse)) return false;
    return std::nullopt;
}

// A null map and an absent name both give an empty optional, while a property set to nothing gives
// an empty string. The text is returned as a copy.
std::optional<std::string> PropertyValue(const ServicePropertyMap* properties, std::string_view name) {
    if (properties == nullptr) return std::nullopt;
    auto it = properties->find(std::string(name));
    if (it == properties->end()) return std::nullopt;
    return it->second;
}

platform::Result<std::optional<ServicePropertyMap>> GetServiceProperties(std::string_view serviceName) {
    return getServiceProperties(serviceName);
}

platform::Result<std::optional<ServicePropertyMap>> getServiceProperties(std::string_view serviceName) {
    // An empty name would give the bare prefix "_" and so pick up unrelated variables such as
    // _FOO.
    if (serviceName.empty()) return platform::make_error("serviceName was not specified");
    auto props = detail::getServicePropertiesFromCredentialFile(serviceName);
    // Each source returns an empty optional, not an empty map, when it has nothing for the
    // service; these checks depend on that.
    if (!props) props = detail::getServicePropertiesFromEnvironment(serviceName);
    if (!props) props = detail::getServicePropertiesFromVCAP(serviceName);
    if (props) RegisterSecrets(*props);
    return props;
}

namespace detail {

// "my-service" becomes "MY_SERVICE_". Names that differ only in case, or in hyphen against
// underscore, share a prefix. The closing underscore keeps "my" from matching MYOTHER_URL, though
// MY_SERVICE_URL still matches it, as property SERVICE_URL.
std::string ServicePrefix(std::string_view serviceName) {
    std::string prefix;
    prefix.reserve(serviceName.size() + 1);
    for (char c : serviceName) {
        prefix.push_back(c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    prefix.push_back('_');
    return prefix;
}

// For "my-service", the line "MY_SERVICE_APIKEY=ab=c" gives APIKEY the value "ab=c", as only the
// first equals sign divides. Blank lines, lines starting with # and lines without an equals sign
// are skipped. The prefix must match in upper case, and of two lines with the same name the later
// wins.
std::optional<ServicePropertyMap> parsePropertyStrings(std::string_view serviceName,
                                                       const std::vector<std::string>& lines) {
    if (lines.empty()) return std::nullopt;
    const std::string prefix = ServicePrefix(serviceName);
    ServicePropertyMap properties;
    for (const auto& raw : lines) {
        std::string_view line = TrimSpace(raw);
        if (line.empty() || line.front() == '#') continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = line.substr(0, eq);
        // The size test also drops a name that is nothing but the prefix, which would leave an
        // empty property name.
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        properties[std::string(name.substr(prefix.size()))] = std::string(TrimSpace(line.substr(eq + 1)));
    }
    if (properties.empty()) return std::nullopt;
    return properties;
}

// Tries the path named in the variable, then the working directory, then the home directory. A
// named path that does not exist is passed over without an error. The first hit is final: if that
// file has nothing for the service, the other places are not searched.
std::optional<std::string> CredentialFilePath() {
    std::string named = GetEnv(kCredentialFileVariable);
    if (!named.empty() && PathExists(named)) return named;

    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    // If the working directory cannot be determined, the bare file name is tried as a relative
    // path.
    std::string local = ec ? std::string(kCredentialFileName) : cwd.string() + "/" + kCredentialFileName;
    if (PathExists(local)) return local;

    // No home directory known: no candidate (never "/molvo-credentials.env").
    std::string home = UserHomeDir();
    if (!home.empty()) {
        std::string inHome = home + "/" + kCredentialFileName;
        if (PathExists(inHome)) return inHome;
    }
    return std::nullopt;
}

std::optional<ServicePropertyMap> getServicePropertiesFromCredentialFile(std::string_view serviceName) {
    auto path = CredentialFilePath();
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    // The stream's buffer is read directly, so a read error arrives as an exception that
    // ReadCredentialLines catches; reading through the stream would by default only set a state
    // flag.
    return parsePropertyStrings(serviceName, ReadCredentialLines(*in.rdbuf()));
}

std::optional<ServicePropertyMap> getServicePropertiesFromEnvironment(std::string_view serviceName) {
    std::vector<std::string> lines;
    // The block ends with a null entry, and the pointer to it may itself be null. Entries already
    // have the form NAME=value, so the file's parser serves here too, trimming included.
    for (char** entry = VANDREL_ENVIRON; entry != nullptr && *entry != nullptr; ++entry) lines.emplace_back(*entry);
    return parsePropertyStrings(serviceName, lines);
}

// Translates the four credential fields to the property names the other sources use and leaves out
// empty ones.
std::optional<ServicePropertyMap> getServicePropertiesFromVCAP(std::string_view serviceName) {
    auto credentials = loadFromVCAPServices(serviceName);
    if (!credentials) return std::nullopt;
    ServicePropertyMap properties;
    if (!credentials->URL.empty()) properties["URL"] = credentials->URL;
    if (!credentials->Username.empty()) properties["USERNAME"] = credentials->Username;
    if (!credentials->Password.empty()) properties["PASSWORD"] = credentials->Password;
    if (!credentials->APIKey.empty()) properties["APIKEY"] = credentials->APIKey;
    // Checked before AUTH_TYPE is added, which would otherwise make a map without any credentials
    // look filled.
    if (properties.empty()) return std::nullopt;
    // An API key decides for "iam" even beside a username and password. Either of those two
    // without a key gives "basic", and a URL alone gives "iam".
    if (properties.count("APIKEY")) {
        properties["AUTH_TYPE"] = "iam";
    } else if (properties.count("USERNAME") || properties.count("PASSWORD")) {
        properties["AUTH_TYPE"] = "basic";
    } else {
        properties["AUTH_TYPE"] = "iam";
    }
    return properties;
}

}  // namespace detail

}  // namespace core
