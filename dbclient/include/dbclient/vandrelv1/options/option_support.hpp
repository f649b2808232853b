#pragma once
// What every option-record header needs. A record lists its fields (the
// required ones first, `Headers` last), one setter per field and the field
// table that carries the validation rules; it has no JSON keys.
//
// Adding a record: CORE_RECORD(vandrelv1, Name), the members, one
// CORE_SETTER(Field, param) per member and `Fields()` with the rules
// (core::RequiredNotEmpty on path texts, core::Required on the other
// required fields); its `New...` constructor joins VandrelV1.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/model/field.hpp"

namespace dbclient::vandrelv1 {

// Extra request headers of an option record: name to value.
using HeaderMap = std::map<std::string, std::string>;

}  // namespace dbclient::vandrelv1
