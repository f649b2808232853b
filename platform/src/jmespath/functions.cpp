/*
 * Holds the built-in functions of the expression language, with their lookup and argument checks.
 * find_function searches a sorted table by name, check_arity tests the number of arguments, and
 * call checks each argument's type before running the function. The functions lean on those
 * checks: they index their arguments and read strings or objects without testing again. Those that
 * take an expression reference call back into evaluate for each array element. Errors unwind as a
 * thrown Failure.
 */
#include "jmespath/functions.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <string>

#include "jmespath/evaluator.hpp"
#include "jmespath/failure.hpp"

namespace platform::jmespath::detail {

namespace {

// Lists the accepted types in table order, whatever order the bits were combined in: kArray |
// kString reads "string or array".
std::string describe_types(std::uint16_t bits) {
    static const std::pair<std::uint16_t, const char*> names[] = {
        {kNumber, "number"},           {kString, "string"},
        {kBoolean, "boolean"},         {kArray, "array"},
        {kObject, "object"},           {kNull, "null"},
        {kExpref, "expression"},       {kArrayOfNumbers, "array of numbers"},
        {kArrayOfStrings, "array of strings"},
    };
    // Must come before the loop, which would otherwise spell out the single types.
    if ((bits & kAny) == kAny) return "any value";
    std::string out;
    for (const auto& [bit, name] : names) {
        if (!(bits & bit)) continue;
        if (!out.empty()) out += " or ";
        out += name;
    }
    return out;
}

// index counts from 0 but the text counts from 1, so index 1 of join reads "argument 2 of join()
// must be ...".
[[noreturn]] void wrong_type(std::string_view function, std::size_t index, const std::string& wanted,
                             const std::string& got) {
    fail(ErrorKind::InvalidType, "argument " + std::to_string(index + 1) + " of " +
                                     std::string(function) + "() must be " + wanted + ", not " +
                                     got);
}

// An empty array passes either test, which is why functions over typed arrays must handle having
// no elements.
bool all_of_type(const Value& array, bool (Value::*test)() const) {
    bool ok = true;
    array.for_each([&](const Value& item) { ok = ok && (item.*test)(); });
    return ok;
}

// Returns quietly when the argument fits one of the types in bits and throws otherwise. Element
// types are looked at only when a plain array is not already accepted.
void check_type(const Function& function, std::size_t index, const Arg& arg, std::uint16_t bits) {
    if (arg.expref) {
        if (!(bits & kExpref)) wrong_type(function.name, index, describe_types(bits), "an expression");
        return;
    }
    const Value& v = arg.value;
    std::uint16_t have = 0;
    switch (v.type()) {
        case Json::value_t::null: have = kNull; break;
        case Json::value_t::boolean: have = kBoolean; break;
        case Json::value_t::string: have = kString; break;
        case Json::value_t::array: have = kArray; break;
        case Json::value_t::object: have = kObject; break;
        // Signed, unsigned and floating numbers are separate types in the JSON library; here they
        // count as one.
        default: have = kNumber; break;
    }
    if (bits & have) return;
    if (have == kArray) {
        // Each scan needs the whole array to be of one kind. For max, [1, 2] and ["a", "b"] pass,
        // while [1, "a"] fails both scans and is reported as mixed.
        if ((bits & kArrayOfNumbers) && all_of_type(v, &Value::is_number)) return;
        if ((bits & kArrayOfStrings) && all_of_type(v, &Value::is_string)) return;
        if (bits & (kArrayOfNumbers | kArrayOfStrings)) {
            wrong_type(function.name, index, describe_types(bits), "an array of mixed types");
        }
    }
    wrong_type(function.name, index, describe_types(bits), std::string("a ") + type_name(v));
}

Value number(double d) { return Value::own(Json(d)); }
Value integer(std::int64_t i) { return Value::own(Json(i)); }
Value text(std::string s) { return Value::own(Json(std::move(s))); }

// get_ref throws the JSON library's own type error for anything but a string, so callers rely on
// the type having been checked.
const std::string& str(const Value& v) { return v.json().get_ref<const std::string&>(); }

// Code points of a UTF-8 text (continuation bytes not counted).
std::size_t code_points(const std::string& s) {
    std::size_t n = 0;
    // The comparison adds 0 or 1. "é" is the bytes C3 A9, of which only C3 counts, so its length
    // is 1.
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

Value eval_ref(const Arg& ref, const Value& item) { return evaluate(*ref.expref, item); }

// ---- the functions, in alphabetical order ----

Value fn_abs(std::span<Arg> a) {
    const Json& n = a[0].value.json();
    // Comes first because is_number_integer is also true for unsigned numbers, and those above the
    // signed range would turn negative when read as int64.
    if (n.is_number_unsigned()) return a[0].value;
    if (n.is_number_integer()) {
        auto i = n.get<std::int64_t>();
        // The smallest int64 has no positive counterpart in 64 bits, so negating it as an integer
        // would overflow; the result is given as a double.
        if (i == std::numeric_limits<std::int64_t>::min()) return number(-double(i));
        return integer(i < 0 ? -i : i);
    }
    return number(std::fabs(n.get<double>()));
}

Value fn_avg(std::span<Arg> a) {
    const Value& array = a[0].value;
    if (array.size() == 0) return Value();  // never NaN
    const double count = double(array.size());
    double sum = 0;
    array.for_each([&](const Value& item) { sum += number_of(item.json()); });
    if (std::isfinite(sum)) return number(sum / count);
    // The sum left the range of doubles; the mean itself cannot.
    double mean = 0;
    // Dividing before adding keeps the total in range: for 1e308 twice the sum overflows, but
    // 5e307 + 5e307 gives 1e308.
    array.for_each([&](const Value& item) { mean += number_of(item.json()) / count; });
    return number(mean);
}

Value fn_ceil(std::span<Arg> a) {
    const Json& n = a[0].value.json();
    // Integers come back untouched; a trip through double would round large ones.
    if (n.is_number_integer()) return a[0].value;
    return number(std::ceil(n.get<double>()));
}

// On a string this looks for a substring, on an array for an equal element. A search value that is
// no string is simply not found in a string, rather than being an error.
Value fn_contains(std::span<Arg> a) {
    const Value& subject = a[0].value;
    const Value& search = a[1].value;
    if (subject.is_string()) {
        if (!search.is_string()) return Value::boolean(false);
        return Value::boolean(str(subject).find(str(search)) != std::string::npos);
    }
    bool found = false;
    subject.for_each([&](const Value& item) { found = found || equal(item, search); });
    return Value::boolean(found);
}

Value fn_ends_with(std::span<Arg> a) {
    const std::string& s = str(a[0].value);
    const std::string& suffix = str(a[1].value);
    // The size test must come first: with a longer suffix the unsigned subtraction would wrap and
    // compare would throw out_of_range.
    return Value::boolean(s.size() >= suffix.size() &&
                          s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0);
}

Value fn_floor(std::span<Arg> a) {
    const Json& n = a[0].value.json();
    // As in ceil, integers skip the conversion. Fractions round toward minus infinity, so -1.5
    // gives -2.0.
    if (n.is_number_integer()) return a[0].value;
    return number(std::floor(n.get<double>()));
}

Value fn_join(std::span<Arg> a) {
    const std::string& glue = str(a[0].value);
    std::string out;
    // A flag rather than a test for empty output, since the first element may itself be empty: ","
    // with ["", "a"] must give ",a".
    bool first = true;
    a[1].value.for_each([&](const Value& item) {
        if (!first) out += glue;
        first = false;
        out += str(item);
    });
    return text(std::move(out));
}

Value fn_keys(std::span<Arg> a) {
    Json::array_t out;
    for (const auto& [key, item] : a[0].value.json().get_ref<const Json::object_t&>()) {
        out.emplace_back(key);
    }
    return Value::own(Json(std::move(out)));
}

// Strings are measured in code points rather than bytes; arrays and objects by their number of
// entries.
Value fn_length(std::span<Arg> a) {
    const Value& v = a[0].value;
    if (v.is_string()) return integer(std::int64_t(code_points(str(v))));
    return integer(std::int64_t(v.size()));
}

// The reference is the first argument and the array the second, the reverse of sort_by. Null
// results are kept, so the output is as long as the input.
Value fn_map(std::span<Arg> a) {
    std::vector<Value> out;
    out.reserve(a[1].value.size());
    a[1].value.for_each([&](const Value& item) { out.push_back(eval_ref(a[0], item)); });
    return Value::list(std::move(out));
}

// Shared by max and min: numbers or strings, all of one kind (checked).
Value extreme(const Value& array, bool want_max) {
    if (array.size() == 0) return Value();
    Value best = array.at(0);
    array.for_each([&](const Value& item) {
        // Strings compare byte by byte, which for UTF-8 is the order of code points and not that
        // of any language.
        int c = item.is_number()
                    ? compare_numbers(item.json(), best.json())
                    : str(item).compare(str(best));
        // The strict comparison keeps the earliest of equal items, and the first item meeting
        // itself changes nothing.
        if (want_max ? c > 0 : c < 0) best = item;
    });
    return best;
}

Value fn_max(std::span<Arg> a) { return extreme(a[0].value, true); }
Value fn_min(std::span<Arg> a) { return extreme(a[0].value, false); }

// The keys that max_by, min_by and sort_by order by: every key a number,
// or every key a string.
std::vector<Value> keys_by(std::string_view function, const Value& array, const Arg& ref) {
    std::vector<Value> keys;
    keys.reserve(array.size());
    // One key per item in array order, so key i belongs to item i; the callers depend on that to
    // get from a key back to its item.
    array.for_each([&](const Value& item) { keys.push_back(eval_ref(ref, item)); });
    if (keys.empty()) return keys;
    // The first key sets the kind that the rest must match. If it is neither number nor string,
    // the loop fails on it at once.
    const bool numbers = keys.front().is_number();
    for (const Value& key : keys) {
        const bool orderable = key.is_number() || key.is_string();
        if (orderable && key.is_number() == numbers) continue;
        // Keys 1 and "a" are reported as "both"; a key of another type is named, as in "a null".
        fail(ErrorKind::InvalidType,
             "the expression of " + std::string(function) +
                 "() must give only numbers or only strings, not " +
                 (orderable ? std::string("both") : std::string("a ") + type_name(key)));
    }
    return keys;
}

// Looks only at the type of x, so both keys must be of one kind, which keys_by or the argument
// check ensures.
int compare_keys(const Value& x, const Value& y) {
    return x.is_number() ? compare_numbers(x.json(), y.json()) : str(x).compare(str(y));
}

// Returns the item whose key wins, not the key. On equal keys the earliest item stays, and an
// empty array gives null.
Value extreme_by(std::string_view function, std::span<Arg> a, bool want_max) {
    const Value& array = a[0].value;
    std::vector<Value> keys = keys_by(function, array, a[1]);
    if (keys.empty()) return Value();
    std::size_t best = 0;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        int c = compare_keys(keys[i], keys[best]);
        if (want_max ? c > 0 : c < 0) best = i;
    }
    return array.at(best);
}

Value fn_max_by(std::span<Arg> a) { return extreme_by("max_by", a, true); }
Value fn_min_by(std::span<Arg> a) { return extreme_by("min_by", a, false); }

// Later arguments win, and nested objects are replaced rather than merged: {"a": 1, "b": 2} with
// {"b": 3} gives {"a": 1, "b": 3}. A single object is passed through without being rebuilt.
Value fn_merge(std::span<Arg> a) {
    if (a.size() == 1) return a[0].value;
    Json::object_t out;
    for (const Arg& arg : a) {
        for (const auto& [key, item] : arg.value.json().get_ref<const Json::object_t&>()) {
            out[key] = materialize(arg.value.child(item));
        }
    }
    return Value::own(Json(std::move(out)));
}

// The arguments were all evaluated before the call, so a failure in a later one surfaces even when
// the first is not null.
Value fn_not_null(std::span<Arg> a) {
    for (const Arg& arg : a) {
        if (!arg.value.is_null()) return arg.value;
    }
    return Value();
}

Value fn_reverse(std::span<Arg> a) {
    const Value& v = a[0].value;
    if (v.is_string()) {
        const std::string& s = str(v);
        std::string out;
        out.reserve(s.size());
        // Walk code points from the end, copying each one whole.
        std::size_t end = s.size();
        while (end > 0) {
            // Steps back over continuation bytes to the byte that starts the character. For "aé",
            // bytes 61 C3 A9, the first round moves from index 2 to 1 and copies C3 A9 together,
            // the second copies 61. The start > 0 test stops malformed text from running off the
            // front.
            std::size_t start = end - 1;
            while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
            out.append(s, start, end - start);
            end = start;
        }
        return text(std::move(out));
    }
    std::vector<Value> out;
    out.reserve(v.size());
    // Counts from size down to 1 and subtracts inside, because an unsigned i could not go below 0
    // to end the loop.
    for (std::size_t i = v.size(); i > 0; --i) out.push_back(v.at(i - 1));
    return Value::list(std::move(out));
}

Value fn_sort(std::span<Arg> a) {
    const Value& v = a[0].value;
    std::vector<Value> out;
    out.reserve(v.size());
    v.for_each([&](const Value& item) { out.push_back(item); });
    // compare_keys fits here because the argument check has ensured that the elements are all
    // numbers or all strings.
    std::stable_sort(out.begin(), out.end(),
                     [](const Value& x, const Value& y) { return compare_keys(x, y) < 0; });
    return Value::list(std::move(out));
}

// A number that a double holds exactly, so doubles order it correctly.
bool exact_as_double(const Json& n) {
    // Doubles hold whole numbers without gaps up to 2^53; 2^53 + 1 is the first that gets rounded.
    constexpr std::uint64_t kExact = std::uint64_t(1) << 53;
    if (n.is_number_float()) return true;
    // Must precede the signed read below, where a large unsigned number would turn negative and
    // seem small enough.
    if (n.is_number_unsigned()) return n.get<std::uint64_t>() <= kExact;
    const std::int64_t i = n.get<std::int64_t>();
    return i <= std::int64_t(kExact) && i >= -std::int64_t(kExact);
}

Value fn_sort_by(std::span<Arg> a) {
    const Value& array = a[0].value;
    // The expression runs once per item here, not once per comparison.
    std::vector<Value> keys = keys_by("sort_by", array, a[1]);
    // The sort moves indexes instead of items, so keys and array stay in place and still match by
    // position.
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // A single integer beyond 2^53 sends the whole list to the slower comparison: as doubles,
    // 9007199254740993 and 9007199254740992 would be equal and keep their input order.
    const bool plain_doubles =
        !keys.empty() && keys.front().is_number() &&
        std::all_of(keys.begin(), keys.end(), [](const Value& k) { return exact_as_double(k.json()); });
    if (plain_doubles) {
        // The common case, without the type dispatch of every comparison.
        std::vector<double> numbers(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) numbers[i] = number_of(keys[i].json());
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t x, std::size_t y) { return numbers[x] < numbers[y]; });
    } else {
        // Both branches sort stably, so items with equal keys stay in their original order.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            return compare_keys(keys[x], keys[y]) < 0;
        });
    }
    std::vector<Value> out;
    out.reserve(order.size());
    for (std::size_t i : order) out.push_back(array.at(i));
    return Value::list(std::move(out));
}

