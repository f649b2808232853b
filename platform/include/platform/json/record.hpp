#pragma once
// Declarative mapping between plain records and JSON.
//
// A record declares its fields once, in order, as (JSON key, member):
//
//     struct Account {
//         std::string GUID;
//         std::string Name;
//         static constexpr auto json_fields() {
//             using platform::json::field;
//             return std::tuple{field("GUID", &Account::GUID),
//                               field("Name", &Account::Name)};
//         }
//     };
//
// (or, without touching the record, by specialising `RecordFields<T>` with a
// static `fields()`). From that one table it gets:
//  - writing in field order through `Writer` (`write_record`, `encode_*`);
//  - reading from a parsed object (`read_record`, `decode_record`): each field
//    takes the member whose key matches exactly or, failing that, ignoring
//    case; unknown keys are skipped; absent keys and null leave the field as
//    it was (null clears optionals, pointers and lists); a value of the wrong
//    JSON type is a `FieldError` naming the field, never a silent zero;
//  - conversion to a generic map, nested records becoming maps (`to_generic`).
//
// The kind of a field follows from its member type through `Codec<T>`:
// bool, integers (range-checked; a fraction or exponent is refused), floating
// point, std::string, std::optional<T> (nullopt written as null; use
// std::optional<std::vector<T>> for a list that tells "never set" from
// empty), std::vector<T>, std::map<std::string, T> (keys sorted by bytes),
// std::shared_ptr<T>, nlohmann::json, RawValue and nested records. A field
// with a form of its own names its codec: field<MyCodec>("exp", &T::Expiry).
// A codec is a type with
//     static void write(Writer&, const T&);
//     static ErrorPtr read(const nlohmann::json&, T&, const std::string& path);
//     static nlohmann::json to_generic(const T&);
// where `read` returns nullptr on success (see `type_mismatch`).

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/errors.hpp"
#include "platform/json/parse.hpp"
#include "platform/json/raw_value.hpp"
#include "platform/json/writer.hpp"
#include "platform/result.hpp"

