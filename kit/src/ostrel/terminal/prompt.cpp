/*
 * Asks the user a question in the terminal and stores the typed answer, converted to the
 * destination's type. Prompt::resolve takes one of two paths, a free answer or a numbered choice;
 * both check the destination before anything is printed, build the question once, then loop over
 * ask until an answer is accepted, a read fails or NoLoop stops them. A free answer goes through
 * the parse and store helpers, which report a bad one with the ErrInput errors; retryMessage turns
 * those into the text shown before the next round. The destination keeps its old value until an
 * answer is accepted.
 */
#include "kit/ostrel/terminal/prompt.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#if defined(__GNUC__) || defined(__clang__)
#include <cxxabi.h>

#include <cstdlib>
#endif

#include "kit/i18n/i18n.hpp"
#include "kit/ostrel/terminal/color.hpp"
#include "platform/terminal/terminal.hpp"
#include "platform/text/format.hpp"

namespace kit::terminal {
namespace {

using detail::Destination;
using detail::Kind;
using platform::ErrorPtr;
using platform::text::Format;

// Makes the type name in a refusal readable, for instance "int" in place of "i". Where the ABI
// call is not available or fails, the raw name is returned.
std::string demangled(const std::type_info& type) {
#if defined(__GNUC__) || defined(__clang__)
    int status = 0;
    // With a null buffer the call allocates the name with malloc, so it is copied into a string
    // and then released with free, not delete.
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && name) {
        std::string out(name);
        std::free(name);
        return out;
    }
#endif
    return type.name();
}

// The kind a std::any holds, or Unknown.
Kind heldKind(const std::any& value) {
    // The comparison is by exact type, as std::any_cast needs: a held char or const char* is
    // Unknown, and so is an empty std::any, whose type is void. A type added here also needs its
    // line in anyAs and parseIntoAny.
    const auto& t = value.type();
    if (t == typeid(bool)) return Kind::Bool;
    if (t == typeid(signed char)) return detail::KindOf<signed char>();
    if (t == typeid(short)) return detail::KindOf<short>();
    if (t == typeid(int)) return detail::KindOf<int>();
    if (t == typeid(long)) return detail::KindOf<long>();
    if (t == typeid(long long)) return detail::KindOf<long long>();
    if (t == typeid(unsigned char)) return detail::KindOf<unsigned char>();
    if (t == typeid(unsigned short)) return detail::KindOf<unsigned short>();
    if (t == typeid(unsigned)) return detail::KindOf<unsigned>();
    if (t == typeid(unsigned long)) return detail::KindOf<unsigned long>();
    if (t == typeid(unsigned long long)) return detail::KindOf<unsigned long long>();
    if (t == typeid(float)) return Kind::F32;
    if (t == typeid(double)) return Kind::F64;
    if (t == typeid(std::string)) return Kind::String;
    return Kind::Unknown;
}

// Reads the value a std::any holds as T (T of the same kind).
template <class T>
bool anyAs(const std::any& value, T& out) {
    // The pointer form of any_cast gives null on a type mismatch where the reference form would
    // throw. A miss therefore just returns false and leaves `out` as it was.
    auto take = [&](auto* p) {
        if (!p) return false;
        out = static_cast<T>(*p);
        return true;
    };
    // The split must be made at compile time, since the static_cast in `take` would not compile
    // between a string and a number.
    if constexpr (std::is_same_v<T, std::string>) {
        return take(std::any_cast<std::string>(&value));
    } else {
        // At most one of these casts can match, and || stops at it. The value is then converted to
        // T, so the caller picks a T wide enough for the held kind.
        return take(std::any_cast<bool>(&value)) || take(std::any_cast<signed char>(&value)) ||
               take(std::any_cast<short>(&value)) || take(std::any_cast<int>(&value)) ||
               take(std::any_cast<long>(&value)) || take(std::any_cast<long long>(&value)) ||
               take(std::any_cast<unsigned char>(&value)) || take(std::any_cast<unsigned short>(&value)) ||
               take(std::any_cast<unsigned>(&value)) || take(std::any_cast<unsigned long>(&value)) ||
               take(std::any_cast<unsigned long long>(&value)) || take(std::any_cast<float>(&value)) ||
               take(std::any_cast<double>(&value));
    }
}

// The refusal text, or nothing when the destination can take an answer.
std::string refusal(const Destination& d) {
    // The order matters: the null test has to come before the Any branch, which reads through the
    // target.
    if (!d.pointer) return "invalid destination: non-pointer " + d.typeName;
    if (!d.target) return "invalid destination: nil";
    if (d.kind == Kind::Unknown) return "invalid destination: unknown type " + d.typeName;
    if (d.kind == Kind::Any) {
        // A std::any destination must already hold a value, because the type of that value decides
        // how the answer is parsed.
        const auto& held = *static_cast<const std::any*>(d.target);
        if (!held.has_value()) return "invalid destination: pointer to an interface holding no value";
        if (heldKind(held) == Kind::Unknown) {
            return "invalid destination: pointer to an interface of an unknown type " + demangled(held.type());
        }
    }
    return {};
}

// Tells whether a white space character starts at byte i, and gives its length in bytes. i must be
// below s.size(); `len` is written only when the result is true.
bool isSpaceAt(std::string_view s, std::size_t i, std::size_t& len) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
    // return.
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        len = 1;
        return true;
    }
    // The Unicode white space a line may carry (NEL, NBSP, the spaces of
    // U+2000 to U+200A, line and paragraph separators, ideographic space).
    static constexpr std::string_view kSpaces[] = {
        "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
        "\xe2\x81\x9f", "\xe3\x80\x80"};
    for (auto sp : kSpaces) {
        // Near the end of the text substr returns fewer bytes, so a cut-off sequence compares
        // unequal and nothing is read past the end.
        if (s.substr(i, sp.size()) == sp) {
            len = sp.size();
            return true;
        }
    }
    // U+2000 to U+200A are the bytes e2 80 80 to e2 80 8a, so one range test on the third byte
    // replaces eleven table entries.
    if (s.size() >= i + 3 && c == 0xe2 && static_cast<unsigned char>(s[i + 1]) == 0x80) {
        const auto b = static_cast<unsigned char>(s[i + 2]);
        if (b >= 0x80 && b <= 0x8a) {
            len = 3;
            return true;
        }
    }
    return false;
}