Value fn_starts_with(std::span<Arg> a) {
    const std::string& s = str(a[0].value);
    const std::string& prefix = str(a[1].value);
    // compare cuts the range to the length of s, so a prefix longer than the text compares unequal
    // without a size test.
    return Value::boolean(s.compare(0, prefix.size(), prefix) == 0);
}

Value fn_sum(std::span<Arg> a) {
    bool integral = true;
    std::int64_t isum = 0;
    double dsum = 0;
    a[0].value.for_each([&](const Value& item) {
        const Json& n = item.json();
        // Kept up for every element, even while the integer sum still holds, so it is complete if
        // that sum has to be given up midway.
        dsum += number_of(n);
        if (!integral) return;
        if (!n.is_number_integer() || n.is_number_unsigned()) {
            integral = false;
            return;
        }
        const std::int64_t x = n.get<std::int64_t>();
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
        constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
        // The limit is moved to the other side so that the test itself cannot overflow: with x =
        // 5, isum may be at most kMax - 5.
        if ((x > 0 && isum > kMax - x) || (x < 0 && isum < kMin - x)) {
            integral = false;  // beyond 64 bits: the double sum stands
            return;
        }
        isum += x;
    });
    // An empty array ends here and gives the integer 0.
    if (integral) return integer(isum);
    // Unlike avg, there is no way around an overflow here: 1e308 added to itself cannot be
    // represented, so it is an error.
    if (!std::isfinite(dsum)) fail(ErrorKind::InvalidValue, "the sum is beyond the range of numbers");
    return number(dsum);
}

