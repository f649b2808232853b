#pragma once
// Model decoding in two layers: a JSON object is read as a property map
// (name to raw text), and a model decoder picks its properties out of it.
// `UnmarshalPrimitive` decodes one non-model property, `UnmarshalModel` one
// model, or a list, list of lists, map or map of lists of models.
//
// A failed decoding leaves the destination as it was: models, lists and
// maps are built aside and stored only once complete.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/model/property_map.hpp"
#include "core/model/value_codec.hpp"
#include "platform/result.hpp"

namespace core {

// The form of every model decoder: the members of one object (or none) in,
// a new model stored into `result`, an error or none out.
template <class M>
using ModelUnmarshaller = platform::ErrorPtr (*)(PropertyMap* m, std::shared_ptr<M>& result);

// A model interface: a field type that can hold one of several models. It
// names itself for error texts like a model does.
template <class T>
concept ModelInterface = std::is_abstract_v<T> && requires {
    { T::kPackage } -> std::convertible_to<std::string_view>;
    { T::kName } -> std::convertible_to<std::string_view>;
};

// "vandrelv1.ThroughputInformation": package, a point and the type name.
template <class M>
std::string ModelTypeName() {
    std::string name(M::kPackage);
    name += '.';
    name += M::kName;
    return name;
}

// What `UnmarshalModel` reads: a property map, a raw list, or nothing.
class UnmarshalInput {
public:
    UnmarshalInput(std::nullptr_t) {}
    UnmarshalInput(PropertyMap* map) : map_(map) {}
    UnmarshalInput(PropertyMap& map) : map_(&map) {}
    UnmarshalInput(std::optional<PropertyMap>& map) : map_(map ? &*map : nullptr) {}
    UnmarshalInput(const RawList* list) : list_(list) {}
    UnmarshalInput(const RawList& list) : list_(&list) {}
    UnmarshalInput(const std::optional<RawList>& list) : list_(list ? &*list : nullptr) {}

