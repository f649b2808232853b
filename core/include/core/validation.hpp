#pragma once
// The test for nothing and the check of a record against the rules that
// its field table declares ("required"; "required,ne=": present and not
// the empty text). The check descends into every nested record reached
// through a set reference field, at any depth, but not into the elements
// of lists and maps.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/model/field.hpp"
#include "platform/result.hpp"

namespace core {

namespace detail {

template <class T>
struct IsNilable : std::false_type {};
template <class T>
struct IsNilable<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct IsNilable<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct IsNilable<std::optional<T>> : std::true_type {};
template <class F>
struct IsNilable<std::function<F>> : std::true_type {};

template <class T>
struct PointeeRecord {
    using type = void;
};
template <DeclaredRecord R>
struct PointeeRecord<std::shared_ptr<R>> {
    using type = R;
};

struct RuleFailure {
    std::string path;   // "PutCapacityThroughputConfigurationOptions.Blocks"
    std::string field;  // "Blocks"
    std::string_view tag;
};

platform::ErrorPtr ValidationFailed(std::string_view parameterName,
                                    const std::vector<RuleFailure>& failures);
platform::ErrorPtr CannotBeNil(std::string_view parameterName);

template <class T>
bool IsEmptyText(const T& value) {
    if constexpr (std::is_same_v<T, std::optional<std::string>>)
        return value && value->empty();
    else if constexpr (std::is_same_v<T, std::string>)
        return value.empty();
    else
        return false;
}

template <class T>
bool Present(const T& value) {
    if constexpr (IsNilable<T>::value) return static_cast<bool>(value);
    else return true;
}

template <DeclaredRecord R>
void CheckRecord(const R& record, const std::string& path, std::vector<RuleFailure>& failures) {
    ForEachField<R>([&](const auto& f) {
        const auto& value = record.*f.member;
        using T = std::remove_cvref_t<decltype(value)>;
        std::string fieldPath = path + "." + std::string(f.name);
        if (f.rule != Rule::None && !Present(value)) {
            failures.push_back({fieldPath, std::string(f.name), "required"});
            return true;
        }
        if (f.rule == Rule::RequiredNotEmpty && IsEmptyText(value)) {
            failures.push_back({fieldPath, std::string(f.name), "ne"});
            return true;
        }
        using Nested = typename PointeeRecord<T>::type;
        if constexpr (!std::is_void_v<Nested>) {
            if (value) CheckRecord(*value, fieldPath, failures);
        }
        return true;
    });
}

}  // namespace detail

// True for nothing at all and for an absent reference, optional or function.
template <class T>
bool IsNil(const T& value) {
    if constexpr (std::is_null_pointer_v<T>) return true;
    else if constexpr (std::is_pointer_v<T>) return value == nullptr;
    else if constexpr (detail::IsNilable<T>::value) return !value;
    else return false;
}

// The record check. No record: "<parameterName> cannot be nil". Broken
// rules: "<parameterName> failed validation:\n" and one line per rule.
template <DeclaredRecord R>
platform::ErrorPtr ValidateStruct(const R* record, std::string_view parameterName) {
    if (record == nullptr) return detail::CannotBeNil(parameterName);
    std::vector<detail::RuleFailure> failures;
    detail::CheckRecord(*record, std::string(R::kName), failures);
    if (failures.empty()) return nullptr;
    return detail::ValidationFailed(parameterName, failures);
}

template <DeclaredRecord R>
platform::ErrorPtr ValidateStruct(const std::shared_ptr<R>& record, std::string_view parameterName) {
    return ValidateStruct(record.get(), parameterName);
}

template <DeclaredRecord R>
platform::ErrorPtr ValidateStruct(const R& record, std::string_view parameterName) {
    return ValidateStruct(&record, parameterName);
}

}  // namespace core
