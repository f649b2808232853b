// Model decoding: the first input byte picks a model of the registry (two
// bytes once the registry holds more than 256), the rest is decoded into
// it as an answer is (its first JSON value); an array is decoded as a list
// of models (see ListModel). What decodes must encode, decode again and
// encode to the same text; an open model's packed extras write as its
// unpacked map does.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/model/model.hpp"
#include "core/model/property_map.hpp"
#include "dbclient/vandrelv1/models/registry.hpp"
#include "fuzz_support.hpp"

namespace {

using Models = dbclient::vandrelv1::AllModels;
constexpr std::size_t kModelCount = std::tuple_size_v<Models>;
constexpr std::size_t kSelectorBytes = kModelCount > 256 ? 2 : 1;

// The input is read as an answer's body, the encoded texts as whole texts;
// where the input is one value alone, the two readings agree.
template <class Raw>
platform::Result<std::optional<Raw>> Scan(std::string_view text, bool answer) {
    if (!answer) return Raw::Parse(text);
    auto first = Raw::ParseFirstValue(std::string(text));
    auto whole = Raw::Parse(text);
    FUZZ_CHECK(!whole.ok() || (first.ok() && first->has_value() == whole->has_value() &&
                               (!*first || (*first)->size() == (*whole)->size())),
               std::string(text));
    return first;
}

template <class M>
std::shared_ptr<M> DecodeOne(std::string_view text, bool mustDecode) {
    auto map = Scan<core::PropertyMap>(text, !mustDecode);
    if (!map) {
        FUZZ_CHECK(!mustDecode, map.error()->message() + "\n" + std::string(text));
        return nullptr;
    }
    std::shared_ptr<M> model;
    auto err = core::UnmarshalModel(*map, "", model, &core::ModelTraits<M>::Decode);
    FUZZ_CHECK(!err || !mustDecode, err->message() + "\n" + std::string(text));
    return err ? nullptr : model;
}

template <class M>
std::shared_ptr<std::vector<M>> DecodeList(std::string_view text, bool mustDecode) {
    auto list = Scan<core::RawList>(text, !mustDecode);
    if (!list) {
        FUZZ_CHECK(!mustDecode, list.error()->message() + "\n" + std::string(text));
        return nullptr;
    }
    std::shared_ptr<std::vector<M>> models;
    auto err = core::UnmarshalModel(*list, "", models, &core::ModelTraits<M>::Decode);
    FUZZ_CHECK(!err || !mustDecode, err->message() + "\n" + std::string(text));
    return err ? nullptr : models;
}

template <class T>
platform::Result<std::string> Encode(const T& value) {
    platform::json::Writer w;
    core::WriteValue(w, value);
    return std::move(w).finish();
}

// Decoding what was encoded must succeed, and from the second encoding on
// the text must stay the same (the first may normalise: "-0" reads back as
// the integer 0, bytes that are not UTF-8 as U+FFFD).
template <class M, bool kList>
void Fuzz(std::string_view text) {
    auto trip = [](std::string_view in, bool mustDecode) -> std::optional<std::string> {
        platform::Result<std::string> encoded = std::string();
        if constexpr (kList) {
            auto models = DecodeList<M>(in, mustDecode);
            FUZZ_CHECK(models || !mustDecode, std::string(in));
            if (!models) return std::nullopt;
            encoded = Encode(*models);
        } else {
            auto model = DecodeOne<M>(in, mustDecode);
            FUZZ_CHECK(model || !mustDecode, std::string(in));
            if (!model) return std::nullopt;
            encoded = core::MarshalModel(*model);
            if constexpr (core::OpenPropertySet<M>) {
                // Decoded extras are packed; unpacked they must write the same.
                M unpacked = *model;
                unpacked.GetProperties();
                auto again = core::MarshalModel(unpacked);
                FUZZ_CHECK(again.ok() == encoded.ok() && (!again.ok() || *again == *encoded), std::string(in));
                FUZZ_CHECK(core::ValuesEqual(*model, unpacked), std::string(in));
            }
        }
        FUZZ_CHECK(encoded.ok() || !mustDecode, encoded.error()->message());
        if (!encoded) return std::nullopt;  // a decoded value without a JSON form
        return std::move(*encoded);
    };
    auto first = trip(text, false);
    if (!first) return;
    auto second = trip(*first, true);
    auto third = trip(*second, true);
    FUZZ_CHECK(*third == *second, *first + "\n" + *second + "\n" + *third);
}

// The list routine is the same for every model, and a list shape per model
// would double the build time of this target: arrays are read as lists of
// the registry's first model.
using ListModel = std::tuple_element_t<0, Models>;

using FuzzFunc = void (*)(std::string_view);

template <std::size_t... I>
constexpr std::array<FuzzFunc, kModelCount> MakeTable(std::index_sequence<I...>) {
    return {&Fuzz<std::tuple_element_t<I, Models>, false>...};
}

constexpr auto kTable = MakeTable(std::make_index_sequence<kModelCount>{});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kSelectorBytes) return 0;
    std::size_t selector = data[0];
    if constexpr (kSelectorBytes == 2) selector |= std::size_t{data[1]} << 8;
    const std::string_view text = fuzz::bytes(data + kSelectorBytes, size - kSelectorBytes);
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && text[start] == '[') Fuzz<ListModel, true>(text);
    else kTable[selector % kModelCount](text);
    return 0;
}