    bool IsNil() const { return map_ == nullptr && list_ == nullptr; }
    PropertyMap* map() const { return map_; }
    const RawList* list() const { return list_; }
    std::string_view TypeName() const { return map_ ? kPropertyMapTypeName : kRawListTypeName; }

private:
    PropertyMap* map_ = nullptr;
    const RawList* list_ = nullptr;
};

namespace detail {

platform::ErrorPtr ParameterNameRequired();
platform::ErrorPtr PropertyError(std::string_view property, const platform::ErrorPtr& cause);
platform::ErrorPtr InputIsNil();
platform::ErrorPtr ExpectedInput(std::string_view expected, std::string_view given);
// "error unmarshalling%s %s: %s"
platform::ErrorPtr ShapeError(std::string_view property, std::string_view typeName,
                              const platform::ErrorPtr& cause);

// The object to decode for the one-model and map shapes. `source` is left
// null when the property is absent or null (`found` false).
platform::ErrorPtr InputSourceMap(const UnmarshalInput& input, std::string_view property,
                                  std::optional<PropertyMap>& storage, PropertyMap*& source,
                                  bool& found);
// The array to decode for the list shapes.
platform::ErrorPtr InputSourceList(const UnmarshalInput& input, std::string_view property,
                                   std::optional<RawList>& storage, const RawList*& source,
                                   bool& found);

// `checked`: `raw` comes out of a checked map or list.
template <class M, class D>
platform::ErrorPtr DecodeElement(RawJson raw, const RawAnchor& anchor, ModelUnmarshaller<M> decoder,
                                 std::shared_ptr<D>& out, bool checked = false) {
    std::optional<PropertyMap> members;
    if (auto err = ScanObject(raw, anchor, kPropertyMapTypeName, members, checked)) return err;
    std::shared_ptr<M> model;
    if (auto err = decoder(members ? &*members : nullptr, model)) return err;
    out = std::move(model);
    return nullptr;
}

// The list routine without its wrapper message, shared by the list shapes.
template <class M>
platform::ErrorPtr DecodeModelList(const RawList& source, ModelUnmarshaller<M> decoder,
                                   std::vector<M>& out) {
    std::vector<M> values;
    values.reserve(source.size());
    for (RawJson raw : source) {
        std::shared_ptr<M> model;
        if (auto err = DecodeElement(raw, source.anchor(), decoder, model, source.checked())) return err;
        values.push_back(model ? std::move(*model) : M{});
    }
    out = std::move(values);
    return nullptr;
}

}  // namespace detail

// Decodes the property `propertyName` of `m` into a non-model destination.
// An absent map, an absent property or one without raw text changes nothing.
template <class T>
platform::ErrorPtr UnmarshalPrimitive(const PropertyMap* m, std::string_view propertyName,
                                      T& result) {
    if (propertyName.empty()) return detail::ParameterNameRequired();
    if (m == nullptr) return nullptr;
    const RawJson* raw = m->Find(propertyName);
    if (raw == nullptr || raw->empty()) return nullptr;
    T value = result;
    if (auto err = ValueCodec<T>::Decode(*raw, m->anchor(), value))
        return detail::PropertyError(propertyName, err);
    result = std::move(value);
    return nullptr;
}

// One model (or a model interface). Well-formed input first makes the
// destination absent; a found object is then decoded into it.
template <class D, class M>
    requires std::is_base_of_v<D, M>
platform::ErrorPtr UnmarshalModel(UnmarshalInput input, std::string_view propertyName,
                                  std::shared_ptr<D>& result, ModelUnmarshaller<M> decoder) {
    if (input.IsNil()) return detail::InputIsNil();
    auto fail = [&](const platform::ErrorPtr& err) {
        return detail::ShapeError(propertyName, ModelTypeName<D>(), err);
    };
    std::optional<PropertyMap> storage;
    PropertyMap* source = nullptr;
    bool found = false;
    if (auto err = detail::InputSourceMap(input, propertyName, storage, source, found)) return fail(err);
    if (!found || source == nullptr) {
        result.reset();
        return nullptr;
    }
    std::shared_ptr<M> model;
    if (auto err = decoder(source, model)) return fail(err);
    result = std::move(model);
    return nullptr;
}

// A list of models. An absent or null property leaves the destination alone.
template <class M>
platform::ErrorPtr UnmarshalModel(UnmarshalInput input, std::string_view propertyName,
                                  std::shared_ptr<std::vector<M>>& result,
                                  ModelUnmarshaller<M> decoder) {
    if (input.IsNil()) return detail::InputIsNil();
    auto fail = [&](const platform::ErrorPtr& err) {
        return detail::ShapeError(propertyName, "[]" + ModelTypeName<M>(), err);
    };
    std::optional<RawList> storage;
    const RawList* source = nullptr;
    bool found = false;
    if (auto err = detail::InputSourceList(input, propertyName, storage, source, found))
        return fail(err);
    if (!found) return nullptr;
    auto values = std::make_shared<std::vector<M>>();
    if (source != nullptr) {
        if (auto err = detail::DecodeModelList(*source, decoder, *values)) return fail(err);
    }
    result = std::move(values);
    return nullptr;
}

// A list of lists of models; a null element is an empty inner list.
template <class M>
platform::ErrorPtr UnmarshalModel(UnmarshalInput input, std::string_view propertyName,
                                  std::shared_ptr<std::vector<std::vector<M>>>& result,
                                  ModelUnmarshaller<M> decoder) {
    if (input.IsNil()) return detail::InputIsNil();
    auto fail = [&](const platform::ErrorPtr& err) {
        return detail::ShapeError(propertyName, "[][]" + ModelTypeName<M>(), err);
    };
    std::optional<RawList> storage;
    const RawList* source = nullptr;
    bool found = false;
    if (auto err = detail::InputSourceList(input, propertyName, storage, source, found))
        return fail(err);
    if (!found) return nullptr;
    auto values = std::make_shared<std::vector<std::vector<M>>>();
    if (source != nullptr) {
        values->reserve(source->size());
        for (RawJson raw : *source) {
            std::optional<RawList> inner;
            if (auto err = detail::ScanArray(raw, source->anchor(), kRawListTypeName, inner, source->checked()))
                return fail(err);
            std::vector<M> list;
            if (inner) {
                if (auto err = detail::DecodeModelList(*inner, decoder, list))
                    return fail(detail::ShapeError("", "[]" + ModelTypeName<M>(), err));
            }
            values->push_back(std::move(list));
        }
    }
    result = std::move(values);
    return nullptr;
}

// A map of models; a null member keeps its key with the model decoded from
// no map.
template <class M>
platform::ErrorPtr UnmarshalModel(UnmarshalInput input, std::string_view propertyName,
                                  std::shared_ptr<std::map<std::string, M>>& result,
                                  ModelUnmarshaller<M> decoder) {
    if (input.IsNil()) return detail::InputIsNil();
    auto fail = [&](const platform::ErrorPtr& err) {
        return detail::ShapeError(propertyName, "map[string]" + ModelTypeName<M>(), err);
    };
    std::optional<PropertyMap> storage;
    PropertyMap* source = nullptr;
    bool found = false;
    if (auto err = detail::InputSourceMap(input, propertyName, storage, source, found)) return fail(err);
    if (!found) return nullptr;
    auto values = std::make_shared<std::map<std::string, M>>();
    if (source != nullptr) {
        for (const auto& entry : *source) {
            std::shared_ptr<M> model;
            if (auto err = detail::DecodeElement(entry.raw, source->anchor(), decoder, model, source->checked()))
                return fail(err);
            values->insert_or_assign(std::string(entry.key), model ? std::move(*model) : M{});
        }
    }
    result = std::move(values);
    return nullptr;
}

// A map of lists of models; a null member is left out.
template <class M>
platform::ErrorPtr UnmarshalModel(UnmarshalInput input, std::string_view propertyName,
                                  std::shared_ptr<std::map<std::string, std::vector<M>>>& result,
                                  ModelUnmarshaller<M> decoder) {
    if (input.IsNil()) return detail::InputIsNil();
    auto fail = [&](const platform::ErrorPtr& err) {
        return detail::ShapeError(propertyName, "map[string][]" + ModelTypeName<M>(), err);
    };
    std::optional<PropertyMap> storage;
    PropertyMap* source = nullptr;
    bool found = false;
    if (auto err = detail::InputSourceMap(input, propertyName, storage, source, found)) return fail(err);
    if (!found) return nullptr;
    auto values = std::make_shared<std::map<std::string, std::vector<M>>>();
    if (source != nullptr) {
        for (const auto& entry : *source) {
            if (IsJsonNull(entry.raw)) continue;
            std::optional<RawList> inner;
            if (auto err =
                    detail::ScanArray(entry.raw, source->anchor(), kRawListTypeName, inner, source->checked()))
                return fail(err);
            std::vector<M> list;
            if (inner) {
                if (auto err = detail::DecodeModelList(*inner, decoder, list))
                    return fail(detail::ShapeError("", "[]" + ModelTypeName<M>(), err));
            }
            values->insert_or_assign(std::string(entry.key), std::move(list));
        }
    }
    result = std::move(values);
    return nullptr;
}

}  // namespace core