Value fn_to_array(std::span<Arg> a) {
    if (a[0].value.is_array()) return a[0].value;
    // Anything else is wrapped in a list of one; null becomes [null], not an empty list.
    return Value::list({a[0].value});
}

// A text in the form of a JSON number, else null.
Value parse_number(const std::string& s) {
    // The form is checked by hand because strtod alone would also take leading spaces,
    // hexadecimal, "inf" and "nan".
    std::size_t i = 0, n = s.size();
    if (i < n && s[i] == '-') ++i;
    if (i >= n || !(s[i] >= '0' && s[i] <= '9')) return Value();
    // After a leading 0 no further digit is consumed, so "01" stops at index 1 and is refused by
    // the i != n test.
    if (s[i] == '0') {
        ++i;
    } else {
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    }
    bool integral = true;
    if (i < n && s[i] == '.') {
        integral = false;
        ++i;
        std::size_t digits = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        // A point needs at least one digit after it, so "1." gives null; the exponent below
        // follows the same rule.
        if (i == digits) return Value();
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        integral = false;
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t digits = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == digits) return Value();
    }
    if (i != n) return Value();
    if (integral) {
        // strtoll sets errno on failure but does not clear it on success, so an old value would
        // make a good result look out of range.
        errno = 0;
        char* end = nullptr;
        long long v = std::strtoll(s.c_str(), &end, 10);
        // Integers beyond 64 bits fall through and are read as a double, losing digits rather than
        // failing.
        if (errno == 0) return integer(v);
    }
    errno = 0;
    double d = std::strtod(s.c_str(), nullptr);
    // A text such as "1e999" overflows to infinity, which JSON cannot express, so it gives null.
    if (!std::isfinite(d)) return Value();
    return number(d);
}

