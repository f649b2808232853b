#pragma once
// The members of one JSON object kept as text: `"k":v,"k2":v2`, in the
// compact form of platform::json::Writer, keys unique and in byte order of
// their unescaped names. Open models hold decoded extras this way: the text
// is about as large as the body it came from, where generic values take
// four times that, and it is written back by copying it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/property_map.hpp"

namespace core::detail {

// One allocation, the length in front of the bytes: a pointer in the model.
class PackedMembers {
public:
    PackedMembers() = default;
    explicit PackedMembers(std::string_view text) {
        if (text.empty()) return;
        data_ = std::make_unique_for_overwrite<char[]>(sizeof(std::uint32_t) + text.size());
        const auto size = static_cast<std::uint32_t>(text.size());
        std::memcpy(data_.get(), &size, sizeof size);
        std::memcpy(data_.get() + sizeof size, text.data(), text.size());
    }
    PackedMembers(const PackedMembers& other) : PackedMembers(other.text()) {}
    PackedMembers& operator=(const PackedMembers& other) {
        if (this != &other) *this = PackedMembers(other.text());
        return *this;
    }
    PackedMembers(PackedMembers&&) noexcept = default;
    PackedMembers& operator=(PackedMembers&&) noexcept = default;

    bool empty() const { return !data_; }
    std::string_view text() const {
        if (!data_) return {};
        std::uint32_t size = 0;
        std::memcpy(&size, data_.get(), sizeof size);
        return std::string_view(data_.get() + sizeof size, size);
    }
    void clear() { data_.reset(); }

    // Texts beyond this stay unpacked (the length is 32 bits).
    static constexpr std::size_t kMaxSize = 0xFFFFFFFFu;

private:
    std::unique_ptr<char[]> data_;
};

// The members left in `m` packed, or none when one of them only decodes as
// a generic value (then decoding takes the slower road and its errors).
std::optional<PackedMembers> PackMembers(const PropertyMap& m);

// Reads the member at the front of `rest` and moves `rest` past it (and its
// comma): its unescaped key (a view into `rest` or into `scratch`) and its
// value's text. False when `rest` is empty.
bool NextPackedMember(std::string_view& rest, std::string& scratch, std::string_view& key,
                      std::string_view& value);

// The length of the leading members of `text` whose keys sort before `key`
// (their commas between them included, not the one after).
std::size_t PackedPrefixBefore(std::string_view text, std::string_view key);

// The value text of the member `key`, or an empty view.
std::string_view FindPackedMember(std::string_view text, std::string_view key);

}  // namespace core::detail
