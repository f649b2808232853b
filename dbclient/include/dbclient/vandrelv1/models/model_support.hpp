#pragma once
// What every model header of the package needs: the field tables, the
// generic engine and the form of the named decoders.
//
// Adding a model: a struct with CORE_RECORD(vandrelv1, Name), its members
// (std::optional scalars; std::shared_ptr lists, maps, nested models and
// generic values) and `Fields()` in table order; VANDREL_DECLARE_DECODER
// beside it, VANDREL_DEFINE_DECODER in the .cpp, and the type in its
// header's list of models (models/registry.hpp collects the lists).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/model/field.hpp"
#include "core/model/model.hpp"
#include "core/model_decoding.hpp"
#include "platform/result.hpp"

// Declares `Unmarshal<Model>`, the model's decoder of the form
// `core::ModelUnmarshaller`.
#define VANDREL_DECLARE_DECODER(Model) \
    platform::ErrorPtr Unmarshal##Model(core::PropertyMap* m, std::shared_ptr<Model>& result);

// Defines it over the model's table (in the package's .cpp files).
#define VANDREL_DEFINE_DECODER(Model)                                                        \
    platform::ErrorPtr Unmarshal##Model(core::PropertyMap* m, std::shared_ptr<Model>& result) { \
        return core::ModelTraits<Model>::Decode(m, result);                                  \
    }
