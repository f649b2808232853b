#pragma once
// The generic model engine: decoding, JSON encoding and comparison of any
// record that declares a field table (core/model/field.hpp).
//
// Decoding takes the fields in table order, non-model values through
// `UnmarshalPrimitive` and nested models through `UnmarshalModel` with the
// nested model's decoder; the first error ends it and nothing is stored.
// Encoding writes one object in field order: an optional field only when it
// is set (a list or map also only when not empty, unless its row is
// `WrittenWhenSet()`), a required one always, as null when unset.

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/model/field.hpp"
#include "core/model/open_model.hpp"
#include "core/model_decoding.hpp"
#include "platform/json/writer.hpp"
#include "platform/result.hpp"

namespace core {

template <class M>
concept Model = DeclaredRecord<M>;

// Base of a model interface whose implementations write themselves
// (`WriteJSON` of a model is `WriteValue(w, *this)`).
class ModelObject {
public:
    virtual ~ModelObject() = default;
    virtual void WriteJSON(platform::json::Writer& w) const = 0;
};

template <class M>
struct ModelTraits;

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

// The model of a field that `UnmarshalModel` decodes (void for the others).
template <class T>
struct ModelShape {
    using type = void;
};
template <Model M>
struct ModelShape<std::shared_ptr<M>> {
    using type = M;
};
template <ModelInterface I>
struct ModelShape<std::shared_ptr<I>> {
    using type = I;
};
template <Model M>
struct ModelShape<std::shared_ptr<std::vector<M>>> {
    using type = M;
};
template <Model M>
struct ModelShape<std::shared_ptr<std::vector<std::vector<M>>>> {
    using type = M;
};
template <Model M>
struct ModelShape<std::shared_ptr<std::map<std::string, M>>> {
    using type = M;
};
template <Model M>
struct ModelShape<std::shared_ptr<std::map<std::string, std::vector<M>>>> {
    using type = M;
};

template <class T>
inline constexpr bool kIsModelShape = !std::is_void_v<typename ModelShape<T>::type>;

}  // namespace detail

// Whether a field holds a value (an empty list or map counts as set).
template <class T>
bool IsSet(const T& value) {
    if constexpr (detail::IsOptional<T>::value || detail::IsSharedPtr<T>::value)
        return static_cast<bool>(value);
    else
        return true;
}

// Set, but a list or map without elements.
template <class T>
bool IsEmptyContainer(const T& value) {
    if constexpr (detail::IsSharedPtr<T>::value) {
        using E = typename T::element_type;
        if constexpr (detail::IsVector<E>::value || detail::IsMap<E>::value)
            return value && value->empty();
        else
            return false;
    } else {
        return false;
    }
}

// Writes any field value: models by their table, the rest by their codec.
template <class T>
void WriteValue(platform::json::Writer& w, const T& value) {
    if constexpr (Model<T>) {
        ModelTraits<T>::Write(w, value);
    } else if constexpr (std::is_base_of_v<ModelObject, T>) {
        value.WriteJSON(w);
    } else if constexpr (detail::IsOptional<T>::value || detail::IsSharedPtr<T>::value) {
        if (value) WriteValue(w, *value);
        else w.null_value();
    } else if constexpr (detail::IsVector<T>::value && !std::is_same_v<T, Bytes>) {
        w.begin_array();
        for (const auto& e : value) WriteValue(w, e);
        w.end_array();
    } else if constexpr (detail::IsMap<T>::value) {
        w.begin_object();
        for (const auto& [k, e] : value) {
            w.key(k);
            WriteValue(w, e);
        }
        w.end_object();
    } else {
        ValueCodec<T>::Write(w, value);
    }
}

template <class T>
bool ValuesEqual(const T& a, const T& b);

// Extras compared by content; absent and empty are the same.
template <class E>
bool ExtrasEqual(const std::shared_ptr<E>& a, const std::shared_ptr<E>& b) {
    const bool emptyA = !a || a->empty();
    const bool emptyB = !b || b->empty();
    if (emptyA || emptyB) return emptyA && emptyB;
    return ValuesEqual(*a, *b);
}

// The engine's view of an open model's packed extras.
struct OpenModelAccess {
    template <class M>
    static const detail::PackedMembers& Packed(const M& model) {
        return model.packed_;
    }
    template <class M>
    static const auto& Map(const M& model) {
        return model.additionalProperties;
    }
    template <class M>
    static void SetPacked(M& model, detail::PackedMembers packed) {
        model.packed_ = std::move(packed);
    }
    // Packed texts alike hold equal extras; other pairs are compared as maps.
    template <class M>
    static bool SameExtras(const M& a, const M& b) {
        if (!a.packed_.empty() && !b.packed_.empty() && a.packed_.text() == b.packed_.text()) return true;
        return ExtrasEqual(a.GetProperties(), b.GetProperties());
    }
};