// Numbers pass through unchanged and strings are parsed. Booleans, null, arrays and objects give
// null instead of an error.
Value fn_to_number(std::span<Arg> a) {
    const Value& v = a[0].value;
    if (v.is_number()) return v;
    if (v.is_string()) return parse_number(str(v));
    return Value();
}

Value fn_to_string(std::span<Arg> a) {
    const Value& v = a[0].value;
    // Returned as it is: writing it as JSON would add quotes and escapes.
    if (v.is_string()) return v;
    return text(to_json_text(v));
}

Value fn_type(std::span<Arg> a) { return text(type_name(a[0].value)); }

Value fn_values(std::span<Arg> a) {
    const Value& object = a[0].value;
    std::vector<Value> out;
    for (const auto& [key, item] : object.json().get_ref<const Json::object_t&>()) {
        out.push_back(object.child(item));
    }
    return Value::list(std::move(out));
}

// Entries must stay sorted by name in byte order, since find_function does a binary search and
// would miss a misplaced one. Each has its name, a type mask per parameter, whether the last
// parameter repeats, and the code to run. Bits joined in one mask are alternatives.
const Function kFunctions[] = {
    {"abs", {kNumber}, false, fn_abs},
    {"avg", {kArrayOfNumbers}, false, fn_avg},
    {"ceil", {kNumber}, false, fn_ceil},
    {"contains", {kArray | kString, kAny}, false, fn_contains},
    {"ends_with", {kString, kString}, false, fn_ends_with},
    {"floor", {kNumber}, false, fn_floor},
    {"join", {kString, kArrayOfStrings}, false, fn_join},
    {"keys", {kObject}, false, fn_keys},
    {"length", {kString | kArray | kObject}, false, fn_length},
    {"map", {kExpref, kArray}, false, fn_map},
    {"max", {kArrayOfNumbers | kArrayOfStrings}, false, fn_max},
    {"max_by", {kArray, kExpref}, false, fn_max_by},
    {"merge", {kObject}, true, fn_merge},
    {"min", {kArrayOfNumbers | kArrayOfStrings}, false, fn_min},
    {"min_by", {kArray, kExpref}, false, fn_min_by},
    {"not_null", {kAny}, true, fn_not_null},
    {"reverse", {kString | kArray}, false, fn_reverse},
    {"sort", {kArrayOfNumbers | kArrayOfStrings}, false, fn_sort},
    {"sort_by", {kArray, kExpref}, false, fn_sort_by},
    {"starts_with", {kString, kString}, false, fn_starts_with},
    {"sum", {kArrayOfNumbers}, false, fn_sum},
    {"to_array", {kAny}, false, fn_to_array},
    {"to_number", {kAny}, false, fn_to_number},
    {"to_string", {kAny}, false, fn_to_string},
    {"type", {kAny}, false, fn_type},
    {"values", {kObject}, false, fn_values},
};

}  // namespace

