// One generic round trip over every declared model: a sample filled from
// the model's own table is encoded, decoded and encoded again; a model is
// covered as soon as its table is listed in the registry.

#include <gtest/gtest.h>

#include <tuple>

#include "dbclient/vandrelv1/models/registry.hpp"

namespace {

// Sample values per kind; integers beyond 2^53 catch any rounding.
template <class T>
void Fill(T& value, int depth);

template <class M>
void FillModel(M& model, int depth) {
    core::ForEachField<M>([&](const auto& f) {
        Fill(model.*f.member, depth + 1);
        return true;
    });
    if constexpr (core::OpenPropertySet<M>) {
        typename M::ExtraValue extra{};
        Fill(extra, depth + 1);
        model.SetProperty("extra <&>", extra);
        model.SetProperty("~null", std::nullopt);
    }
}

template <class T>
void Fill(T& value, int depth) {
    if constexpr (core::Model<T>) {
        FillModel(value, depth);
    } else if constexpr (core::detail::IsOptional<T>::value) {
        typename T::value_type inner{};
        Fill(inner, depth);
        value = std::move(inner);
    } else if constexpr (core::detail::IsSharedPtr<T>::value) {
        using E = typename T::element_type;
        if constexpr (std::is_abstract_v<E>) {
            // An interface field: which model goes there is the model's own test.
        } else {
            if (depth > 6) return;  // recursive models end somewhere
            auto inner = std::make_shared<E>();
            Fill(*inner, depth);
            value = std::move(inner);
        }
    } else if constexpr (std::is_same_v<T, core::Bytes>) {
        value = {0x00, 0x7f, 0xff};
    } else if constexpr (core::detail::IsVector<T>::value) {
        value.resize(2);
        for (auto& e : value) Fill(e, depth);
    } else if constexpr (core::detail::IsMap<T>::value) {
        Fill(value["a"], depth);
        Fill(value["b<&>"], depth);
    } else if constexpr (std::is_same_v<T, std::string>) {
        value = "text <&> \xc3\xa9";
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        value = 9007199254740993;
    } else if constexpr (std::is_same_v<T, double>) {
        value = 1e-7;
    } else if constexpr (std::is_same_v<T, bool>) {
        value = true;
    } else if constexpr (std::is_same_v<T, core::DateTime>) {
        value.unixSeconds = 1700000000;
        value.nanoseconds = 123000000;
    } else if constexpr (std::is_same_v<T, core::JsonValue>) {
        value = core::JsonValue::parse(R"({"big":12345678901234567890,"list":[1.5,"x",null,{"b":1,"a":2}]})");
    } else {
        static_assert(sizeof(T) == 0, "no sample value for this kind");
    }
}

template <class M>
std::shared_ptr<M> Decode(const std::string& json) {
    auto map = core::PropertyMap::Parse(json);
    EXPECT_TRUE(map.ok()) << json;
    std::shared_ptr<M> model;
    if (!map.ok()) return model;
    auto err = core::UnmarshalModel(*map, "", model, &core::ModelTraits<M>::Decode);
    EXPECT_EQ(err, nullptr) << (err ? err->message() : "") << "\n" << json;
    return model;
}

template <class M>
class ModelRoundTrip : public ::testing::Test {};

template <class Tuple>
struct ToTypes;
template <class... Ts>
struct ToTypes<std::tuple<Ts...>> {
    using type = ::testing::Types<Ts...>;
};

struct ModelName {
    template <class M>
    static std::string GetName(int) {
        return std::string(M::kName);
    }
};

TYPED_TEST_SUITE(ModelRoundTrip, ToTypes<dbclient::vandrelv1::AllModels>::type, ModelName);

TYPED_TEST(ModelRoundTrip, FullSampleSurvivesEncodeAndDecode) {
    using M = TypeParam;
    M sample{};
    FillModel(sample, 0);
    auto first = core::MarshalModel(sample);
    ASSERT_TRUE(first.ok()) << first.error()->message();
    auto decoded = Decode<M>(*first);
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(core::ValuesEqual(sample, *decoded)) << *first;
    auto second = core::MarshalModel(*decoded);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*first, *second);
}

TYPED_TEST(ModelRoundTrip, EmptyModelDecodesWithNothingSet) {
    using M = TypeParam;
    auto text = core::MarshalModel(M{});
    ASSERT_TRUE(text.ok());
    auto decoded = Decode<M>(*text);
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(core::ValuesEqual(M{}, *decoded)) << *text;  // required nulls read back as unset
}

}  // namespace
