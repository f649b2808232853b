#include "suffix_index.hpp"

#include <algorithm>
#include <iterator>

namespace platform::secrets::detail {
namespace {

// Bits of the filter per form: a byte passes it by chance about once in 64
// reads of a full table.
constexpr std::size_t kBitsPerForm = 64;
constexpr unsigned kFewestBitsLog = 10;
constexpr unsigned kMostBitsLog = 20;

}  // namespace

std::uint64_t SuffixIndex::HashOfEnd(std::string_view form) const {
    std::uint64_t hash = 0;
    for (char c : form.substr(form.size() - k_)) hash = hash * kBase + static_cast<unsigned char>(c);
    return hash;
}

std::shared_ptr<const SuffixIndex::Group> SuffixIndex::Grouped(const std::vector<std::string_view>& forms) const {
    auto group = std::make_shared<Group>();
    std::size_t bytes = 0;
    for (std::string_view form : forms) bytes += form.size();
    group->bytes.reserve(bytes);
    group->forms.reserve(forms.size());
    for (std::string_view form : forms) {
        group->forms.push_back({HashOfEnd(form), static_cast<std::uint32_t>(group->bytes.size()),
                                static_cast<std::uint32_t>(form.size())});
        group->bytes.append(form);
    }
    std::sort(group->forms.begin(), group->forms.end());
    return group;
}

std::shared_ptr<const SuffixIndex::Group> SuffixIndex::Merged(const Group& a, const Group& b) const {
    auto group = std::make_shared<Group>();
    group->bytes.reserve(a.bytes.size() + b.bytes.size());
    group->bytes.append(a.bytes).append(b.bytes);
    group->forms.reserve(a.forms.size() + b.forms.size());
    std::vector<Form> shifted(b.forms);
    for (Form& form : shifted) form.offset += static_cast<std::uint32_t>(a.bytes.size());
    std::merge(a.forms.begin(), a.forms.end(), shifted.begin(), shifted.end(), std::back_inserter(group->forms));
    return group;
}

void SuffixIndex::SetBits(const Group& group) {
    for (const Form& form : group.forms) {
        const std::uint64_t bit = (form.hash * kMix) >> shift_;
        bits_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
}

std::shared_ptr<const SuffixIndex> SuffixIndex::Added(const SuffixIndex* before,
                                                      const std::vector<std::string_view>& forms,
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
    for (std::string_view form : forms) {
        next->k_ = std::min(next->k_, form.size());
        next->max_length_ = std::max(next->max_length_, form.size());
        next->bytes_ += form.size();
        const auto first = static_cast<unsigned char>(form[0]);
        const std::size_t pair = (std::size_t{first} << 8) | static_cast<unsigned char>(form[1]);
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
            std::vector<std::string_view> views;
            for (const Form& form : group->forms) views.emplace_back(group->bytes.data() + form.offset, form.length);
            next->groups_.push_back(next->Grouped(views));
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
        for (const auto& group : next->groups_) next->SetBits(*group);
    }

    auto group = std::move(fresh);
    auto& groups = next->groups_;
    while (!groups.empty() &&
           (next->bytes_ <= one_group_bytes || groups.back()->bytes.size() <= group->bytes.size())) {
        group = next->Merged(*groups.back(), *group);
        groups.pop_back();
    }
    groups.push_back(std::move(group));
    return next;
}

std::size_t SuffixIndex::LongestEnding(std::uint64_t hash, const unsigned char* ring, std::size_t mask,
                                       std::size_t decoded) const {
    std::size_t longest = 0;
    for (const auto& group : groups_) {
        const auto [from, to] = std::equal_range(group->forms.begin(), group->forms.end(), Form{hash, 0, 0});
        for (auto form = from; form != to; ++form) {
            const std::size_t length = form->length;
            if (length > decoded || length <= longest) continue;
            const auto* bytes = reinterpret_cast<const unsigned char*>(group->bytes.data() + form->offset);
            std::size_t left = length;
            while (left != 0 && bytes[left - 1] == ring[(decoded - length + left - 1) & mask]) --left;
            if (left == 0) longest = length;
        }
    }
    return longest;
}

}  // namespace platform::secrets::detail
