// The error texts of model decoding, in one place.

#include <string>

#include "core/model_decoding.hpp"
#include "model/scan.hpp"

namespace core::detail {

platform::ErrorPtr ParameterNameRequired() {
    return platform::make_error("the 'propertyName' parameter is required");
}

// The cause must not be null. Only its text is carried on, so nested properties read from the
// outermost to the innermost.
platform::ErrorPtr PropertyError(std::string_view property, const platform::ErrorPtr& cause) {
    return platform::make_error("error unmarshalling property '" + std::string(property) +
                                "': " + cause->message());
}

platform::ErrorPtr InputIsNil() { return platform::make_error("input to unmarshall is nil"); }

platform::ErrorPtr ExpectedInput(std::string_view expected, std::string_view given) {
    return platform::make_error("expected 'rawInput' to be a " + std::string(expected) +
                                " but was " + std::string(given));
}

// For property "p", type "T" and cause "c" the text is "error unmarshalling property 'p' as T: c";
// with an empty property it is "error unmarshalling T: c".
platform::ErrorPtr ShapeError(std::string_view property, std::string_view typeName,
                              const platform::ErrorPtr& cause) {
    std::string text = "error unmarshalling";
    if (!property.empty()) {
        text += " property '";
        text += property;
        text += "' as";
    }
    text += ' ';
    text += typeName;
    text += ": ";
    text += cause->message();
    return platform::make_error(std::move(text));
}

// Finds the map a decoder should read: the input's own when `property` is empty, else the object
// under that property, split into `storage`. No error with `found` false means the property is
// absent or null. `source` may point into `storage`, which must then outlive it.
platform::ErrorPtr InputSourceMap(const UnmarshalInput& input, std::string_view property,
                                  std::optional<PropertyMap>& storage, PropertyMap*& source,
                                  bool& found) {
    found = false;
    source = nullptr;
    PropertyMap* map = input.map();
    if (map == nullptr) return ExpectedInput(kPropertyMapTypeName, input.TypeName());
    if (property.empty()) {
        source = map;
        found = true;
        return nullptr;
    }
    const RawJson* raw = map->Find(property);
    if (raw == nullptr || IsJsonNull(*raw)) return nullptr;
    // The nested map's views lie in the same text, so it shares the parent's anchor; a checked
    // parent spares the second validation.
    if (auto err = ScanWholeObject(*raw, map->anchor(), kPropertyMapTypeName, storage, map->checked())) return err;
    found = true;
    source = storage ? &*storage : nullptr;
    return nullptr;
}

platform::ErrorPtr InputSourceList(const UnmarshalInput& input, std::string_view property,
                                   std::optional<RawList>& storage, const RawList*& source,
                                   bool& found) {
    found = false;
    source = nullptr;
    // With no property the input itself must be a list; otherwise it must be a map that holds one.
    if (property.empty()) {
        if (input.list() == nullptr) return ExpectedInput(kRawListTypeName, input.TypeName());
        source = input.list();
        found = true;
        return nullptr;
    }
    PropertyMap* map = input.map();
    if (map == nullptr) return ExpectedInput(kPropertyMapTypeName, input.TypeName());
    const RawJson* raw = map->Find(property);
    if (raw == nullptr || IsJsonNull(*raw)) return nullptr;
    std::size_t first = raw->find_first_not_of(" \t\r\n");
    // The npos test comes first because an empty or blank value has no byte to look at. Another
    // kind of value is refused here, before the scan would word it as a type mismatch.
    if (first == std::string_view::npos || (*raw)[first] != '[')
        return ExpectedInput(kRawListMapTypeName, kPropertyMapTypeName);
    if (auto err = ScanWholeArray(*raw, map->anchor(), kRawListTypeName, storage, map->checked())) return err;
    found = true;
    source = storage ? &*storage : nullptr;
    return nullptr;
}

}  // namespace core::detail
