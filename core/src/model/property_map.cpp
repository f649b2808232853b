/*
 * Holds one level of a JSON object as views of keys and raw values, and offers the parsing entry
 * points for maps and lists. Parsing hands the text to the scanner, which fills a map through
 * AddScanned; Find, Set and Erase then work on the entries. The views own no bytes: the anchor
 * keeps the document alive, and owned_ keeps decoded keys and texts that were set. Larger maps
 * also carry a hash index, which must follow each change to the entries.
 */
#include "core/model/property_map.hpp"

#include "model/json_scanner.hpp"
#include "model/scan.hpp"

namespace core {

namespace {
// Objects up to this size are searched linearly; lookups in model decoders
// are by a handful of keys, and hashing would cost more than it saves.
constexpr std::size_t kLinearLimit = 24;
}  // namespace

// Large maps get their index at once, so that a shared map is only read.
PropertyMap::PropertyMap(const PropertyMap& other)
    : entries_(other.entries_),
      anchor_(other.anchor_),
      owned_(other.owned_),
      ownedInAnchor_(other.ownedInAnchor_),
      checked_(other.checked_) {
    // The index is rebuilt over the copied entries. Their views stay valid because the copy shares
    // the anchor and owned_.
    if (other.index_) Reindex();
}

PropertyMap& PropertyMap::operator=(const PropertyMap& other) {
    // Assigning a map to itself would otherwise drop its index below, before other.index_ is
    // tested.
    if (this != &other) {
        entries_ = other.entries_;
        anchor_ = other.anchor_;
        owned_ = other.owned_;
        ownedInAnchor_ = other.ownedInAnchor_;
        checked_ = other.checked_;
        index_.reset();
        if (other.index_) Reindex();
    }
    return *this;
}

platform::Result<std::optional<PropertyMap>> PropertyMap::Parse(std::string_view json,
                                                                RawAnchor anchor) {
    std::optional<PropertyMap> out;
    if (auto err = detail::ScanWholeObject(json, anchor, kPropertyMapTypeName, out)) return err;
    return out;
}

platform::Result<std::optional<PropertyMap>> PropertyMap::Parse(std::string json) {
    // The string goes to the heap before any view is taken; moving a short string afterwards could
    // move its bytes from under the views.
    auto owner = std::make_shared<const std::string>(std::move(json));
    return Parse(std::string_view(*owner), owner);
}

platform::Result<std::optional<PropertyMap>> PropertyMap::ParseFirstValue(std::string body) {
    auto owner = std::make_shared<const std::string>(std::move(body));
    std::optional<PropertyMap> out;
    if (auto err = detail::ScanFirstObject(*owner, owner, kPropertyMapTypeName, out)) return err;
    return out;
}

void PropertyMap::Reindex() const {
    index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
    index_->reserve(entries_.size() * 2);
    for (std::size_t i = 0; i < entries_.size(); ++i) (*index_)[entries_[i].key] = i;
}

std::ptrdiff_t PropertyMap::IndexOf(std::string_view key) const {
    // An index once built is still used after Erase has brought the map back under the limit.
    if (entries_.size() <= kLinearLimit && !index_) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key == key) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    if (!index_) Reindex();
    auto it = index_->find(key);
    return it == index_->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

// The pointer leads into entries_, so do not hold it across Set or Erase.
const RawJson* PropertyMap::Find(std::string_view key) const {
    auto i = IndexOf(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].raw;
}

void PropertyMap::AddScanned(std::string_view key, RawJson raw) {
    checked_ = false;  // the scanner marks its maps once they are complete
    auto i = IndexOf(key);
    // A repeated key keeps its first position and takes the last value: {"a":1,"b":2,"a":3} gives
    // a=3, b=2.
    if (i >= 0) {
        entries_[static_cast<std::size_t>(i)].raw = raw;
        return;
    }
    entries_.push_back({key, raw});
    // The 25th entry is the first to pass the limit and builds the index.
    if (index_) (*index_)[key] = entries_.size() - 1;
    else if (entries_.size() > kLinearLimit) Reindex();
}

std::string_view PropertyMap::Intern(std::string text) {
    if (!owned_) owned_ = std::make_shared<std::vector<std::unique_ptr<std::string>>>();
    // Each string has its own allocation, so growth of the vector does not move the bytes that
    // earlier views point at.
    owned_->push_back(std::make_unique<std::string>(std::move(text)));
    return *owned_->back();
}

// `raw` is stored without validation. The map therefore counts as unchecked, and objects or lists
// later scanned out of it are validated in full.
void PropertyMap::Set(std::string key, std::string raw) {
    std::string_view k = Intern(std::move(key));
    std::string_view v = Intern(std::move(raw));
    AddScanned(k, v);
    checked_ = false;
    // Maps and lists scanned out of this value take the anchor: it must keep
    // the owned texts alive as well as the document.
    if (!anchor_) {
        anchor_ = owned_;
    } else if (anchor_ != owned_ && !ownedInAnchor_) {
        // The pair holds both owners and is made once: later texts go into the same owned_ vector,
        // which it already keeps alive.
        anchor_ = std::make_shared<std::pair<RawAnchor, RawAnchor>>(anchor_, owned_);
        ownedInAnchor_ = true;
    }
}

bool PropertyMap::Erase(std::string_view key) {
    auto i = IndexOf(key);
    if (i < 0) return false;
    auto pos = static_cast<std::size_t>(i);
    // The index entry goes first, while the slot still holds the key to look up.
    if (index_) index_->erase(entries_[pos].key);
    if (pos + 1 != entries_.size()) {
        // The last entry fills the gap, so erasing does not shift the rest but changes the order:
        // a, b, c without a becomes c, b.
        entries_[pos] = entries_.back();
        if (index_) (*index_)[entries_[pos].key] = pos;
    }
    entries_.pop_back();
    return true;
}

platform::Result<std::optional<RawList>> RawList::Parse(std::string_view json, RawAnchor anchor) {
    std::optional<RawList> out;
    if (auto err = detail::ScanWholeArray(json, anchor, kRawListTypeName, out)) return err;
    return out;
}

platform::Result<std::optional<RawList>> RawList::Parse(std::string json) {
    auto owner = std::make_shared<const std::string>(std::move(json));
    return Parse(std::string_view(*owner), owner);
}

platform::Result<std::optional<RawList>> RawList::ParseFirstValue(std::string body) {
    auto owner = std::make_shared<const std::string>(std::move(body));
    std::optional<RawList> out;
    if (auto err = detail::ScanFirstArray(*owner, owner, kRawListTypeName, out)) return err;
    return out;
}

}  // namespace core