// Deep comparison of field values: shared parts by what they hold.
template <class T>
bool ValuesEqual(const T& a, const T& b) {
    if constexpr (Model<T>) {
        if constexpr (OpenPropertySet<T>) {
            if (!OpenModelAccess::SameExtras(a, b)) return false;
        }
        return ForEachField<T>([&](const auto& f) { return ValuesEqual(a.*f.member, b.*f.member); });
    } else if constexpr (detail::IsOptional<T>::value || detail::IsSharedPtr<T>::value) {
        if (!a || !b) return !a && !b;
        return ValuesEqual(*a, *b);
    } else if constexpr (detail::IsVector<T>::value || detail::IsMap<T>::value) {
        if (a.size() != b.size()) return false;
        auto ia = a.begin();
        for (auto ib = b.begin(); ib != b.end(); ++ia, ++ib) {
            if constexpr (detail::IsMap<T>::value) {
                if (ia->first != ib->first || !ValuesEqual(ia->second, ib->second)) return false;
            } else if (!ValuesEqual(*ia, *ib)) {
                return false;
            }
        }
        return true;
    } else if constexpr (std::is_abstract_v<T>) {
        return &a == &b;
    } else {
        return a == b;
    }
}

// What decoding does with a declared key once its field is read: models
// with extras remove it, so that `m` is left holding only the extras.
enum class DeclaredKeys { Keep, Remove };

// Decodes the table's fields of `model` from `m` (no map: nothing is found,
// and each nested model reports "input to unmarshall is nil").
template <Model M>
platform::ErrorPtr DecodeFields(PropertyMap* m, M& model, DeclaredKeys keys = DeclaredKeys::Keep) {
    platform::ErrorPtr err;
    ForEachField<M>([&](const auto& f) {
        auto& value = model.*f.member;
        using T = std::remove_reference_t<decltype(value)>;
        if constexpr (detail::kIsModelShape<T>) {
            using Nested = typename detail::ModelShape<T>::type;
            if constexpr (std::is_same_v<std::decay_t<decltype(f.decoder)>, DefaultDecoder>)
                err = UnmarshalModel(m, f.key, value, &ModelTraits<Nested>::Decode);
            else
                err = UnmarshalModel(m, f.key, value, f.decoder);
        } else {
            err = UnmarshalPrimitive(m, f.key, value);
        }
        if (err == nullptr && keys == DeclaredKeys::Remove && m != nullptr) m->Erase(f.key);
        return err == nullptr;
    });
    return err;
}

// The decoder of a model without extras: a new model filled from `m`.
template <Model M>
platform::ErrorPtr DecodeModel(PropertyMap* m, std::shared_ptr<M>& result) {
    auto model = std::make_shared<M>();
    if (auto err = DecodeFields(m, *model)) return err;
    result = std::move(model);
    return nullptr;
}

// Writes the table's fields as members of the object that is open in `w`.
template <Model M>
void WriteFields(platform::json::Writer& w, const M& model) {
    ForEachField<M>([&](const auto& f) {
        const auto& value = model.*f.member;
        if (!f.required() && (!IsSet(value) || (IsEmptyContainer(value) && !f.writtenWhenEmpty))) return true;
        w.key(f.key);
        WriteValue(w, value);
        return true;
    });
}

// --- open property sets ----------------------------------------------------

// The decoder of an open model: the declared fields leave `m` as they are
// read, and every member left in it becomes an extra. `m` is the caller's
// map and is left holding only the extras' keys.
template <OpenPropertySet M>
platform::ErrorPtr DecodeOpenModel(PropertyMap* m, std::shared_ptr<M>& result) {
    auto model = std::make_shared<M>();
    if (auto err = DecodeFields(m, *model, DeclaredKeys::Remove)) return err;
    if (m != nullptr && !m->empty()) {
        if constexpr (std::is_same_v<typename M::ExtraValue, JsonValue>) {
            if (auto packed = detail::PackMembers(*m)) {
                OpenModelAccess::SetPacked(*model, std::move(*packed));
                result = std::move(model);
                return nullptr;
            }
        }
        auto extras = std::make_shared<typename M::Extras>();
        for (const auto& entry : *m) {
            std::optional<typename M::ExtraValue> value;
            if (auto err = ValueCodec<std::optional<typename M::ExtraValue>>::Decode(entry.raw, m->anchor(), value))
                return detail::PropertyError(entry.key, err);
            extras->insert_or_assign(std::string(entry.key), std::move(value));
        }
        model->GetProperties() = std::move(extras);
    }
    result = std::move(model);
    return nullptr;
}

