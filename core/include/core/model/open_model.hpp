#pragma once
// Open property sets: models that keep, beside their declared fields, any
// further members of their JSON object (the extras). A model becomes one by
// deriving from `OpenModel` with itself and the extras' value kind:
//
//   struct Document : core::OpenModel<Document, core::JsonValue> {
//       CORE_RECORD(vandrelv1, Document)
//       std::optional<std::string> ID;
//       CORE_FIELDS { return std::tuple{CORE_FIELD(ID, "_id")}; }
//   };
//
// The engine (core/model/model.hpp) then decodes every undeclared member
// into the extras and writes declared fields and extras as one object with
// sorted keys, a set declared field winning over an extra of its name.
// Decoded extras of any JSON value are kept packed as text, and become a
// map when a caller first changes them or asks for the live map.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/model/packed_members.hpp"
#include "core/model/value_codec.hpp"
#include "platform/result.hpp"

namespace core {

// Marks the open models for the engine.
struct OpenModelBase {};

struct OpenModelAccess;

template <class Self, class V>
class OpenModel : public OpenModelBase {
public:
    using ExtraValue = V;
    // An empty optional is an extra that holds JSON null.
    using Extras = std::map<std::string, std::optional<V>>;

    OpenModel() = default;
    // A copy is a value of its own, whatever the state of the original: it
    // never shares the live map (a model is shared through its shared_ptr).
    OpenModel(const OpenModel& other)
        : additionalProperties(CopyOf(other.additionalProperties)), packed_(other.packed_) {}
    OpenModel& operator=(const OpenModel& other) {
        if (this != &other) {
            additionalProperties = CopyOf(other.additionalProperties);
            packed_ = other.packed_;
        }
        return *this;
    }
    OpenModel(OpenModel&&) noexcept = default;
    OpenModel& operator=(OpenModel&&) noexcept = default;

    // Stores the value under the key (never a declared field's value).
    void SetProperty(std::string key, std::optional<V> value) {
        Unpack();
        if (!additionalProperties) additionalProperties = std::make_shared<Extras>();
        if constexpr (std::is_same_v<V, JsonValue>) {
            if (value && value->is_null()) value.reset();
        }
        additionalProperties->insert_or_assign(std::move(key), std::move(value));
    }

    // Empty when the key is not an extra, and when the extra holds null.
    std::optional<V> GetProperty(std::string_view key) const {
        if (!packed_.empty()) return DecodePacked(detail::FindPackedMember(packed_.text(), key));
        if (!additionalProperties) return std::nullopt;
        auto it = additionalProperties->find(std::string(key));
        if (it == additionalProperties->end()) return std::nullopt;
        return it->second;
    }

    // The model's own map (changes through it change the model); none
    // until the first extra is stored.
    std::shared_ptr<Extras>& GetProperties() {
        Unpack();
        return additionalProperties;
    }
    // The extras as they stand; decoded extras come as a map of their own,
    // since reading leaves the model as it is.
    std::shared_ptr<const Extras> GetProperties() const {
        if (packed_.empty()) return additionalProperties;
        auto extras = std::make_shared<Extras>();
        UnpackInto(*extras);
        return extras;
    }

    // The model's JSON text: sorted keys, declared fields and extras mixed.
    platform::Result<std::string> MarshalJSON() const;

private:
    friend struct OpenModelAccess;

    static std::shared_ptr<Extras> CopyOf(const std::shared_ptr<Extras>& extras) {
        return extras ? std::make_shared<Extras>(*extras) : nullptr;
    }

    // Packed text is our writer's valid JSON: it always decodes.
    static std::optional<V> DecodePacked(std::string_view text) {
        std::optional<V> value;
        if (!text.empty()) (void)ValueCodec<std::optional<V>>::Decode(text, RawAnchor{}, value);
        return value;
    }
    void UnpackInto(Extras& extras) const {
        std::string scratch;
        std::string_view rest = packed_.text();
        std::string_view key;
        std::string_view text;
        while (detail::NextPackedMember(rest, scratch, key, text)) extras.emplace(key, DecodePacked(text));
    }
    // Decoded extras become the live map on first use.
    void Unpack() {
        if (packed_.empty()) return;
        auto extras = std::make_shared<Extras>();
        UnpackInto(*extras);
        additionalProperties = std::move(extras);
        packed_.clear();
    }

    std::shared_ptr<Extras> additionalProperties;
    // Decoded extras of any JSON value, until they are changed or the live
    // map is asked for.
    detail::PackedMembers packed_;
};

template <class M>
concept OpenPropertySet = std::is_base_of_v<OpenModelBase, M> && requires { typename M::ExtraValue; };

}  // namespace core
