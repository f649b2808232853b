#pragma once
// The secrets this process holds, masked by value wherever they would be
// printed, traced or logged. Each is registered where it is read or
// received (a configured password, an API key, a fetched token, a session
// cookie) and masked by the writers every such line passes through:
// standard error's writer and the core logger's line writer. It holds what
// the process holds: a value an object holds (Held) leaves with the last
// object holding it, a renewed token once two newer ones came (Renewals)
// and the requests that sent it are gone, with their answers and errors
// (http::Request::held, WithHeld); what the process keeps for good (its
// environment, its files) is registered for good.
//
// The registry holds the values themselves (and, for basic credentials,
// "user:password" in base64, in either alphabet, padded or not), not their
// spellings: a text is read through the escapes servers write (a JSON
// string's, percent-encoding with or without '+' for a blank, HTML's
// character references, percent-encoding inside a JSON string, and
// percent-encoding or a JSON string's escapes applied twice), and a value
// its decoded bytes match masks every source byte they came from. A
// value shorter than kMinimumSecretLength is not registered (it would mask
// ordinary words), nor one that is part of the mask's own text.
// Registration and masking may run on any threads at once.
//
// Masking is linear in the text's length: one pass, every decoding with a
// rolling hash of its last decoded bytes, looked up among the values' ends
// and checked against those bytes, skipping bytes that start no escape and
// no value, and nothing at all while the registry is empty. Each value is
// stored once, with a few words beside it.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::secrets {

inline constexpr std::size_t kMinimumSecretLength = 6;

// What an object holds of a registry: the values stay registered while it,
// or a copy of it, lives (copies share), and leave with the last one gone,
// unless something else still holds or registered them. Empty by default.
class Held {
public:
    Held() = default;
    Held(const Held& other) noexcept;
    Held(Held&& other) noexcept;
    Held& operator=(Held other) noexcept;
    ~Held();

    // Holds what `other` holds as well.
    void Add(Held other);
    bool Empty() const { return holding_ == nullptr; }

private:
    friend class Registry;
    struct Holding;
    Holding* holding_ = nullptr;  // shared by the copies, counted
};

// The tokens of one line of renewals (an authenticator's, a login's): the
// newest and the one before it stay held, for lines of requests still in
// flight; a renewal lets the one before that go. Copies share the line.
class Renewals {
public:
    void Renew(Held newest);

private:
    struct Line {
        std::mutex mutex;
        Held newest;
        Held before;
    };
    std::shared_ptr<Line> line_ = std::make_shared<Line>();
};

// The values one object sends, held while it lives, and held again when
// they change (a program may set an authenticator's fields), the ones
// before let go. A copy holds what the original held, on its own from then.
class Keeper {
public:
    Keeper() = default;
    Keeper(const Keeper& other);
    Keeper& operator=(const Keeper& other);

    // Holds what `hold` gives, unless `key` (the values, joined) is what it
    // holds already; gives what it holds.
    Held Keep(std::string_view key, const std::function<Held()>& hold);

private:
    mutable std::mutex mutex_;
    std::optional<std::string> key_;
    Held held_;
};

// `object`, which then holds what `held` holds as well while it (or any copy
// of the pointer) lives: for a request's answer and error, which may quote
// what it sent, to whoever writes them later. The same object, of the same
// dynamic type; null stays null.
template <class T>
std::shared_ptr<T> WithHeld(std::shared_ptr<T> object, Held held) {
    if (!object || held.Empty()) return object;
    auto both = std::make_shared<std::pair<std::shared_ptr<T>, Held>>(std::move(object), std::move(held));
    return std::shared_ptr<T>(both, both->first.get());
}

class Registry {
public:
    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The registrations that last as long as the process: for what it holds
    // for good (its environment, its credential files). Each has its Hold
    // form below, for what an object holds.
    //
    // A password, API key, client secret, token or cookie value.
    void Register(std::string_view value);
    // A token as it may be stored, with or without its "Bearer " type word.
    void RegisterToken(std::string_view token);
    // Basic credentials: the password, and "user:password" in base64.
    void RegisterCredentials(std::string_view user, std::string_view password);
    // The password of a URL's user information, decoded and as written; also
    // from a URL without the "//" before its authority ("http:u:p@h/"), and,
    // for a URL that does not read as one, from the ':' after the user to the
    // last '@' of the text.
    void RegisterUrlPassword(std::string_view url);
    // A proxy setting (a URL that has no path of its own, or host and port
    // without a scheme): its password runs from the ':' after the user to the
    // last '@', whatever it holds.
    void RegisterProxyPassword(std::string_view setting);

    // The same, held while the result (or a copy) lives.
    Held Hold(std::string_view value);
    Held HoldToken(std::string_view token);
    Held HoldCredentials(std::string_view user, std::string_view password);
    Held HoldUrlPassword(std::string_view url);

    // Whether anything is registered.
    bool Empty() const;
    // `text` with every registered form of every value replaced by the mask
    // ("[redacted]", as the structure masks write it).
    std::string Mask(std::string_view text) const;
    // The same, appended to `out`.
    void AppendMasked(std::string& out, std::string_view text) const;
    // The masked text, nothing when the text holds no registered form (a
    // writer then writes what it has, not a copy).
    std::optional<std::string> MaskIfHeld(std::string_view text) const;

    struct State;

private:
    void Pin(std::vector<std::string> forms);
    Held Keep(std::vector<std::string> forms);

    State* state_;  // counted: the registry and each holding of its forms
};

// The process's registry, which the writers apply; never destroyed, so that
// a line written while the process ends is still masked.
Registry& ProcessRegistry();

// The same calls on the process's registry.
void Register(std::string_view value);
void RegisterToken(std::string_view token);
void RegisterCredentials(std::string_view user, std::string_view password);
void RegisterUrlPassword(std::string_view url);
void RegisterProxyPassword(std::string_view setting);
Held Hold(std::string_view value);
Held HoldToken(std::string_view token);
Held HoldCredentials(std::string_view user, std::string_view password);
Held HoldUrlPassword(std::string_view url);
bool Empty();
std::string Mask(std::string_view text);
void AppendMasked(std::string& out, std::string_view text);
std::optional<std::string> MaskIfHeld(std::string_view text);

}  // namespace platform::secrets