namespace detail {

template <class M, std::size_t I>
bool IsSetField(const M& model) {
    constexpr auto f = std::get<I>(FieldsOf<M>());
    return IsSet(model.*f.member);
}

// Writes the declared field I under its key when it is set (an empty list
// or map counts as set here); false when it is unset.
template <class M, std::size_t I>
bool WriteSetField(platform::json::Writer& w, const M& model) {
    constexpr auto f = std::get<I>(FieldsOf<M>());
    const auto& value = model.*f.member;
    if (!IsSet(value)) return false;
    w.key(f.key);
    WriteValue(w, value);
    return true;
}

// The declared fields of an open model in the byte order of their keys,
// fixed at compile time, so that writing merges them with the sorted extras.
template <class M>
struct SortedFields {
    static constexpr std::size_t kCount = std::tuple_size_v<decltype(FieldsOf<M>())>;
    using Writer = bool (*)(platform::json::Writer&, const M&);
    struct Row {
        std::string_view key;
        Writer write;
        bool (*set)(const M&);
    };

    template <std::size_t... I>
    static constexpr std::array<Row, kCount> Make(std::index_sequence<I...>) {
        std::array<Row, kCount> rows{
            Row{std::get<I>(FieldsOf<M>()).key, &WriteSetField<M, I>, &IsSetField<M, I>}...};
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
        return rows;
    }
    static constexpr std::array<Row, kCount> kRows = Make(std::make_index_sequence<kCount>{});
};

template <class V>
void WriteExtra(platform::json::Writer& w, std::string_view key, const std::optional<V>& value) {
    w.key(key);
    if (value) ValueCodec<V>::Write(w, *value);
    else w.null_value();
}

}  // namespace detail

// Packed extras hold no declared key (decoding took those out), so the
// declared fields that are set go between runs of the packed text.
template <OpenPropertySet M>
void WritePackedOpenModel(platform::json::Writer& w, const M& model, std::string_view extras) {
    w.begin_object();
    for (const auto& row : detail::SortedFields<M>::kRows) {
        if (!row.set(model)) continue;
        if (const std::size_t before = detail::PackedPrefixBefore(extras, row.key); before > 0) {
            w.encoded_members(extras.substr(0, before));
            extras.remove_prefix(before < extras.size() ? before + 1 : before);  // and its comma
        }
        row.write(w, model);
    }
    w.encoded_members(extras);
    w.end_object();
}

// One object: declared fields that are set and extras, keys sorted by
// bytes; a set declared field replaces the extra of its key.
template <OpenPropertySet M>
void WriteOpenModel(platform::json::Writer& w, const M& model) {
    if (const auto& packed = OpenModelAccess::Packed(model); !packed.empty())
        return WritePackedOpenModel(w, model, packed.text());
    using Rows = detail::SortedFields<M>;
    static const typename M::Extras kNone;
    const auto& map = OpenModelAccess::Map(model);
    const auto& extras = map ? *map : kNone;
    auto extra = extras.begin();
    w.begin_object();
    for (const auto& row : Rows::kRows) {
        for (; extra != extras.end() && std::string_view(extra->first) < row.key; ++extra)
            detail::WriteExtra(w, extra->first, extra->second);
        const bool shadowed = extra != extras.end() && std::string_view(extra->first) == row.key;
        if (!row.write(w, model) && shadowed) detail::WriteExtra(w, extra->first, extra->second);
        if (shadowed) ++extra;
    }
    for (; extra != extras.end(); ++extra) detail::WriteExtra(w, extra->first, extra->second);
    w.end_object();
}

// How the engine decodes and writes a model.
template <class M>
struct ModelTraits {
    static platform::ErrorPtr Decode(PropertyMap* m, std::shared_ptr<M>& result) {
        if constexpr (OpenPropertySet<M>) return DecodeOpenModel(m, result);
        else return DecodeModel(m, result);
    }
    static void Write(platform::json::Writer& w, const M& model) {
        if constexpr (OpenPropertySet<M>) {
            WriteOpenModel(w, model);
        } else {
            w.begin_object();
            WriteFields(w, model);
            w.end_object();
        }
    }
};

// A model's compact JSON text.
template <Model M>
platform::Result<std::string> MarshalModel(const M& model) {
    platform::json::Writer w;
    WriteValue(w, model);
    return std::move(w).finish();
}

template <class Self, class V>
platform::Result<std::string> OpenModel<Self, V>::MarshalJSON() const {
    return MarshalModel(static_cast<const Self&>(*this));
}

}  // namespace core
