#pragma once
// printf-style formatting for message texts: the verbs %s %d %v %q %t %x %X
// %f %T and %%, with flags (- + 0 space), width and precision. Mistakes in a
// format never crash and never read past the arguments: a verb without an
// argument gives "%!d(MISSING)", a value of the wrong kind "%!d(string=x)",
// unused arguments are appended as "%!(EXTRA int=1, string=x)".

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/result.hpp"

namespace platform::text {

// One formatting argument: a copy of the value with its kind and type name.
class Arg {
public:
    enum class Kind { Bool, Int, Uint, Float, String };

    Arg(bool v) : kind_(Kind::Bool), int_(v ? 1 : 0), type_("bool") {}
    template <class I>
        requires(std::integral<I> && !std::same_as<I, bool>)
    Arg(I v) : kind_(std::is_signed_v<I> ? Kind::Int : Kind::Uint), type_(integerName<I>()) {
        if constexpr (std::is_signed_v<I>) {
            int_ = static_cast<std::int64_t>(v);
        } else {
            uint_ = static_cast<std::uint64_t>(v);
        }
    }
    Arg(double v) : kind_(Kind::Float), float_(v), type_("float64") {}
    Arg(float v) : kind_(Kind::Float), float_(v), type_("float32") {}
    Arg(std::string_view v) : kind_(Kind::String), text_(v), type_("string") {}
    Arg(const std::string& v) : Arg(std::string_view(v)) {}
    Arg(const char* v) : Arg(std::string_view(v ? v : "")) {}
    // An error formats as its text.
    Arg(const ErrorPtr& e) : kind_(Kind::String), text_(e ? e->message() : "<nil>"), type_("error") {}

    Kind kind() const { return kind_; }
    bool boolean() const { return int_ != 0; }
    std::int64_t integer() const { return int_; }
    std::uint64_t unsigned_integer() const { return uint_; }
    double floating() const { return float_; }
    const std::string& text() const { return text_; }
    // The name %T prints ("int", "string", "float64", ...).
    const std::string& type_name() const { return type_; }

private:
    template <class I>
    static const char* integerName() {
        if constexpr (std::is_signed_v<I>) {
            if constexpr (sizeof(I) == 1) return "int8";
            else if constexpr (sizeof(I) == 2) return "int16";
            else if constexpr (std::is_same_v<I, int>) return "int";
            else if constexpr (sizeof(I) == 4) return "int32";
            else return "int64";
        } else {
            if constexpr (sizeof(I) == 1) return "uint8";
            else if constexpr (sizeof(I) == 2) return "uint16";
            else if constexpr (std::is_same_v<I, unsigned>) return "uint";
            else if constexpr (sizeof(I) == 4) return "uint32";
            else return "uint64";
        }
    }

    Kind kind_;
    std::int64_t int_ = 0;
    std::uint64_t uint_ = 0;
    double float_ = 0;
    std::string text_;
    std::string type_;
};

using Args = std::vector<Arg>;

// `format` filled with `args`.
std::string Sprintf(std::string_view format, const Args& args);

template <class... A>
std::string Format(std::string_view format, const A&... args) {
    return Sprintf(format, Args{Arg(args)...});
}

// The plain text form of a value, as %v writes it (floats in their shortest
// exact form, exponent from 1e+06 up or below 1e-04).
std::string PlainText(const Arg& value);

// A text in double quotes with its special characters escaped, as %q writes it:
// invalid bytes as \xff, and every code point that Go's unicode.IsPrint rejects
// (controls, formats such as U+202E, spaces other than U+0020, private use,
// unassigned) as \x7f, \u202e or \U000e0001.
std::string Quote(std::string_view text);

}  // namespace platform::text
