#pragma once
// One row of a record's declarative field table. Models and option records
// declare their fields once, in field order, and the generic decoding,
// encoding and validation walk that table:
//
//   struct ThroughputInformation {
//       std::optional<std::int64_t> Blocks;
//       CORE_RECORD(vandrelv1, ThroughputInformation)
//       CORE_FIELDS {
//           return std::tuple{CORE_FIELD(Blocks, "blocks", core::Required)};
//       }
//   };

#include <string_view>
#include <tuple>
#include <concepts>
#include <optional>
#include <utility>
#include <type_traits>

namespace core {

// The validation rule a field declares ("required", or "required,ne=").
enum class Rule : unsigned char { None, Required, RequiredNotEmpty };
inline constexpr Rule Optional = Rule::None;
inline constexpr Rule Required = Rule::Required;
inline constexpr Rule RequiredNotEmpty = Rule::RequiredNotEmpty;

// No decoder of its own: a nested model is decoded by its model's decoder.
struct DefaultDecoder {};

template <class Record, class T, class Decoder = DefaultDecoder>
struct FieldInfo {
    using RecordType = Record;
    using ValueType = T;

    std::string_view name;  // member name, as validation messages give it
    std::string_view key;   // JSON key; empty for option records
    T Record::*member;
    Rule rule = Rule::None;
    Decoder decoder{};
    // An optional list or map that is written whenever it is set, also
    // when empty (where leaving it out would change what a query means).
    bool writtenWhenEmpty = false;

    bool required() const { return rule != Rule::None; }

    // The same field decoded by another decoder (an interface-typed field
    // decided by one concrete model).
    template <class D>
    constexpr FieldInfo<Record, T, D> DecodedBy(D d) const {
        return {name, key, member, rule, d, writtenWhenEmpty};
    }
    // The same field, written whenever it is set, an empty list or map too.
    constexpr FieldInfo WrittenWhenSet() const {
        FieldInfo f = *this;
        f.writtenWhenEmpty = true;
        return f;
    }
};

template <class Record, class T>
constexpr FieldInfo<Record, T> Field(std::string_view name, std::string_view key, T Record::*member,
                                     Rule rule = Rule::None) {
    return {name, key, member, rule, {}};
}

// A record with a field table: models and option records. A record with a
// member of its own called `Fields` (a search row's stored fields, a query's
// field list) names its table `FieldTable()` instead.
template <class R>
concept DeclaredRecord = requires {
    { R::kPackage } -> std::convertible_to<std::string_view>;
    { R::kName } -> std::convertible_to<std::string_view>;
} && (requires { R::FieldTable(); } || requires { R::Fields(); });

// The record's field table, whichever name it has.
template <class R>
constexpr auto FieldsOf() {
    if constexpr (requires { R::FieldTable(); })
        return R::FieldTable();
    else
        return R::Fields();
}

// Calls `f(field)` for each row in order while it returns true; false when
// a call stopped the walk.
template <DeclaredRecord R, class F>
constexpr bool ForEachField(F&& f) {
    return std::apply([&](const auto&... field) { return (f(field) && ...); }, FieldsOf<R>());
}

}  // namespace core

// Declares the record's package and type name, as error texts give them.
#define CORE_RECORD(Package, Type)                                  \
    using Self = Type;                                              \
    static constexpr std::string_view kPackage = #Package;          \
    static constexpr std::string_view kName = #Type;

// The head of the field table (`CORE_FIELDS { return std::tuple{...}; }`). A
// template, so that a table is built only where it is used: a header of a
// hundred records then costs its parse and nothing more.
#define CORE_FIELDS template <class FieldsSelf = Self> static constexpr auto Fields()
#define CORE_FIELD_TABLE template <class FieldsSelf = Self> static constexpr auto FieldTable()

// One row: member, JSON key (empty for option records) and, optionally, the rule.
#define CORE_FIELD(Member, Key, ...) \
    ::core::Field(#Member, Key, &FieldsSelf::Member __VA_OPT__(, ) __VA_ARGS__)

namespace core {

// What a setter takes: the plain value for an optional scalar (copied into
// the record), the shared reference itself for everything else.
template <class T>
struct SetterArgOf {
    using type = T;
};
template <class T>
struct SetterArgOf<std::optional<T>> {
    using type = T;
};
template <class T>
using SetterArg = typename SetterArgOf<T>::type;

}  // namespace core

// `Set<Member>(param)`: replaces the field and returns the record, so that
// setters chain. Needs CORE_RECORD above it.
#define CORE_SETTER(Member, param)                                               \
    Self& Set##Member(::core::SetterArg<decltype(Self::Member)> param) {         \
        Member = std::move(param);                                               \
        return *this;                                                            \
    }
