#pragma once
// The registered forms found by their ends: a reading of a text keeps a
// rolling hash of its last K decoded bytes (K the shortest form's length),
// a bit table filters the hash, and the forms whose last K bytes hash so are
// checked backwards against the reading's ring of decoded bytes. A form is
// stored once, as a Form that the registry's table and the groups share,
// with a few words beside it: memory stays near the forms' own bytes,
// whatever their number.
//
// An index is never changed once built; a registration builds the next one
// from it, so that a reader keeps the one it took. The forms sit in groups
// merged as a binary counter carries, so that each form's slot is copied a
// logarithmic number of times.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::secrets::detail {

// A registered form's bytes, made once and shared by the registry's table
// and every group holding it (an index a reader still uses keeps the forms
// swept since); freed with the last. Beside them, the registry's count of
// its holders, kept under the registry's lock.
class Form {
public:
    // A form of `bytes`, with one reference: the caller's.
    static Form* Made(std::string_view bytes);
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    void Ref() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Unref() const noexcept;
    std::size_t size() const noexcept { return size_; }
    const unsigned char* data() const noexcept { return reinterpret_cast<const unsigned char*>(this + 1); }
    std::string_view bytes() const noexcept { return {reinterpret_cast<const char*>(this + 1), size_}; }

    std::uint32_t holders = 0;
    bool pinned = false;
    bool live() const noexcept { return pinned || holders != 0; }

private:
    explicit Form(std::size_t size) : size_(static_cast<std::uint32_t>(size)) {}
    ~Form() = default;
    mutable std::atomic<std::uint32_t> refs_{1};
    std::uint32_t size_;
};

class SuffixIndex {
public:
    // An index of `forms` (each at least two bytes long), added to the
    // groups of `before` (may be null); groups are merged while the
    // registry's bytes are at most `one_group_bytes`.
    static std::shared_ptr<const SuffixIndex> Added(const SuffixIndex* before, const std::vector<const Form*>& forms,
                                                    std::size_t one_group_bytes);

    std::size_t min_length() const { return k_; }
    std::size_t max_length() const { return max_length_; }
    bool StartsAnyForm(unsigned char c) const { return first_[c]; }
    bool StartsForm(unsigned char a, unsigned char b) const {
        const std::size_t pair = (std::size_t{a} << 8) | b;
        return (pairs_[pair >> 6] >> (pair & 63)) & 1;
    }

    // The hash of a window of min_length() bytes, rolled on by one byte:
    // `in` enters, `out` (the window's first byte) leaves.
    std::uint64_t Rolled(std::uint64_t hash, unsigned char in, unsigned char out) const {
        return hash * kBase + in - out * power_;
    }

    // Whether some form may end where the last min_length() decoded bytes
    // hash to `hash`.
    bool MayEnd(std::uint64_t hash) const {
        const std::uint64_t bit = (hash * kMix) >> shift_;
        return (bits_[bit >> 6] >> (bit & 63)) & 1;
    }

    // The length of the longest form that the last bytes of a ring end
    // with, 0 for none. `ring` holds the decoded bytes (`mask` + 1 of them,
    // at least max_length() + 1), `decoded` counts all decoded so far.
    std::size_t LongestEnding(std::uint64_t hash, const unsigned char* ring, std::size_t mask,
                              std::size_t decoded) const;

private:
    static constexpr std::uint64_t kBase = 0x100000001b3;        // odd: every byte counts
    static constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15;    // spreads the hash over the table
    struct Slot {
        std::uint64_t hash;  // of its form's last k_ bytes
        const Form* form;
        bool operator<(const Slot& other) const { return hash < other.hash; }
    };
    // Holds a reference to each of its forms.
    struct Group {
        Group() = default;
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;
        ~Group();
        std::size_t bytes = 0;    // of its forms
        std::vector<Slot> slots;  // by hash
    };

    std::uint64_t HashOfEnd(const Form& form) const;
    std::shared_ptr<const Group> Grouped(const std::vector<const Form*>& forms) const;
    std::shared_ptr<const Group> Merged(const Group& a, const Group& b) const;
    void SetBits(const Group& group);

    std::size_t k_ = 0;
    std::size_t max_length_ = 0;
    std::size_t count_ = 0;  // forms in all groups
    std::size_t bytes_ = 0;  // their bytes
    std::uint64_t power_ = 1;  // kBase to the k_
    unsigned shift_ = 64;
    std::vector<std::uint64_t> bits_;
    std::array<bool, 256> first_{};            // the first bytes of the forms
    std::array<std::uint64_t, 1024> pairs_{};  // one bit per first two bytes of a form
    std::vector<std::shared_ptr<const Group>> groups_;
};

}  // namespace platform::secrets::detail
