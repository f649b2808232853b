#include "platform/secrets/registry.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/encoding/base64.hpp"
#include "platform/url/url.hpp"
#include "platform/url/values.hpp"
#include "decodings.hpp"
#include "suffix_index.hpp"
#include "url/escape.hpp"

namespace platform::secrets {

namespace {

using Span = std::pair<std::size_t, std::size_t>;  // [begin, end) of a text

// Whether a JSON escape in `text` stands for a backslash (\\ or \u005c).
bool EscapesBackslash(std::string_view text) {
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1)) {
        const std::string_view rest = text.substr(at + 1);
        if (rest.starts_with('\\') || rest.starts_with("u005c") || rest.starts_with("u005C")) return true;
    }
    return false;
}

// One pass over `text` that reads it through every decoding at once: each
// decoding has its own cursor, rings of its last decoded bytes and of the
// source offsets they came from, and a rolling hash of its last K decoded
// bytes that the index looks up, so that a value matched in decoded bytes
// masks the whole source span they were read from. A decoding is under way
// while a byte that starts some value was among its last max_length()
// decoded bytes; while every decoding stands at the same byte with nothing
// under way, a byte that starts no escape and (with the next) no value is
// passed over, and leaves no gap inside a match.
void FindDecoded(const detail::SuffixIndex& index, std::string_view text, std::vector<Span>& covered) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const std::size_t min_length = index.min_length();
    const std::size_t max_length = index.max_length();
    if (n < min_length) return;

    // Decoded bytes never outnumber their source bytes.
    std::size_t ring = 1;
    while (ring < std::min(max_length, n) + 1) ring <<= 1;
    const std::size_t mask = ring - 1;
    // Kept between calls while small (a token's length), made for this
    // call alone for a long value.
    constexpr std::size_t kKeptRing = 4096;
    struct Rings {
        std::vector<std::size_t> starts;
        std::vector<unsigned char> bytes;
    };
    thread_local Rings kept;
    Rings own;
    Rings& rings = ring > kKeptRing ? own : kept;
    if (rings.starts.size() < ring * detail::kDecodings) {
        rings.starts.resize(ring * detail::kDecodings);
        rings.bytes.resize(ring * detail::kDecodings);
    }

    struct Reading {
        std::size_t cursor = 0;      // the next source byte it reads
        std::size_t decoded = 0;     // bytes decoded so far
        std::size_t busy_until = 0;  // under way while fewer are decoded
        std::uint64_t hash = 0;      // of the last min_length decoded bytes
    };
    std::array<Reading, detail::kDecodings> readings{};
    const std::size_t found_before = covered.size();

    // A decoding whose escapes the text lacks reads it as the plain one
    // does: only the others run.
    using detail::Decoding;
    const bool backslash = text.find('\\') != std::string_view::npos;
    const bool percent = text.find('%') != std::string_view::npos;
    const bool plus = text.find('+') != std::string_view::npos;
    const bool ampersand = text.find('&') != std::string_view::npos;
    // The double readings differ from the single ones only past an escaped
    // '%' or an escaped backslash.
    const bool percent_sign = percent && text.find("%25") != std::string_view::npos;
    const bool escaped_backslash = backslash && EscapesBackslash(text);
    std::array<std::size_t, detail::kDecodings> active{};
    std::size_t actives = 0;
    for (auto [decoding, needed] : {std::pair{Decoding::None, true}, {Decoding::Json, backslash},
                                    {Decoding::Percent, percent}, {Decoding::Form, percent || plus},
                                    {Decoding::Html, ampersand}, {Decoding::JsonPercent, backslash},
                                    {Decoding::JsonForm, backslash}, {Decoding::PercentTwice, percent_sign},
                                    {Decoding::JsonTwice, escaped_backslash}})
        if (needed) active[actives++] = static_cast<std::size_t>(decoding);

    auto idle = [&](std::size_t i) {
        for (std::size_t a = 0; a < actives; ++a) {
            const Reading& r = readings[active[a]];
            if (r.cursor != i || r.decoded < r.busy_until) return false;
        }
        return true;
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (idle(i)) {
            // Nothing under way: skip to a byte that may start something.
            while (i + min_length <= n && !detail::Introduces(p[i]) &&
                   !(index.StartsAnyForm(p[i]) &&
                     (detail::Introduces(p[i + 1]) || index.StartsForm(p[i], p[i + 1]))))
                ++i;
            if (i + min_length > n) break;
            for (Reading& r : readings) r.cursor = i;
        }
        for (std::size_t a = 0; a < actives; ++a) {
            const std::size_t d = active[a];
            Reading& r = readings[d];
            if (r.cursor != i) continue;
            const bool plain = (detail::IntroducedIn(p[i]) >> d & 1) == 0;
            if (plain && r.decoded >= r.busy_until &&
                !(i + 1 < n && index.StartsAnyForm(p[i]) &&
                  ((detail::IntroducedIn(p[i + 1]) >> d & 1) != 0 || index.StartsForm(p[i], p[i + 1])))) {
                // Nothing under way here, and this byte starts nothing.
                r.cursor = i + 1;
                continue;
            }
            detail::Unit unit;
            if (plain) {
                unit.bytes[0] = p[i];
            } else {
                unit = detail::Read(static_cast<detail::Decoding>(d), text, i);
            }
            std::size_t* starts = rings.starts.data() + d * ring;
            unsigned char* bytes = rings.bytes.data() + d * ring;
            std::size_t span_start = n;  // none
            for (unsigned char k = 0; k < unit.count; ++k) {
                const unsigned char c = unit.bytes[k];
                const unsigned char out = r.decoded >= min_length ? bytes[(r.decoded - min_length) & mask] : 0;
                r.hash = index.Rolled(r.hash, c, out);
                bytes[r.decoded & mask] = c;
                starts[r.decoded & mask] = i;
                ++r.decoded;
                if (index.StartsAnyForm(c)) r.busy_until = r.decoded - 1 + max_length;
                if (r.decoded >= min_length && index.MayEnd(r.hash)) {
                    const std::size_t length = index.LongestEnding(r.hash, bytes, mask, r.decoded);
                    if (length != 0) span_start = std::min(span_start, starts[(r.decoded - length) & mask]);
                }
            }
            r.cursor = i + unit.length;
            // A value ending inside the unit masks from its first byte's
            // source to the unit's end.
            if (span_start != n) covered.emplace_back(span_start, r.cursor);
        }
    }
    // The readings find their spans out of order: sort and merge them.
    auto begin = covered.begin() + static_cast<std::ptrdiff_t>(found_before);
    std::sort(begin, covered.end());
    std::size_t out = found_before;
    for (std::size_t k = found_before; k < covered.size(); ++k) {
        if (out > found_before && covered[k].first <= covered[out - 1].second) {
            covered[out - 1].second = std::max(covered[out - 1].second, covered[k].second);
        } else {
            covered[out++] = covered[k];
        }
    }
    covered.resize(out);
}

