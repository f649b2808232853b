#include "core/model/packed_members.hpp"

#include <algorithm>
#include <vector>

#include "core/model/value_codec.hpp"
#include "model/json_scanner.hpp"
#include "platform/json/writer.hpp"

namespace core::detail {
namespace {

// The end of the string token at `i` (its opening quote). The text is our
// writer's: a quote inside a string is always escaped.
std::size_t StringEnd(std::string_view text, std::size_t i, bool& escaped) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\') {
            escaped = true;
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

// The end of the value at `i`: the comma after it or the end of the text.
std::size_t ValueEnd(std::string_view text, std::size_t i) {
    int depth = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            bool escaped = false;
            i = StringEnd(text, i, escaped);
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') --depth;
        else if (c == ',' && depth == 0) return i;
        ++i;
    }
    return i;
}

// The key token at the front of `text` and its unescaped name.
std::string_view KeyOf(std::string_view text, std::size_t& keyEnd, std::string& scratch) {
    bool escaped = false;
    keyEnd = StringEnd(text, 0, escaped);
    const std::string_view token = text.substr(0, keyEnd);
    if (!escaped) return token.substr(1, token.size() - 2);
    UnescapeString(token, scratch);
    return scratch;
}

}  // namespace

std::optional<PackedMembers> PackMembers(const PropertyMap& m) {
    // Reused between calls: a document's extras are packed in one buffer.
    thread_local std::string text;
    thread_local std::vector<const PropertyMap::Entry*> order;
    order.clear();
    for (const auto& entry : m) order.push_back(&entry);
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
    text.clear();
    bool packed = true;
    for (const auto* entry : order) {
        if (!text.empty()) text += ',';
        platform::json::append_quoted(text, entry->key);
        text += ':';
        if (!AppendCanonical(entry->raw, text) || text.size() > PackedMembers::kMaxSize) {
            packed = false;
            break;
        }
    }
    std::optional<PackedMembers> result;
    if (packed) result.emplace(text);
    // A huge document's buffers are not kept for the thread's life.
    if (text.capacity() > (1u << 16)) std::string().swap(text);
    if (order.capacity() > (1u << 12)) std::vector<const PropertyMap::Entry*>().swap(order);
    return result;
}

bool NextPackedMember(std::string_view& rest, std::string& scratch, std::string_view& key,
                      std::string_view& value) {
    if (rest.empty()) return false;
    std::size_t keyEnd = 0;
    key = KeyOf(rest, keyEnd, scratch);
    const std::size_t end = ValueEnd(rest, keyEnd + 1);
    value = rest.substr(keyEnd + 1, end - keyEnd - 1);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    return true;
}

std::size_t PackedPrefixBefore(std::string_view text, std::string_view key) {
    std::string scratch;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t keyEnd = 0;
        const std::string_view rest = text.substr(at);
        if (KeyOf(rest, keyEnd, scratch) >= key) break;
        const std::size_t end = ValueEnd(rest, keyEnd + 1);
        if (end == rest.size()) return text.size();
        at += end + 1;
    }
    return at == 0 ? 0 : at - 1;
}

std::string_view FindPackedMember(std::string_view text, std::string_view key) {
    std::string scratch;
    std::string_view name;
    std::string_view value;
    while (NextPackedMember(text, scratch, name, value)) {
        if (name == key) return value;
        if (name > key) break;
    }
    return {};
}

}  // namespace core::detail