namespace platform::json {

template <class T, class Enable = void>
struct Codec;

// One row of a record's field table.
template <class Record, class Member, class C>
struct Field {
    std::string_view name;
    Member Record::*member;
    using codec = C;
};

template <class C = void, class Record, class Member>
constexpr auto field(std::string_view name, Member Record::*member) {
    using Chosen = std::conditional_t<std::is_void_v<C>, Codec<Member>, C>;
    return Field<Record, Member, Chosen>{name, member};
}

// The field table of a record: `T::json_fields()` unless specialised.
template <class T>
struct RecordFields {};

template <class T>
    requires requires { T::json_fields(); }
struct RecordFields<T> {
    static constexpr auto fields() { return T::json_fields(); }
};

template <class T>
concept JsonRecord = requires { RecordFields<T>::fields(); };

// The error for a value of the wrong JSON type: names the field, the value
// found and the type wanted.
ErrorPtr type_mismatch(const std::string& path, const nlohmann::json& value,
                       std::string_view wanted);

namespace detail {

inline std::string member_path(const std::string& parent, std::string_view name) {
    if (parent.empty()) return std::string(name);
    std::string path = parent;
    path += '.';
    path += name;
    return path;
}

inline std::string element_path(const std::string& parent, std::size_t index) {
    return (parent.empty() ? std::string("") : parent) + "[" + std::to_string(index) + "]";
}

template <class T>
constexpr std::string_view integer_name() {
    if constexpr (std::is_signed_v<T>) {
        if constexpr (sizeof(T) == 1) return "int8";
        else if constexpr (sizeof(T) == 2) return "int16";
        else if constexpr (sizeof(T) == 4) return "int32";
        else return "int64";
    } else {
        if constexpr (sizeof(T) == 1) return "uint8";
        else if constexpr (sizeof(T) == 2) return "uint16";
        else if constexpr (sizeof(T) == 4) return "uint32";
        else return "uint64";
    }
}

}  // namespace detail

template <>
struct Codec<bool> {
    static void write(Writer& w, bool v) { w.boolean(v); }
    static ErrorPtr read(const nlohmann::json& j, bool& out, const std::string& path) {
        if (j.is_null()) return nullptr;
        if (!j.is_boolean()) return type_mismatch(path, j, "bool");
        out = j.get<bool>();
        return nullptr;
    }
    static nlohmann::json to_generic(bool v) { return v; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void write(Writer& w, T v) {
        if constexpr (std::is_signed_v<T>) w.integer(static_cast<std::int64_t>(v));
        else w.unsigned_integer(static_cast<std::uint64_t>(v));
    }
    static ErrorPtr read(const nlohmann::json& j, T& out, const std::string& path) {
        if (j.is_null()) return nullptr;
        if (j.is_number_unsigned()) {
            const auto v = j.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return type_mismatch(path, j, detail::integer_name<T>());
            out = static_cast<T>(v);
            return nullptr;
        }
        if (j.is_number_integer()) {
            const auto v = j.get<std::int64_t>();
            if constexpr (std::is_signed_v<T>) {
                if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                    v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    return type_mismatch(path, j, detail::integer_name<T>());
            } else {
                if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max())
                    return type_mismatch(path, j, detail::integer_name<T>());
            }
            out = static_cast<T>(v);
            return nullptr;
        }
        return type_mismatch(path, j, detail::integer_name<T>());
    }
    static nlohmann::json to_generic(T v) { return v; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static void write(Writer& w, T v) { w.number(static_cast<double>(v)); }
    static ErrorPtr read(const nlohmann::json& j, T& out, const std::string& path) {
        if (j.is_null()) return nullptr;
        if (!j.is_number()) return type_mismatch(path, j, "number");
        out = static_cast<T>(j.get<double>());
        return nullptr;
    }
    static nlohmann::json to_generic(T v) { return static_cast<double>(v); }
};

template <>
struct Codec<std::string> {
    static void write(Writer& w, const std::string& v) { w.string(v); }
    static ErrorPtr read(const nlohmann::json& j, std::string& out, const std::string& path) {
        if (j.is_null()) return nullptr;
        if (!j.is_string()) return type_mismatch(path, j, "string");
        out = j.get_ref<const std::string&>();
        return nullptr;
    }
    static nlohmann::json to_generic(const std::string& v) { return v; }
};

template <>
struct Codec<nlohmann::json> {
    static void write(Writer& w, const nlohmann::json& v) { w.generic(v); }
    static ErrorPtr read(const nlohmann::json& j, nlohmann::json& out, const std::string&) {
        out = j;
        return nullptr;
    }
    static nlohmann::json to_generic(const nlohmann::json& v) { return v; }
};

template <>
struct Codec<RawValue> {
    static void write(Writer& w, const RawValue& v) {
        if (v.empty()) w.null_value();
        else w.raw(v);
    }
    static ErrorPtr read(const nlohmann::json& j, RawValue& out, const std::string&);
    static nlohmann::json to_generic(const RawValue& v);
};

template <class T>
struct Codec<std::optional<T>> {
    static void write(Writer& w, const std::optional<T>& v) {
        if (!v) w.null_value();
        else Codec<T>::write(w, *v);
    }
    static ErrorPtr read(const nlohmann::json& j, std::optional<T>& out, const std::string& path) {
        if (j.is_null()) {
            out.reset();
            return nullptr;
        }
        T value = out ? *out : T{};
        if (auto err = Codec<T>::read(j, value, path)) return err;
        out = std::move(value);
        return nullptr;
    }
    static nlohmann::json to_generic(const std::optional<T>& v) {
        return v ? Codec<T>::to_generic(*v) : nlohmann::json();
    }
};

template <class T>
struct Codec<std::shared_ptr<T>> {
    static void write(Writer& w, const std::shared_ptr<T>& v) {
        if (!v) w.null_value();
        else Codec<std::remove_const_t<T>>::write(w, *v);
    }
    static ErrorPtr read(const nlohmann::json& j, std::shared_ptr<T>& out, const std::string& path) {
        if (j.is_null()) {
            out.reset();
            return nullptr;
        }
        auto value = out ? std::make_shared<std::remove_const_t<T>>(*out)
                         : std::make_shared<std::remove_const_t<T>>();
        if (auto err = Codec<std::remove_const_t<T>>::read(j, *value, path)) return err;
        out = std::move(value);
        return nullptr;
    }
    static nlohmann::json to_generic(const std::shared_ptr<T>& v) {
        return v ? Codec<std::remove_const_t<T>>::to_generic(*v) : nlohmann::json();
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static void write(Writer& w, const std::vector<T>& v) {
        w.begin_array();
        for (const auto& e : v) Codec<T>::write(w, e);
        w.end_array();
    }
    static ErrorPtr read(const nlohmann::json& j, std::vector<T>& out, const std::string& path) {
        if (j.is_null()) {
            out.clear();
            return nullptr;
        }
        if (!j.is_array()) return type_mismatch(path, j, "array");
        std::vector<T> values(j.size());
        for (std::size_t i = 0; i < j.size(); ++i)
            if (auto err = Codec<T>::read(j[i], values[i], detail::element_path(path, i))) return err;
        out = std::move(values);
        return nullptr;
    }
    static nlohmann::json to_generic(const std::vector<T>& v) {
        nlohmann::json a = nlohmann::json::array();
        for (const auto& e : v) a.push_back(Codec<T>::to_generic(e));
        return a;
    }
};

template <class T>
struct Codec<std::map<std::string, T>> {
    static void write(Writer& w, const std::map<std::string, T>& v) {
        w.begin_object();
        for (const auto& [k, e] : v) {
            w.key(k);
            Codec<T>::write(w, e);
        }
        w.end_object();
    }
    // Members are added to (or replace entries of) the map already there.
    static ErrorPtr read(const nlohmann::json& j, std::map<std::string, T>& out,
                         const std::string& path) {
        if (j.is_null()) {
            out.clear();
            return nullptr;
        }
        if (!j.is_object()) return type_mismatch(path, j, "object");
        for (auto it = j.begin(); it != j.end(); ++it) {
            T value{};
            if (auto found = out.find(it.key()); found != out.end()) value = found->second;
            if (auto err = Codec<T>::read(it.value(), value, detail::member_path(path, it.key())))
                return err;
            out[it.key()] = std::move(value);
        }
        return nullptr;
    }
    static nlohmann::json to_generic(const std::map<std::string, T>& v) {
        nlohmann::json o = nlohmann::json::object();
        for (const auto& [k, e] : v) o[k] = Codec<T>::to_generic(e);
        return o;
    }
};

template <JsonRecord R>
void write_record(Writer& w, const R& record);
template <JsonRecord R>
ErrorPtr read_record_at(const nlohmann::json& object, R& record, const std::string& path);
template <JsonRecord R>
nlohmann::json to_generic(const R& record);

template <JsonRecord R>
struct Codec<R> {
    static void write(Writer& w, const R& v) { write_record(w, v); }
    static ErrorPtr read(const nlohmann::json& j, R& out, const std::string& path) {
        return read_record_at(j, out, path);
    }
    static nlohmann::json to_generic(const R& v) { return json::to_generic(v); }
};

// ---- record operations ------------------------------------------------------

template <JsonRecord R>
void write_record(Writer& w, const R& record) {
    w.begin_object();
    std::apply(
        [&](const auto&... f) {
            ((w.key(f.name), std::decay_t<decltype(f)>::codec::write(w, record.*(f.member))), ...);
        },
        RecordFields<R>::fields());
    w.end_object();
}

template <JsonRecord R>
ErrorPtr read_record_at(const nlohmann::json& object, R& record, const std::string& path) {
    if (object.is_null()) return nullptr;
    if (!object.is_object()) return type_mismatch(path, object, "object");
    ErrorPtr error;
    std::apply(
        [&](const auto&... f) {
            auto one = [&](const auto& row) {
                if (error) return;
                const nlohmann::json* value = find_member(object, row.name);
                if (!value) return;
                using C = typename std::decay_t<decltype(row)>::codec;
                error = C::read(*value, record.*(row.member), detail::member_path(path, row.name));
            };
            (one(f), ...);
        },
        RecordFields<R>::fields());
    return error;
}

// Fills `record` from a parsed object (see the top of this file).
template <JsonRecord R>
Result<void> read_record(const nlohmann::json& object, R& record) {
    if (auto err = read_record_at(object, record, std::string())) return err;
    return {};
}

// Parses `text` and fills `record` from it.
template <JsonRecord R>
Result<void> decode_record(std::string_view text, R& record) {
    auto parsed = parse(text);
    if (!parsed) return parsed.error();
    return read_record(*parsed, record);
}

template <JsonRecord R>
Result<std::string> encode_compact(const R& record) {
    Writer w;
    write_record(w, record);
    return std::move(w).finish();
}

template <JsonRecord R>
Result<std::string> encode_indented(const R& record, std::string_view indent) {
    Writer w(indent);
    write_record(w, record);
    return std::move(w).finish();
}

// The record as a generic map of field name to value (nested records as maps).
template <JsonRecord R>
nlohmann::json to_generic(const R& record) {
    nlohmann::json o = nlohmann::json::object();
    std::apply(
        [&](const auto&... f) {
            ((o[std::string(f.name)] = std::decay_t<decltype(f)>::codec::to_generic(record.*(f.member))),
             ...);
        },
        RecordFields<R>::fields());
    return o;
}

}  // namespace platform::json