std::string trimSpace(std::string_view s) {
    std::size_t start = 0;
    std::size_t len = 0;
    while (start < s.size() && isSpaceAt(s, start, len)) start += len;
    // For a line of white space alone `start` has already reached the end, so the loop below does
    // not run and the result is empty.
    std::size_t end = s.size();
    while (end > start) {
        // Try the white space sequences that end exactly at `end`.
        bool trimmed = false;
        // The white space known to isSpaceAt is one to three bytes long, so the start of the last
        // character is searched backwards. For "a" followed by c2 a0, one byte back finds a0,
        // which is no space by itself; two bytes back finds the no-break space.
        for (std::size_t back = 1; back <= 3 && back <= end - start; ++back) {
            // The length must equal the step back. In "a b", two bytes back finds a space of
            // length 1; without the second test " b" would be cut off.
            if (isSpaceAt(s, end - back, len) && len == back) {
                end -= back;
                trimmed = true;
                break;
            }
        }
        if (!trimmed) break;
    }
    return std::string(s.substr(start, end - start));
}

// Works byte by byte, which is enough for the ASCII words and number forms it is compared with
// here.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Reads a whole decimal number: "+5" gives 5, while "+-5", "12abc" and a lone "+" give nothing.
std::optional<std::int64_t> parseSigned(std::string_view s) {
    // from_chars reads a minus but no plus: one plus is dropped first, and a
    // second sign after it is refused.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    // The pointer test refuses trailing text, which from_chars alone would accept. A number too
    // large for 64 bits also ends here, so it is reported as not a number, not as out of range.
    if (res.ec != std::errc{} || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> parseUnsigned(std::string_view s) {
    // The first character must be a digit, so unlike parseSigned this refuses "+5" as well as
    // "-5".
    if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
    std::uint64_t v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (res.ec != std::errc{} || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Takes decimal, exponent and hexadecimal forms, and inf, infinity and nan in either case. The
// sign is taken off first and put back at the end, because from_chars reads no plus.
std::optional<double> parseFloat(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    const std::string word = lower(std::string(s));
    if (word == "inf" || word == "infinity") {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
    double v = 0;
    std::from_chars_result res{};
    if (word.size() > 2 && word[0] == '0' && word[1] == 'x') {
        // The hexadecimal form needs its binary exponent.
        if (word.find('p') == std::string::npos) return std::nullopt;
        // from_chars does not know the 0x prefix in its hex format, so it starts two characters
        // in: "0x1.8p1" is read from "1.8p1" and gives 3.
        res = std::from_chars(word.data() + 2, word.data() + word.size(), v, std::chars_format::hex);
        if (res.ec != std::errc{} || res.ptr != word.data() + word.size()) return std::nullopt;
    } else {
        // Stops a second sign, as in "+-5", and words that from_chars would itself read as an
        // infinity or a NaN.
        if (!std::isdigit(static_cast<unsigned char>(word[0])) && word[0] != '.') return std::nullopt;
        res = std::from_chars(word.data(), word.data() + word.size(), v, std::chars_format::general);
        if (res.ptr != word.data() + word.size()) return std::nullopt;
        // Underflow is a tiny number, not an error; overflow is.
        if (res.ec == std::errc::result_out_of_range) {
            // from_chars reports overflow and underflow with the same code and leaves v unset, so
            // strtod tells them apart: "1e400" gives infinity and is refused, "1e-400" gives 0 and
            // is kept.
            v = std::strtod(word.c_str(), nullptr);
            if (std::isinf(v)) return std::nullopt;
        } else if (res.ec != std::errc{}) {
            return std::nullopt;
        }
    }
    return negative ? -v : v;
}

template <class T>
ErrorPtr storeSigned(void* target, std::int64_t v) {
    // The comparison is made in 64 bits, before narrowing. For an std::int8_t, 200 is above 127
    // and is refused with the target unchanged; after the cast it would have passed as -56.
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return ErrInputOutOfRange;
    *static_cast<T*>(target) = static_cast<T>(v);
    return nullptr;
}

template <class T>
ErrorPtr storeUnsigned(void* target, std::uint64_t v) {
    // An unsigned value needs only the upper limit: 255 fits an std::uint8_t, 256 does not.
    if (v > std::numeric_limits<T>::max()) return ErrInputOutOfRange;
    *static_cast<T*>(target) = static_cast<T>(v);
    return nullptr;
}

// Parses a non-empty answer into a destination of `kind`.
ErrorPtr parseInto(Kind kind, void* target, const std::string& answer) {
    // `target` must point to an object of the type that `kind` names, since the casts below cannot
    // check it. A failing branch returns before it writes.
    switch (kind) {
        case Kind::Bool: {
            const std::string a = lower(answer);
            if (a == "y" || a == "yes") *static_cast<bool*>(target) = true;
            else if (a == "n" || a == "no") *static_cast<bool*>(target) = false;
            else return ErrInputNotBool;
            return nullptr;
        }
        case Kind::I8:
        case Kind::I16:
        case Kind::I32:
        case Kind::I64: {
            // Parsing comes before the width is looked at, so "abc" is not a number for any width,
            // while "300" for I8 is a number out of range.
            const auto v = parseSigned(answer);
            if (!v) return ErrInputNotNumber;
            if (kind == Kind::I8) return storeSigned<std::int8_t>(target, *v);
            if (kind == Kind::I16) return storeSigned<std::int16_t>(target, *v);
            if (kind == Kind::I32) return storeSigned<std::int32_t>(target, *v);
            return storeSigned<std::int64_t>(target, *v);
        }
        case Kind::U8:
        case Kind::U16:
        case Kind::U32:
        case Kind::U64: {
            const auto v = parseUnsigned(answer);
            if (!v) return ErrInputNotNumber;
            if (kind == Kind::U8) return storeUnsigned<std::uint8_t>(target, *v);
            if (kind == Kind::U16) return storeUnsigned<std::uint16_t>(target, *v);
            if (kind == Kind::U32) return storeUnsigned<std::uint32_t>(target, *v);
            return storeUnsigned<std::uint64_t>(target, *v);
        }
        case Kind::F32:
        case Kind::F64: {
            const auto v = parseFloat(answer);
            if (!v) return ErrInputNotFloatNumber;
            if (kind == Kind::F32) *static_cast<float*>(target) = static_cast<float>(*v);
            else *static_cast<double*>(target) = *v;
            return nullptr;
        }
        case Kind::String:
            *static_cast<std::string*>(target) = answer;
            return nullptr;
        // Any lands here too: resolveSingle has to send it to parseIntoAny instead.
        default:
            return platform::make_error("invalid destination");
    }
}

// Parses into a value of the held kind, then replaces the held value.
template <class T>
ErrorPtr parseHeld(std::any& held, Kind kind, const std::string& answer) {
    T value{};
    if (auto err = parseInto(kind, &value, answer)) return err;
    // Reached only after a good parse, so a bad answer leaves the held value alone. Assigning a T
    // keeps the held type, which the next prompt on the same std::any relies on.
    held = value;
    return nullptr;
}

// Expects a value that has passed refusal. The chain turns the runtime type into a template
// argument, so the new value has exactly the old type: a held long stays a long, even where long
// long has the same width.
ErrorPtr parseIntoAny(std::any& held, const std::string& answer) {
    const auto& t = held.type();
    const Kind kind = heldKind(held);
    if (t == typeid(bool)) return parseHeld<bool>(held, kind, answer);
    if (t == typeid(signed char)) return parseHeld<signed char>(held, kind, answer);
    if (t == typeid(short)) return parseHeld<short>(held, kind, answer);
    if (t == typeid(int)) return parseHeld<int>(held, kind, answer);
    if (t == typeid(long)) return parseHeld<long>(held, kind, answer);
    if (t == typeid(long long)) return parseHeld<long long>(held, kind, answer);
    if (t == typeid(unsigned char)) return parseHeld<unsigned char>(held, kind, answer);
    if (t == typeid(unsigned short)) return parseHeld<unsigned short>(held, kind, answer);
    if (t == typeid(unsigned)) return parseHeld<unsigned>(held, kind, answer);
    if (t == typeid(unsigned long)) return parseHeld<unsigned long>(held, kind, answer);
    if (t == typeid(unsigned long long)) return parseHeld<unsigned long long>(held, kind, answer);
    if (t == typeid(float)) return parseHeld<float>(held, kind, answer);
    if (t == typeid(double)) return parseHeld<double>(held, kind, answer);
    // No test is needed here: string is the one type heldKind knows that is not listed above.
    return parseHeld<std::string>(held, kind, answer);
}

// The current value as %v shows it.
std::string currentText(Kind kind, const void* target) {
    using platform::text::Arg;
    using platform::text::PlainText;
    switch (kind) {
        case Kind::Bool: return PlainText(Arg(*static_cast<const bool*>(target)));
        case Kind::I8: return PlainText(Arg(*static_cast<const std::int8_t*>(target)));
        case Kind::I16: return PlainText(Arg(*static_cast<const std::int16_t*>(target)));
        case Kind::I32: return PlainText(Arg(*static_cast<const std::int32_t*>(target)));
        case Kind::I64: return PlainText(Arg(*static_cast<const std::int64_t*>(target)));
        case Kind::U8: return PlainText(Arg(*static_cast<const std::uint8_t*>(target)));
        case Kind::U16: return PlainText(Arg(*static_cast<const std::uint16_t*>(target)));
        case Kind::U32: return PlainText(Arg(*static_cast<const std::uint32_t*>(target)));
        case Kind::U64: return PlainText(Arg(*static_cast<const std::uint64_t*>(target)));
        case Kind::F32: return PlainText(Arg(*static_cast<const float*>(target)));
        case Kind::F64: return PlainText(Arg(*static_cast<const double*>(target)));
        case Kind::String: return *static_cast<const std::string*>(target);
        case Kind::Any: {
            const auto& held = *static_cast<const std::any*>(target);
            const Kind k = heldKind(held);
            if (k == Kind::String) return *std::any_cast<std::string>(&held);
            if (k == Kind::Bool) return *std::any_cast<bool>(&held) ? "true" : "false";
            if (k == Kind::F32 || k == Kind::F64) {
                double v = 0;
                anyAs(held, v);
                // A float is narrowed back before formatting. 0.1f widened to double is
                // 0.10000000149011612, and Arg should see the float the caller stored.
                return PlainText(Arg(k == Kind::F32 ? static_cast<float>(v) : v));
            }
            // The range test relies on the unsigned kinds standing together in Kind, from U8 to
            // U64. They take their own path because a value above the long long maximum would turn
            // negative in the one below.
            if (k >= Kind::U8 && k <= Kind::U64) {
                unsigned long long v = 0;
                anyAs(held, v);
                return PlainText(Arg(v));
            }
            // What remains are the signed integers, as refusal has already turned away an unknown
            // held type.
            long long v = 0;
            anyAs(held, v);
            return PlainText(Arg(v));
        }
        default: return {};
    }
}

std::string retryMessage(const ErrorPtr& err) {
    if (err == ErrInputEmpty) return i18n::T("Please enter value.");
    if (err == ErrInputNotNumber) return i18n::T("Please enter a valid number.");
    if (err == ErrInputNotFloatNumber) return i18n::T("Please enter a valid floating number.");
    if (err == ErrInputNotBool) return i18n::T("Please enter 'y', 'n', 'yes' or 'no'.");
    // Other errors, such as ErrInputOutOfRange or one of ValidateFunc's own, are shown with their
    // own message.
    return err->message();
}

// One line, byte by byte, so nothing past it is taken from the reader.
platform::Result<std::string> readLine(Reader& reader) {
    std::string line;
    for (;;) {
        char c = 0;
        auto n = reader.Read(&c, 1);
        if (!n.ok()) return n.error();
        // The end of input before a line end is an error, even when characters were read: "yes"
        // without a newline is not taken as an answer.
        if (*n == 0) return platform::make_error("EOF");
        if (c == '\n') break;
        line += c;
    }
    // Trimming also removes the carriage return of a line that ends in "\r\n".
    return trimSpace(line);
}

}  // namespace

// The streams are held by pointer and not owned; the defaults are function-local statics shared by
// all prompts.
Prompt::Prompt(std::string message, std::vector<std::string> choices, PromptOptions options)
    : message_(std::move(message)),
      choices_(std::move(choices)),
      options_(std::move(options)),
      reader_(&Stdin()),
      writer_(&Stdout()) {}

platform::Result<void> Prompt::resolve(const Destination& dest) {
    // An empty list means a free answer, so a choices prompt built with no choices acts like a
    // plain one.
    return choices_.empty() ? resolveSingle(dest) : resolveChoice(dest);
}

// Prints the question, reads one answer and leaves the output at the start of a new line, whether
// the read worked or not. An empty answer is a success here; the callers decide what it means.
platform::Result<std::string> Prompt::ask(const std::string& question) {
    writer_->Write(question + PromptColor(">") + " ");
    // The question has no line end, so it is flushed, or it could stay in a buffer while the read
    // waits.
    writer_->Flush();
    const int fd = reader_->Fd();
    // A reader with a negative descriptor counts as no console.
    const bool console = fd >= 0 && platform::terminal::IsTerminal(fd);
    platform::Result<std::string> answer = std::string();
    if (options_.HideInput) {
        // ReadPassword needs a real terminal; piped input is read as a plain line.
        answer = console ? platform::terminal::ReadPassword(fd) : readLine(*reader_);
        // The user's Enter is not shown while input is hidden, so the line is ended here. The
        // answer itself is not written out.
        writer_->Write("\n");
    } else {
        answer = readLine(*reader_);
        // Without a console nothing echoes the input, so the answer is written after the question,
        // as it would look on a screen. After a failed read only the line end is written.
        if (!console) writer_->Write((answer.ok() ? *answer : std::string()) + "\n");
    }
    writer_->Flush();
    if (!answer.ok()) {
        return platform::make_error(i18n::T("Could not read from input: ") + answer.error()->message());
    }
    return answer;
}

// Asks for a free answer and stores it in the destination, looping on bad input.
platform::Result<void> Prompt::resolveSingle(const Destination& dest) {
    if (auto refused = refusal(dest); !refused.empty()) {
        return platform::make_error(Format("%s (%v)", message_, refused));
    }

    std::string question;
    if (options_.HideDefault) {
        question = message_;
    } else if (dest.kind == Kind::Bool) {
        const bool current = *static_cast<const bool*>(dest.target);
        // The capital letter marks what Enter keeps: [Y/n] for a current true, [y/N] for false. A
        // required answer has no such default, so neither letter is capital.
        question = message_ + (options_.Required ? " [y/n]" : current ? " [Y/n]" : " [y/N]");
    } else if (options_.Required) {
        question = message_;
    } else {
        // With the message "Port" and a current value of 8080 the user sees "Port (8080)> ", the
        // last part being added by ask.
        question = Format("%s (%v)", message_, currentText(dest.kind, dest.target));
    }

    for (;;) {
        auto answer = ask(question);
        // A failed read ends the prompt even when looping is on; at the end of input another round
        // would fail the same way, without end.
        if (!answer.ok()) return answer.error();
        ErrorPtr bad;
        if (answer->empty()) {
            // If no answer is required, `bad` stays empty and the prompt succeeds with the current
            // value kept.
            if (options_.Required) bad = ErrInputEmpty;
        } else {
            // ValidateFunc sees the text before it is parsed and is not called for an empty
            // answer. Parsing stores the value, so it must wait until the check has passed.
            if (options_.ValidateFunc) bad = options_.ValidateFunc(*answer);
            if (!bad) {
                bad = dest.kind == Kind::Any ? parseIntoAny(*static_cast<std::any*>(dest.target), *answer)
                                             : parseInto(dest.kind, dest.target, *answer);
            }
        }
        if (!bad) return {};
        // The caller gets the plain error here, not the translated retry text.
        if (options_.NoLoop) return bad;
        writer_->Write(FailureColor(retryMessage(bad)) + "\n");
    }
}

platform::Result<void> Prompt::resolveChoice(const Destination& dest) {
    // The answer stored is the text of the choice, not its number, so only a string can take it.
    if (!dest.pointer || dest.kind != Kind::String) {
        return platform::make_error(Format("%s (unsupported destination type: %s)", message_, dest.typeName));
    }
    if (!dest.target) return platform::make_error(Format("%s (%v)", message_, "invalid destination: nil"));
    auto& target = *static_cast<std::string*>(dest.target);

    std::string question = message_;
    // Zero means that the current value is not among the choices, as the list is numbered from 1.
    int current = 0;
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        question += Format("\n%d. %s", i + 1, choices_[i]);
        // The loop goes on after a match, so with equal choices the last one counts: for "a", "b",
        // "a" and a current "a" the default shown is 3.
        if (choices_[i] == target) current = static_cast<int>(i + 1);
    }
    question += i18n::T("\nEnter a number");
    // A required prompt shows no default, since Enter would be refused. Otherwise " ()" tells that
    // the current value matches no choice.
    if (!options_.HideDefault && !options_.Required) {
        question += current > 0 ? Format(" (%d)", current) : std::string(" ()");
    }

    // Signed, so that it compares with the parsed number without turning a negative one into a
    // huge unsigned value.
    const auto count = static_cast<std::int64_t>(choices_.size());
    for (;;) {
        auto answer = ask(question);
        if (!answer.ok()) return answer.error();
        ErrorPtr bad;
        if (answer->empty()) {
            if (options_.Required) bad = ErrInputEmpty;
            else return {};
        } else {
            const auto n = parseSigned(*answer);
            // A number beyond 32 bits counts as no number, while 0 or 4 with three choices is out
            // of range. The retry text below is the same for both; the difference shows only in
            // the error NoLoop returns.
            if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max()) {
                bad = ErrInputNotNumber;
            } else if (*n < 1 || *n > count) {
                bad = ErrInputOutOfRange;
            } else {
                // The number has been checked to lie between 1 and the count, so taking one off
                // gives a valid index: answer 1 picks choices_[0].
                target = choices_[static_cast<std::size_t>(*n - 1)];
                return {};
            }
        }
        if (options_.NoLoop) return bad;
        writer_->Write(FailureColor(i18n::T("Please enter a number between 1 to {{.Count}}.",
                                            {{"Count", std::to_string(choices_.size())}})) +
                       "\n");
    }
}

// The empty list of choices is what makes resolve ask for a free answer. Missing options mean a
// default-constructed PromptOptions.
std::shared_ptr<Prompt> NewPrompt(std::string message, const std::optional<PromptOptions>& options) {
    return std::make_shared<Prompt>(std::move(message), std::vector<std::string>{}, options.value_or(PromptOptions{}));
}

std::shared_ptr<Prompt> NewChoicesPrompt(std::string message, std::vector<std::string> choices,
                                         const std::optional<PromptOptions>& options) {
    return std::make_shared<Prompt>(std::move(message), std::move(choices), options.value_or(PromptOptions{}));
}

}  // namespace kit::terminal
