#pragma once
// The two forms in which JSON reaches a model decoder: a property map (the
// members of one object, name to raw text) and a raw list (the elements of
// one array). Both hold views into the scanned text instead of copies, and
// keep that text alive through an anchor shared with every map or list
// scanned out of it.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace core {

// The bytes of one JSON value exactly as they stand in the document. An
// empty view means "no raw value"; the JSON null is the text null.
using RawJson = std::string_view;

// Owner of the bytes that raw values point into.
using RawAnchor = std::shared_ptr<const void>;

// True for an absent raw value and for the exact text null.
inline bool IsJsonNull(RawJson raw) { return raw.empty() || raw == "null"; }

class PropertyMap {
public:
    struct Entry {
        std::string_view key;
        RawJson raw;
    };

    PropertyMap() = default;
    PropertyMap(PropertyMap&&) noexcept = default;
    PropertyMap& operator=(PropertyMap&&) noexcept = default;
    PropertyMap(const PropertyMap& other);
    PropertyMap& operator=(const PropertyMap& other);

    // Scans one JSON object (surrounding white space allowed, nothing else).
    // The text must outlive the map unless `anchor` keeps it alive. The JSON
    // null gives no map (an empty optional); a non-object is an error.
    static platform::Result<std::optional<PropertyMap>> Parse(std::string_view json,
                                                              RawAnchor anchor = {});
    // Takes the text over; the map keeps it alive itself.
    static platform::Result<std::optional<PropertyMap>> Parse(std::string json);
    // An answer's body: its first JSON value; what follows it is not read.
    static platform::Result<std::optional<PropertyMap>> ParseFirstValue(std::string body);

    // The raw value of a member, or nullptr when the object has none.
    const RawJson* Find(std::string_view key) const;
    // Sets a member from owned text (replaces a member of the same name).
    void Set(std::string key, std::string raw);
    // Removes a member; false when there was none.
    bool Erase(std::string_view key);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Members in document order (after removals, in no promised order).
    const std::vector<Entry>& entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    const RawAnchor& anchor() const { return anchor_; }

    // Whether every raw value is known to be valid JSON (the scanner made
    // the map); values from `Set` are not, and clear it.
    bool checked() const { return checked_; }
    void MarkChecked() { checked_ = true; }

    // Used by the scanner: adds a member whose key and raw text are already
    // views that the anchor keeps alive; a later duplicate key wins.
    void AddScanned(std::string_view key, RawJson raw);
    // Keeps an unescaped key alive for the map's life and returns its view.
    std::string_view Intern(std::string text);
    void SetAnchor(RawAnchor anchor) { anchor_ = std::move(anchor); }
    void Reserve(std::size_t n) { entries_.reserve(n); }

private:
    std::ptrdiff_t IndexOf(std::string_view key) const;
    void Reindex() const;

    std::vector<Entry> entries_;
    RawAnchor anchor_;
    // Texts owned by this map (unescaped keys, values given to Set).
    std::shared_ptr<std::vector<std::unique_ptr<std::string>>> owned_;
    bool ownedInAnchor_ = false;
    bool checked_ = false;
    // Built lazily once the object is large enough for linear search to hurt.
    mutable std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index_;
};

class RawList {
public:
    RawList() = default;

    // Scans one JSON array; the JSON null gives no list.
    static platform::Result<std::optional<RawList>> Parse(std::string_view json,
                                                          RawAnchor anchor = {});
    static platform::Result<std::optional<RawList>> Parse(std::string json);
    // An answer's body: its first JSON value; what follows it is not read.
    static platform::Result<std::optional<RawList>> ParseFirstValue(std::string body);

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    RawJson operator[](std::size_t i) const { return items_[i]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    const RawAnchor& anchor() const { return anchor_; }

    // Whether every element is known to be valid JSON (the scanner made the list).
    bool checked() const { return checked_; }
    void MarkChecked() { checked_ = true; }

    void Add(RawJson raw) {
        items_.push_back(raw);
        checked_ = false;
    }
    void SetAnchor(RawAnchor anchor) { anchor_ = std::move(anchor); }
    void Reserve(std::size_t n) { items_.reserve(n); }

private:
    std::vector<RawJson> items_;
    RawAnchor anchor_;
    bool checked_ = false;
};

// Names of the raw forms, as decoding errors spell them.
inline constexpr std::string_view kPropertyMapTypeName = "map[string]core.RawJson";
inline constexpr std::string_view kRawListTypeName = "[]core.RawJson";
inline constexpr std::string_view kRawListMapTypeName = "map[string][]core.RawJson";

}  // namespace core