const Function* find_function(std::string_view name) {
    auto it = std::lower_bound(std::begin(kFunctions), std::end(kFunctions), name,
                               [](const Function& f, std::string_view n) { return f.name < n; });
    // lower_bound gives the first name not less than the one sought, which need not be equal:
    // "mat" lands on "max" and is turned down here.
    if (it == std::end(kFunctions) || it->name != name) return nullptr;
    return &*it;
}

// For a variadic function the listed parameters are the minimum: merge without arguments reports
// "merge() takes at least 1 argument, not 0".
void check_arity(const Function& function, std::size_t count, std::size_t position) {
    const std::size_t wanted = function.params.size();
    if (function.variadic ? count >= wanted : count == wanted) return;
    std::string expected = (function.variadic ? "at least " : "") + std::to_string(wanted) +
                           (wanted == 1 ? " argument" : " arguments");
    // Thrown directly rather than through fail, which would drop the position.
    throw Failure{ErrorKind::InvalidArity,
                  std::string(function.name) + "() takes " + expected + ", not " +
                      std::to_string(count),
                  position};
}

// Expects a count that check_arity accepts, because the functions index their arguments unguarded.
// The types are checked for the whole list before the function runs.
Value call(const Function& function, std::span<Arg> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Arguments past the listed parameters are held to the last one's types: the third object
        // given to merge is checked against entry 0. This needs at least one listed parameter, or
        // size() - 1 would wrap.
        std::uint16_t bits = function.params[std::min(i, function.params.size() - 1)];
        check_type(function, i, args[i], bits);
    }
    return function.run(args);
}

}  // namespace platform::jmespath::detail
