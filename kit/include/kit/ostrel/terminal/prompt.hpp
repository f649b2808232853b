#pragma once
// One question on the console: the typed answer is parsed by the type of the
// caller's variable and stored there; the variable's value is the default.
//
//   int blocks = 5;
//   auto p = ui->Prompt("How many blocks?", kit::terminal::PromptOptions{.Required = true});
//   auto err = p->Resolve(&blocks);   // asks again on a bad answer
//
// Destinations: bool, signed and unsigned integers of any width, float,
// double, std::string, or a std::any holding one of these (the answer then
// replaces the held value). A choice question takes only std::string*.

#include <any>
#include <typeinfo>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kit/ostrel/terminal/streams.hpp"
#include "platform/result.hpp"

namespace kit::terminal {

// Consulted for non-empty answers of single-value questions; an error refuses
// the answer and its text is the retry message.
using ValidateFunc = std::function<platform::ErrorPtr(const std::string& answer)>;

struct PromptOptions {
    bool Required = false;     // an empty answer is an error; no default shown
    bool HideInput = false;    // the answer is read without echo
    bool HideDefault = false;  // the question shows no default
    bool NoLoop = false;       // a bad answer returns its error, no retry
    terminal::ValidateFunc ValidateFunc = nullptr;
};

// The input errors, compared by identity.
inline const platform::ErrorPtr ErrInputEmpty = platform::make_error("input is empty");
inline const platform::ErrorPtr ErrInputNotNumber = platform::make_error("input is not a number");
inline const platform::ErrorPtr ErrInputNotFloatNumber =
    platform::make_error("input is not a floating point number");
inline const platform::ErrorPtr ErrInputNotBool =
    platform::make_error("input must be 'y', 'n', 'yes' or 'no'");
inline const platform::ErrorPtr ErrInputOutOfRange = platform::make_error("input is out of range");

namespace detail {

enum class Kind { Bool, I8, I16, I32, I64, U8, U16, U32, U64, F32, F64, String, Any, Unknown };

template <class T>
std::string TypeName() {
#if defined(__GNUC__) || defined(__clang__)
    std::string_view f = __PRETTY_FUNCTION__;
    auto start = f.find("T = ");
    if (start == std::string_view::npos) return "?";
    start += 4;
    auto end = f.find_first_of(";]", start);
    // clang writes "int *" where g++ writes "int*": the error texts must not
    // depend on the compiler.
    std::string name(f.substr(start, end - start));
    for (auto at = name.find(' '); at != std::string::npos; at = name.find(' ', at)) {
        if (at + 1 < name.size() && (name[at + 1] == '*' || name[at + 1] == '&')) name.erase(at, 1);
        else ++at;
    }
    return name;
#else
    return typeid(T).name();
#endif
}

template <class T>
constexpr Kind KindOf() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, bool>) return Kind::Bool;
    else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, wchar_t> ||
                       std::is_same_v<U, char8_t> || std::is_same_v<U, char16_t> ||
                       std::is_same_v<U, char32_t>) return Kind::Unknown;
    else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        if constexpr (sizeof(U) == 1) return Kind::I8;
        else if constexpr (sizeof(U) == 2) return Kind::I16;
        else if constexpr (sizeof(U) == 4) return Kind::I32;
        else return Kind::I64;
    } else if constexpr (std::is_integral_v<U>) {
        if constexpr (sizeof(U) == 1) return Kind::U8;
        else if constexpr (sizeof(U) == 2) return Kind::U16;
        else if constexpr (sizeof(U) == 4) return Kind::U32;
        else return Kind::U64;
    } else if constexpr (std::is_same_v<U, float>) return Kind::F32;
    else if constexpr (std::is_same_v<U, double>) return Kind::F64;
    else if constexpr (std::is_same_v<U, std::string>) return Kind::String;
    else if constexpr (std::is_same_v<U, std::any>) return Kind::Any;
    else return Kind::Unknown;
}

// What Resolve was given, checked when it runs.
struct Destination {
    bool pointer = false;
    Kind kind = Kind::Unknown;
    void* target = nullptr;
    std::string typeName;  // of the argument, for refusals
};

template <class T>
Destination MakeDestination(T&& dest) {
    using D = std::remove_cvref_t<T>;
    Destination d;
    d.typeName = TypeName<D>();
    if constexpr (std::is_null_pointer_v<D>) {
        d.pointer = true;
    } else if constexpr (std::is_pointer_v<D>) {
        using P = std::remove_pointer_t<D>;
        d.pointer = true;
        if constexpr (std::is_const_v<P>) {
            d.kind = Kind::Unknown;
        } else {
            d.kind = KindOf<P>();
            d.target = static_cast<void*>(dest);
        }
    }
    return d;
}

}  // namespace detail

class Prompt {
public:
    Prompt(std::string message, std::vector<std::string> choices, PromptOptions options);

    // Asks and stores the answer: a single-value question when there are no
    // choices, else a choice question.
    template <class T>
    platform::Result<void> Resolve(T&& destination) {
        return resolve(detail::MakeDestination(std::forward<T>(destination)));
    }

    // Where answers are read and where questions, retry messages and echoes go.
    void SetReader(terminal::Reader& reader) { reader_ = &reader; }
    void SetWriter(terminal::Writer& writer) { writer_ = &writer; }
    terminal::Reader& Reader() const { return *reader_; }
    terminal::Writer& Writer() const { return *writer_; }

private:
    platform::Result<void> resolve(const detail::Destination& dest);
    platform::Result<void> resolveSingle(const detail::Destination& dest);
    platform::Result<void> resolveChoice(const detail::Destination& dest);
    platform::Result<std::string> ask(const std::string& question);

    std::string message_;
    std::vector<std::string> choices_;
    PromptOptions options_;
    terminal::Reader* reader_;
    terminal::Writer* writer_;
};

// Over the process's standard input and plain standard output.
std::shared_ptr<Prompt> NewPrompt(std::string message,
                                  const std::optional<PromptOptions>& options = std::nullopt);
std::shared_ptr<Prompt> NewChoicesPrompt(std::string message, std::vector<std::string> choices,
                                         const std::optional<PromptOptions>& options = std::nullopt);

}  // namespace kit::terminal
