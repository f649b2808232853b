#pragma once
// Splitting one object or array level into views.

#include <optional>
#include <string_view>

#include "core/model/property_map.hpp"
#include "platform/result.hpp"

namespace core::detail {

// The whole text must be one value (white space around it allowed): an
// object (array), or null, which gives an empty optional. Another kind of
// value is refused with a text naming `typeName`. `checked`: the text is a
// value out of a checked map or list, known valid, and is split without
// being checked again.
platform::ErrorPtr ScanWholeObject(std::string_view json, const RawAnchor& anchor,
                                   std::string_view typeName, std::optional<PropertyMap>& out,
                                   bool checked = false);
platform::ErrorPtr ScanWholeArray(std::string_view json, const RawAnchor& anchor,
                                  std::string_view typeName, std::optional<RawList>& out,
                                  bool checked = false);

// The same for the first value of the text: what follows it is not read
// (an answer's body may hold more).
platform::ErrorPtr ScanFirstObject(std::string_view json, const RawAnchor& anchor,
                                   std::string_view typeName, std::optional<PropertyMap>& out);
platform::ErrorPtr ScanFirstArray(std::string_view json, const RawAnchor& anchor,
                                  std::string_view typeName, std::optional<RawList>& out);

// "json: cannot unmarshal <kind> into value of type <typeName>".
platform::ErrorPtr TypeMismatch(std::string_view raw, std::string_view typeName);

}  // namespace core::detail
