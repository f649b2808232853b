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

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/model/value_codec.hpp"
#include "platform/result.hpp"

namespace core {

// Marks the open models for the engine.
struct OpenModelBase {};

template <class Self, class V>
class OpenModel : public OpenModelBase {
public:
    using ExtraValue = V;
    // An empty optional is an extra that holds JSON null.
    using Extras = std::map<std::string, std::optional<V>>;

    // Stores the value under the key (never a declared field's value).
    void SetProperty(std::string key, std::optional<V> value) {
        if (!additionalProperties) additionalProperties = std::make_shared<Extras>();
        if constexpr (std::is_same_v<V, JsonValue>) {
            if (value && value->is_null()) value.reset();
        }
        additionalProperties->insert_or_assign(std::move(key), std::move(value));
    }

    // Empty when the key is not an extra, and when the extra holds null.
    std::optional<V> GetProperty(std::string_view key) const {
        if (!additionalProperties) return std::nullopt;
        auto it = additionalProperties->find(std::string(key));
        if (it == additionalProperties->end()) return std::nullopt;
        return it->second;
    }

    // The model's own map (changes through it change the model); none
    // until the first extra is stored.
    const std::shared_ptr<Extras>& GetProperties() const { return additionalProperties; }
    std::shared_ptr<Extras>& GetProperties() { return additionalProperties; }

    // The model's JSON text: sorted keys, declared fields and extras mixed.
    platform::Result<std::string> MarshalJSON() const;

private:
    std::shared_ptr<Extras> additionalProperties;
};

template <class M>
concept OpenPropertySet = std::is_base_of_v<OpenModelBase, M> && requires { typename M::ExtraValue; };

}  // namespace core
