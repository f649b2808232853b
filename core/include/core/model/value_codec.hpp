#pragma once
// Decoding and writing of the values that are not models: texts, 64-bit
// integers, numbers, booleans, byte strings, generic JSON values and the
// lists and maps built of them. Each value type has a `ValueCodec`; the
// compound ones compose the codecs of their elements.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/date_time.hpp"
#include "core/model/property_map.hpp"
#include "platform/json/writer.hpp"
#include "platform/result.hpp"

namespace core {

// A byte string; its JSON form is standard base64 with padding.
using Bytes = std::vector<std::uint8_t>;
// A generic JSON value; integers stay exact 64-bit values.
using JsonValue = nlohmann::json;

namespace detail {

// Each reads one whole raw value. A JSON null leaves `out` unchanged (a
// generic value becomes null); a value of another kind is an error. A lone
// surrogate escape or a byte that is not UTF-8 in a text, also one inside a
// generic value, reads as U+FFFD.
platform::ErrorPtr DecodeString(RawJson raw, std::string& out);
platform::ErrorPtr DecodeInt64(RawJson raw, std::int64_t& out);
platform::ErrorPtr DecodeDouble(RawJson raw, double& out);
platform::ErrorPtr DecodeBool(RawJson raw, bool& out);
platform::ErrorPtr DecodeBytes(RawJson raw, Bytes& out);
platform::ErrorPtr DecodeGeneric(RawJson raw, JsonValue& out);
platform::ErrorPtr DecodeDateTime(RawJson raw, DateTime& out);

// Appends one whole raw value in the compact form that writing its
// DecodeGeneric value gives, without building that value, where that form
// reads back as the same value with the same kinds of number; false (and
// `out` as it was) for the rest, which only DecodeGeneric can read or refuse.
bool AppendCanonical(RawJson raw, std::string& out);

// Scans an array or object value; null gives an empty optional. `typeName`
// names the destination in the error text of a value of another kind.
// `checked`: the value comes out of a checked map or list (known valid).
platform::ErrorPtr ScanArray(RawJson raw, const RawAnchor& anchor, std::string_view typeName,
                             std::optional<RawList>& out, bool checked = false);
platform::ErrorPtr ScanObject(RawJson raw, const RawAnchor& anchor, std::string_view typeName,
                              std::optional<PropertyMap>& out, bool checked = false);

void WriteBytes(platform::json::Writer& w, const Bytes& value);

}  // namespace detail

template <class T>
struct ValueCodec;  // one specialisation per value type

template <>
struct ValueCodec<std::string> {
    static std::string Name() { return "string"; }
    static platform::ErrorPtr Decode(RawJson raw, const RawAnchor&, std::string& out) {
        return detail::DecodeString(raw, out);
    }
    static void Write(platform::json::Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct ValueCodec<std::int64_t> {
    static std::string Name() { return "int64"; }
    static platform::ErrorPtr Decode(RawJson raw, const RawAnchor&, std::int64_t& out) {
        return detail::DecodeInt64(raw, out);
    }
    static void Write(platform::json::Writer& w, std::int64_t v) { w.integer(v); }
};

template <>
struct ValueCodec<double> {
    static std::string Name() { return "float64"; }
    static platform::ErrorPtr Decode(RawJson raw, const RawAnchor&, double& out) {
        return detail::DecodeDouble(raw, out);
    }
    static void Write(platform::json::Writer& w, double v) { w.number(v); }
};

template <>
struct ValueCodec<bool> {
    static std::string Name() { return "bool"; }
    static platform::ErrorPtr Decode(RawJson raw, const RawAnchor&, bool& out) {
        return detail::DecodeBool(raw, out);
    }
    static void Write(platform::json::Writer& w, bool v) { w.boolean(v); }
};

template <>
struct ValueCodec<Bytes> {
    static std::string Name() { return "[]uint8"; }
    static platform::ErrorPtr Decode(RawJson raw, const RawAnchor&, Bytes& out) {
        return detail::DecodeBytes(raw, out);
    }
    static void Write(platform::json::Writer& w, const Bytes& v) { detail::WriteBytes(w, v); }
};

template <>
struct ValueCodec<JsonValue> {
    static std::string Name() { return "interface {}"; }
    static platform::ErrorPtr Decode(RawJson raw, const RawAnchor&, JsonValue& out) {
        return detail::DecodeGeneric(raw, out);
    }
    static void Write(platform::json::Writer& w, const JsonValue& v) { w.generic(v); }
};

// A date-time: a JSON text in one of the accepted forms, written in UTC.
template <>
struct ValueCodec<DateTime> {
    static std::string Name() { return "core.DateTime"; }
    static platform::ErrorPtr Decode(RawJson raw, const RawAnchor&, DateTime& out) {
        return detail::DecodeDateTime(raw, out);
    }
    static void Write(platform::json::Writer& w, const DateTime& v) { w.string(FormatDateTime(v)); }
};

// An optional scalar: null makes it unset.
template <class T>
struct ValueCodec<std::optional<T>> {
    static std::string Name() { return ValueCodec<T>::Name(); }
    static platform::ErrorPtr Decode(RawJson raw, const RawAnchor& anchor, std::optional<T>& out) {
        if (IsJsonNull(raw)) {
            out.reset();
            return nullptr;
        }
        T value{};
        if (auto err = ValueCodec<T>::Decode(raw, anchor, value)) return err;
        out = std::move(value);
        return nullptr;
    }
    static void Write(platform::json::Writer& w, const std::optional<T>& v) {
        if (v) ValueCodec<T>::Write(w, *v);
        else w.null_value();
    }
};

// A shared list, map or generic value: null makes it unset.
template <class T>
struct ValueCodec<std::shared_ptr<T>> {
    static std::string Name() { return ValueCodec<T>::Name(); }
    static platform::ErrorPtr Decode(RawJson raw, const RawAnchor& anchor, std::shared_ptr<T>& out) {
        if (IsJsonNull(raw)) {
            out.reset();
            return nullptr;
        }
        auto value = std::make_shared<T>();
        if (auto err = ValueCodec<T>::Decode(raw, anchor, *value)) return err;
        out = std::move(value);
        return nullptr;
    }
    static void Write(platform::json::Writer& w, const std::shared_ptr<T>& v) {
        if (v) ValueCodec<T>::Write(w, *v);
        else w.null_value();
    }
};

template <class E>
struct ValueCodec<std::vector<E>> {
    static std::string Name() { return "[]" + ValueCodec<E>::Name(); }
    static platform::ErrorPtr Decode(RawJson raw, const RawAnchor& anchor, std::vector<E>& out) {
        std::optional<RawList> list;
        if (auto err = detail::ScanArray(raw, anchor, Name(), list)) return err;
        if (!list) return nullptr;
        std::vector<E> values;
        values.reserve(list->size());
        for (RawJson item : *list) {
            E value{};
            if (auto err = ValueCodec<E>::Decode(item, list->anchor(), value)) return err;
            values.push_back(std::move(value));
        }
        out = std::move(values);
        return nullptr;
    }
    static void Write(platform::json::Writer& w, const std::vector<E>& v) {
        w.begin_array();
        for (const auto& e : v) ValueCodec<E>::Write(w, e);
        w.end_array();
    }
};

template <class E>
struct ValueCodec<std::map<std::string, E>> {
    static std::string Name() { return "map[string]" + ValueCodec<E>::Name(); }
    static platform::ErrorPtr Decode(RawJson raw, const RawAnchor& anchor,
                                     std::map<std::string, E>& out) {
        std::optional<PropertyMap> object;
        if (auto err = detail::ScanObject(raw, anchor, Name(), object)) return err;
        if (!object) return nullptr;
        std::map<std::string, E> values;
        for (const auto& entry : *object) {
            E value{};
            if (auto err = ValueCodec<E>::Decode(entry.raw, object->anchor(), value)) return err;
            values.insert_or_assign(std::string(entry.key), std::move(value));
        }
        out = std::move(values);
        return nullptr;
    }
    static void Write(platform::json::Writer& w, const std::map<std::string, E>& v) {
        w.begin_object();
        for (const auto& [k, e] : v) {
            w.key(k);
            ValueCodec<E>::Write(w, e);
        }
        w.end_object();
    }
};

}  // namespace core
