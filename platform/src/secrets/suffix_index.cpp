/*
 * Builds immutable snapshots of an index of byte strings and finds the longest one that ends at
 * the current point of a decoded stream. Each snapshot keeps hash-sorted groups of forms, a bit
 * filter, and tables of first bytes and first pairs. Added derives a new snapshot from the
 * previous one, sharing groups when it can, so the previous one stays usable. All hashes cover the
 * last K bytes, K being the shortest form's length, so a change of K means hashing everything
 * again.
 */
#include "suffix_index.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace platform::secrets::detail {
namespace {

// Bits of the filter per form: a byte passes it by chance about once in 64
// reads of a full table.
constexpr std::size_t kBitsPerForm = 64;
constexpr unsigned kFewestBitsLog = 10;
// The cap is reached at 16384 forms (64 * 16384 = 2^20); beyond that the filter only gets fuller.
constexpr unsigned kMostBitsLog = 20;

}  // namespace

// Header and bytes share one allocation, the bytes starting right after the object, which is why
// Unref destroys and frees by hand.
Form* Form::Made(std::string_view bytes) {
    void* memory = ::operator new(sizeof(Form) + bytes.size());
    Form* form = new (memory) Form(bytes.size());
    std::memcpy(static_cast<char*>(memory) + sizeof(Form), bytes.data(), bytes.size());
    return form;
}

// fetch_sub returns the count before the drop, so 1 marks the last owner; acquire-release ordering
// makes the other owners' earlier work visible before the memory goes.
void Form::Unref() const noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~Form();
    ::operator delete(const_cast<Form*>(this));
}

SuffixIndex::Group::~Group() {
    for (const Slot& slot : slots) slot.form->Unref();
}

// Needs k_ set and no larger than the form, or the start index wraps. With K = 3, "abcd" hashes
// only "bcd", 'b' carrying the highest power of kBase.
std::uint64_t SuffixIndex::HashOfEnd(const Form& form) const {
    std::uint64_t hash = 0;
    for (std::size_t i = form.size() - k_; i < form.size(); ++i) hash = hash * kBase + form.data()[i];
    return hash;
}

std::shared_ptr<const SuffixIndex::Group> SuffixIndex::Grouped(const std::vector<const Form*>& forms) const {
    auto group = std::make_shared<Group>();
    group->slots.reserve(forms.size());
    for (const Form* form : forms) {
        form->Ref();
        group->slots.push_back({HashOfEnd(*form), form});
        group->bytes += form->size();
    }
    std::sort(group->slots.begin(), group->slots.end());
    return group;
}

std::shared_ptr<const SuffixIndex::Group> SuffixIndex::Merged(const Group& a, const Group& b) const {
    auto group = std::make_shared<Group>();
    group->bytes = a.bytes + b.bytes;
    group->slots.reserve(a.slots.size() + b.slots.size());
    std::merge(a.slots.begin(), a.slots.end(), b.slots.begin(), b.slots.end(), std::back_inserter(group->slots));
    // The merged group takes its own references, since the source groups drop theirs when they
    // die.
    for (const Slot& slot : group->slots) slot.form->Ref();
    return group;
}

void SuffixIndex::SetBits(const Group& group) {
    for (const Slot& slot : group.slots) {
        // The top bits of the product pick the bit: with shift_ 54 the result is 0 to 1023.
        const std::uint64_t bit = (slot.hash * kMix) >> shift_;
        bits_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
}

// Each form needs at least two bytes for the pair table, and without a previous index forms must
// not be empty, or K stays at the largest size_t.
std::shared_ptr<const SuffixIndex> SuffixIndex::Added(const SuffixIndex* before, const std::vector<const Form*>& forms,
                                                      std::size_t one_group_bytes) {
    auto next = std::make_shared<SuffixIndex>();
    next->k_ = before ? before->k_ : ~std::size_t{0};
    next->max_length_ = before ? before->max_length_ : 0;
    next->count_ = (before ? before->count_ : 0) + forms.size();
    next->bytes_ = before ? before->bytes_ : 0;
    if (before) {
        next->first_ = before->first_;
        next->pairs_ = before->pairs_;
    }
    for (const Form* form : forms) {
        next->k_ = std::min(next->k_, form->size());
        next->max_length_ = std::max(next->max_length_, form->size());
        next->bytes_ += form->size();
        const unsigned char first = form->data()[0];
        const std::size_t pair = (std::size_t{first} << 8) | form->data()[1];
        next->first_[first] = true;
        next->pairs_[pair >> 6] |= std::uint64_t{1} << (pair & 63);
    }
    for (std::size_t i = 0; i < next->k_; ++i) next->power_ *= kBase;

    // The groups before, hashed again when a shorter form changed K.
    const bool same_k = before && before->k_ == next->k_;
    if (before) {
        for (const auto& group : before->groups_) {
            if (same_k) {
                next->groups_.push_back(group);
                continue;
            }
            std::vector<const Form*> again;
            again.reserve(group->slots.size());
            for (const Slot& slot : group->slots) again.push_back(slot.form);
            next->groups_.push_back(next->Grouped(again));
        }
    }
    auto fresh = next->Grouped(forms);

    unsigned bits_log = kFewestBitsLog;
    while (bits_log < kMostBitsLog && (std::size_t{1} << bits_log) < kBitsPerForm * next->count_) ++bits_log;
    next->shift_ = 64 - bits_log;
    const bool same_bits = same_k && before->shift_ == next->shift_;
    if (same_bits) {
        next->bits_ = before->bits_;
        next->SetBits(*fresh);
    } else {
        next->bits_.assign((std::size_t{1} << bits_log) / 64, 0);
        next->SetBits(*fresh);
        // Old groups must be set again, as their hashes or the filter's size changed.
        for (const auto& group : next->groups_) next->SetBits(*group);
    }

    auto group = std::move(fresh);
    auto& groups = next->groups_;
    // Merging keeps group sizes falling from front to back: groups of 100 and 30 bytes plus a
    // fresh 40 give 100 and 70. A small index stays one group.
    while (!groups.empty() &&
           (next->bytes_ <= one_group_bytes || groups.back()->bytes <= group->bytes)) {
        group = next->Merged(*groups.back(), *group);
        groups.pop_back();
    }
    groups.push_back(std::move(group));
    return next;
}

// The hash only nominates candidates, so bytes are compared from the end backwards. The mask must
// be the ring's power-of-two size less one: with decoded 10, length 4 and mask 7, the first byte
// read is ring[9 & 7]. Returns 0 when nothing matches.
std::size_t SuffixIndex::LongestEnding(std::uint64_t hash, const unsigned char* ring, std::size_t mask,
                                       std::size_t decoded) const {
    std::size_t longest = 0;
    for (const auto& group : groups_) {
        const auto [from, to] = std::equal_range(group->slots.begin(), group->slots.end(), Slot{hash, nullptr});
        for (auto slot = from; slot != to; ++slot) {
            const std::size_t length = slot->form->size();
            if (length > decoded || length <= longest) continue;
            const unsigned char* bytes = slot->form->data();
            std::size_t left = length;
            while (left != 0 && bytes[left - 1] == ring[(decoded - length + left - 1) & mask]) --left;
            if (left == 0) longest = length;
        }
    }
    return longest;
}

}  // namespace platform::secrets::detail
