#pragma once
// The model tests' ways in and out of JSON: a text parsed into the property
// map a decoder reads, a model written as its JSON text, and an error's text.
// Header only: the test support library does not depend on core.

#include <gtest/gtest.h>

#include <string>

#include "core/model/model.hpp"
#include "core/model/property_map.hpp"
#include "platform/result.hpp"

namespace test_support {

// The members of a JSON object text; an empty map (and a failed
// expectation) when the text is not one.
inline core::PropertyMap MapOf(const std::string& json) {
    auto parsed = core::PropertyMap::Parse(json);
    EXPECT_TRUE(parsed.ok() && parsed->has_value()) << json;
    return parsed.ok() && parsed->has_value() ? std::move(**parsed) : core::PropertyMap{};
}

template <class M>
std::string Json(const M& model) {
    auto text = core::MarshalModel(model);
    EXPECT_TRUE(text.ok());
    return text.ok() ? *text : "";
}

inline std::string Text(const platform::ErrorPtr& err) { return err ? err->message() : "<none>"; }

}  // namespace test_support