// A form inside the mask's own text would come back with every mask.
bool Usable(std::string_view form) {
    return form.size() >= kMinimumSecretLength && url::kPasswordMask.find(form) == std::string_view::npos;
}

// ASCII only, whatever locale the caller set.
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsLetterOrDigit(unsigned char c) { return IsLetter(c) || (c >= '0' && c <= '9'); }

// "user:password" in base64 as an Authorization header carries it, in
// either alphabet, with its padding and without; the scan finds them
// escaped as it finds any value.
std::vector<std::string> BasicForms(std::string_view user, std::string_view password) {
    using encoding::Base64Alphabet;
    using encoding::Base64Padding;
    std::string pair(user);
    pair.push_back(':');
    pair.append(password);
    std::vector<std::string> forms;
    for (auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::Url})
        for (auto padding : {Base64Padding::Padded, Base64Padding::Unpadded})
            forms.push_back(encoding::base64_encode(pair, alphabet, padding));
    return forms;
}

std::optional<std::string> Decoded(std::string_view escaped) {
    auto decoded = url::detail::Unescape(escaped, url::detail::Mode::UserPassword);
    if (!decoded) return std::nullopt;
    return std::move(decoded.value());
}

// The length of "scheme:" at the start of `text`, 0 when it has none.
std::size_t SchemeLength(std::string_view text) {
    if (text.empty() || !IsLetter(static_cast<unsigned char>(text[0]))) return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ':') return i + 1;
        if (!IsLetterOrDigit(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

}  // namespace

namespace {

// While the registry's forms are few, as in any ordinary process, the index
// keeps them in one group, built again whole for each new value.
constexpr std::size_t kOneGroupBytes = 16 * 1024;

std::vector<Span> Covered(const detail::SuffixIndex& index, std::string_view text) {
    std::vector<Span> covered;
    FindDecoded(index, text, covered);
    return covered;
}

}  // namespace

struct Registry::State {
    // The registry and each holding of its forms; the last one gone deletes it.
    std::atomic<std::size_t> users{1};
    void Use() { users.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (users.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    // The table looks a form up by its bytes.
    struct Bytes {
        using is_transparent = void;
        static std::string_view Of(std::string_view bytes) { return bytes; }
        static std::string_view Of(const detail::Form* form) { return form->bytes(); }
        template <typename T>
        std::size_t operator()(const T& form) const noexcept {
            return std::hash<std::string_view>{}(Of(form));
        }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const noexcept {
            return Of(a) == Of(b);
        }
    };

    mutable std::mutex mutex;
    // Every form the index holds, with a reference of the table's: those
    // held, and those let go since it was last built.
    std::unordered_set<detail::Form*, Bytes, Bytes> forms;
    std::size_t live_bytes = 0;
    std::size_t dead_bytes = 0;
    std::shared_ptr<const detail::SuffixIndex> index;  // replaced whole; readers keep the one they took
    std::atomic<bool> any{false};

    ~State() {
        for (detail::Form* form : forms) form->Unref();
    }

    std::shared_ptr<const detail::SuffixIndex> current() const {
        if (!any.load(std::memory_order_acquire)) return nullptr;
        std::lock_guard lock(mutex);
        return index;
    }

    void AddToIndex(const std::vector<const detail::Form*>& added) {
        index = detail::SuffixIndex::Added(index.get(), added, kOneGroupBytes);
        any.store(true, std::memory_order_release);
    }

    // Takes `written` in, held once more or for good; the forms the index
    // lacks are added to it. Gives the forms, for a holder to let go.
    std::vector<detail::Form*> Take(std::vector<std::string> written, bool pin) {
        std::sort(written.begin(), written.end());
        written.erase(std::unique(written.begin(), written.end()), written.end());
        std::lock_guard lock(mutex);
        std::vector<detail::Form*> taken;
        std::vector<const detail::Form*> added;
        for (const auto& bytes : written) {
            if (!Usable(bytes)) continue;
            detail::Form* form;
            if (auto at = forms.find(std::string_view(bytes)); at != forms.end()) {
                form = *at;
                if (!form->live()) {
                    dead_bytes -= form->size();  // let go, not yet swept: still in the index
                    live_bytes += form->size();
                }
            } else {
                form = detail::Form::Made(bytes);
                forms.insert(form);
                live_bytes += form->size();
                added.push_back(form);
            }
            if (pin) {
                form->pinned = true;
            } else {
                ++form->holders;
                taken.push_back(form);
            }
        }
        if (!added.empty()) AddToIndex(added);
        return taken;
    }

    void LetGo(detail::Form* const* let_go, std::size_t count) {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < count; ++i) {
            detail::Form* form = let_go[i];
            if (--form->holders != 0 || form->pinned) continue;
            live_bytes -= form->size();
            dead_bytes += form->size();
        }
        // Built again from the live forms once the dead outweigh them, and
        // at once while the registry is small.
        if (dead_bytes == 0 || (dead_bytes < live_bytes && live_bytes + dead_bytes > kOneGroupBytes)) return;
        std::vector<const detail::Form*> live;
        for (auto at = forms.begin(); at != forms.end();) {
            detail::Form* form = *at;
            if (form->live()) {
                live.push_back(form);
                ++at;
            } else {
                at = forms.erase(at);
                form->Unref();  // an index a reader took may still hold it
            }
        }
        dead_bytes = 0;
        index.reset();
        if (live.empty()) {
            any.store(false, std::memory_order_release);
            return;
        }
        AddToIndex(live);
    }
};

// What one Hold took of a registry (its forms), or the holdings Add joined
// (its parts, each a holding of forms); shared by the copies of a Held.
// The forms or parts follow it in its one block.
struct Held::Holding {
    std::atomic<std::uint32_t> refs{1};
    std::uint32_t count;
    Registry::State* state;  // none for holdings joined

    static Holding* Made(Registry::State* state, std::size_t count) {
        void* memory = ::operator new(sizeof(Holding) + count * sizeof(void*));
        return new (memory) Holding{{1}, static_cast<std::uint32_t>(count), state};
    }
    detail::Form** forms() { return reinterpret_cast<detail::Form**>(this + 1); }
    Holding** parts() { return reinterpret_cast<Holding**>(this + 1); }

    void Ref() { refs.fetch_add(1, std::memory_order_relaxed); }
    void Unref() {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (state) {
            state->LetGo(forms(), count);
            state->Release();
        } else {
            for (std::uint32_t i = 0; i < count; ++i) parts()[i]->Unref();
        }
        this->~Holding();
        ::operator delete(this);
    }
};

Held::Held(const Held& other) noexcept : holding_(other.holding_) {
    if (holding_) holding_->Ref();
}

Held::Held(Held&& other) noexcept : holding_(std::exchange(other.holding_, nullptr)) {}

Held& Held::operator=(Held other) noexcept {
    std::swap(holding_, other.holding_);
    return *this;
}

Held::~Held() {
    if (holding_) holding_->Unref();
}

void Held::Add(Held other) {
    if (!other.holding_) return;
    if (!holding_) {
        std::swap(holding_, other.holding_);
        return;
    }
    // Joined flat: a holding of forms is one part, a join gives its parts.
    const auto each_part = [](Holding* holding, const auto& visit) {
        if (holding->state) {
            visit(holding);
            return;
        }
        for (std::uint32_t i = 0; i < holding->count; ++i) visit(holding->parts()[i]);
    };
    std::size_t count = 0;
    for (Holding* holding : {holding_, other.holding_}) each_part(holding, [&](Holding*) { ++count; });
    Holding* joined = Holding::Made(nullptr, count);
    std::size_t i = 0;
    for (Holding* holding : {holding_, other.holding_}) {
        each_part(holding, [&](Holding* part) {
            part->Ref();
            joined->parts()[i++] = part;
        });
    }
    std::swap(holding_, joined);
    joined->Unref();  // what this held before, now a part
}

void Renewals::Renew(Held next) {
    Held gone;
    {
        std::lock_guard lock(line_->mutex);
        gone = std::move(line_->before);
        line_->before = std::move(line_->newest);
        line_->newest = std::move(next);
    }
}

Keeper::Keeper(const Keeper& other) {
    std::lock_guard lock(other.mutex_);
    key_ = other.key_;
    held_ = other.held_;
}

Keeper& Keeper::operator=(const Keeper& other) {
    if (this == &other) return *this;
    Held gone;
    std::scoped_lock lock(mutex_, other.mutex_);
    gone = std::move(held_);
    key_ = other.key_;
    held_ = other.held_;
    return *this;
}

Held Keeper::Keep(std::string_view key, const std::function<Held()>& hold) {
    Held gone;
    std::lock_guard lock(mutex_);
    if (key_ && key == *key_) return held_;
    // The new values are held before the old ones go.
    Held next = hold();
    gone = std::move(held_);
    held_ = std::move(next);
    key_.emplace(key);
    return held_;
}

Registry::Registry() : state_(new State) {}

Registry::~Registry() { state_->Release(); }

void Registry::Pin(std::vector<std::string> forms) { state_->Take(std::move(forms), true); }

Held Registry::Keep(std::vector<std::string> forms) {
    Held held;
    const auto taken = state_->Take(std::move(forms), false);
    if (taken.empty()) return held;
    state_->Use();
    held.holding_ = Held::Holding::Made(state_, taken.size());
    std::copy(taken.begin(), taken.end(), held.holding_->forms());
    return held;
}

namespace {

using Forms = std::vector<std::string>;

void ValueForms(std::string_view value, Forms& forms) {
    if (value.size() >= kMinimumSecretLength) forms.emplace_back(value);
}

// A token as stored or sent: the value alone, after its type word and the
// blanks around it, whatever the type ("Bearer" in any case, "MAC",
// "DPoP", none, or an empty one: " A1", as a login saves a token whose
// answer named no type). A text of one word is the value.
void TokenForms(std::string_view token, Forms& forms) {
    constexpr std::string_view kBlanks = " \t";
    auto trimmed = [&](std::string_view text) {
        const std::size_t first = text.find_first_not_of(kBlanks);
        if (first == std::string_view::npos) return std::string_view();
        return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    };
    token = trimmed(token);
    if (const std::size_t blank = token.find_first_of(kBlanks); blank != std::string_view::npos)
        token = trimmed(token.substr(blank));
    ValueForms(token, forms);
}

void CredentialForms(std::string_view user, std::string_view password, Forms& forms) {
    if (password.size() < kMinimumSecretLength) return;
    ValueForms(password, forms);
    for (auto& form : BasicForms(user, password)) forms.push_back(std::move(form));
}

// The password of a user information found as written, and decoded when
// it decodes.
void WrittenForms(std::string_view user, std::string_view password, Forms& forms) {
    CredentialForms(user, password, forms);
    auto plainUser = Decoded(user);
    auto plainPassword = Decoded(password);
    if (plainUser && plainPassword) CredentialForms(*plainUser, *plainPassword, forms);
}

// "user:password" split at its first ':'; nothing without one.
void UserInformationForms(std::string_view information, Forms& forms) {
    const std::size_t colon = information.find(':');
    if (colon == std::string_view::npos) return;
    WrittenForms(information.substr(0, colon), information.substr(colon + 1), forms);
}

void UrlPasswordForms(std::string_view text, Forms& forms) {
    auto parsed = url::Parse(text);
    if (parsed && parsed->password) CredentialForms(parsed->username.value_or(""), *parsed->password, forms);

    const std::size_t scheme = SchemeLength(text);
    if (scheme == 0) return;
    // As written, with or without the slashes before the authority: the
    // user information runs to the last '@' before the path.
    std::string_view rest = text.substr(scheme);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    std::string_view authority = rest.substr(0, rest.find('/'));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        UserInformationForms(authority.substr(0, at), forms);

    // A URL that does not read: the password may hold '/', '?' or '#'.
    if (!parsed) {
        const std::size_t at = rest.rfind('@');
        const std::size_t colon = rest.find(':');
        if (at != std::string_view::npos && colon != std::string_view::npos && colon < at &&
            rest.substr(0, colon).find_first_of("/?#@") == std::string_view::npos)
            UserInformationForms(rest.substr(0, at), forms);
    }
}

void ProxyForms(std::string_view setting, Forms& forms) {
    std::string_view rest = setting;
    if (const std::size_t scheme = SchemeLength(rest); scheme != 0 && rest.substr(scheme).starts_with("//"))
        rest.remove_prefix(scheme + 2);
    const std::size_t at = rest.rfind('@');
    if (at == std::string_view::npos) return;
    UserInformationForms(rest.substr(0, at), forms);
}

template <typename Collect, typename... Args>
Forms FormsOf(Collect collect, Args... args) {
    Forms forms;
    collect(args..., forms);
    return forms;
}

}  // namespace

void Registry::Register(std::string_view value) { Pin(FormsOf(ValueForms, value)); }
void Registry::RegisterToken(std::string_view token) { Pin(FormsOf(TokenForms, token)); }
void Registry::RegisterCredentials(std::string_view user, std::string_view password) {
    Pin(FormsOf(CredentialForms, user, password));
}
void Registry::RegisterUrlPassword(std::string_view url) { Pin(FormsOf(UrlPasswordForms, url)); }
void Registry::RegisterProxyPassword(std::string_view setting) { Pin(FormsOf(ProxyForms, setting)); }

Held Registry::Hold(std::string_view value) { return Keep(FormsOf(ValueForms, value)); }
Held Registry::HoldToken(std::string_view token) { return Keep(FormsOf(TokenForms, token)); }
Held Registry::HoldCredentials(std::string_view user, std::string_view password) {
    return Keep(FormsOf(CredentialForms, user, password));
}
Held Registry::HoldUrlPassword(std::string_view url) { return Keep(FormsOf(UrlPasswordForms, url)); }

bool Registry::Empty() const { return !state_->any.load(std::memory_order_acquire); }

namespace {

// `text` with the covered spans masked, appended to `out`.
void AppendCovered(std::string& out, std::string_view text, const std::vector<Span>& covered) {
    std::size_t at = 0;
    for (const auto& [begin, end] : covered) {
        out.append(text.substr(at, begin - at));
        out.append(url::kPasswordMask);
        at = end;
    }
    out.append(text.substr(at));
}

}  // namespace

void Registry::AppendMasked(std::string& out, std::string_view text) const {
    auto index = state_->current();
    AppendCovered(out, text, index ? Covered(*index, text) : std::vector<Span>{});
}

std::string Registry::Mask(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    AppendMasked(out, text);
    return out;
}

std::optional<std::string> Registry::MaskIfHeld(std::string_view text) const {
    auto index = state_->current();
    if (!index) return std::nullopt;
    const std::vector<Span> covered = Covered(*index, text);
    if (covered.empty()) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    AppendCovered(out, text, covered);
    return out;
}

Registry& ProcessRegistry() {
    static Registry* const registry = new Registry;
    return *registry;
}

void Register(std::string_view value) { ProcessRegistry().Register(value); }
void RegisterToken(std::string_view token) { ProcessRegistry().RegisterToken(token); }
void RegisterCredentials(std::string_view user, std::string_view password) {
    ProcessRegistry().RegisterCredentials(user, password);
}
void RegisterUrlPassword(std::string_view url) { ProcessRegistry().RegisterUrlPassword(url); }
void RegisterProxyPassword(std::string_view setting) { ProcessRegistry().RegisterProxyPassword(setting); }
Held Hold(std::string_view value) { return ProcessRegistry().Hold(value); }
Held HoldToken(std::string_view token) { return ProcessRegistry().HoldToken(token); }
Held HoldCredentials(std::string_view user, std::string_view password) {
    return ProcessRegistry().HoldCredentials(user, password);
}
Held HoldUrlPassword(std::string_view url) { return ProcessRegistry().HoldUrlPassword(url); }
bool Empty() { return ProcessRegistry().Empty(); }
std::string Mask(std::string_view text) { return ProcessRegistry().Mask(text); }
void AppendMasked(std::string& out, std::string_view text) { ProcessRegistry().AppendMasked(out, text); }
std::optional<std::string> MaskIfHeld(std::string_view text) { return ProcessRegistry().MaskIfHeld(text); }

}  // namespace platform::secrets
