// Behaviour of the engine beyond the shared compliance files: the cases that
// engines commonly get wrong, number and text handling of the functions,
// where each error kind is reported, and the depth limits that keep huge or
// deeply nested input from crashing the process.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/jmespath/jmespath.hpp"

namespace jp = platform::jmespath;
using nlohmann::json;

namespace {

// Both document and expected are parsed as JSON by check_table, so a string value needs its own
// quotes inside the C++ literal.
struct ResultCase {
    const char* expression;
    const char* document;
    const char* expected;  // JSON
};

// Folds both outcomes into one string, "error KIND: message" or the compact JSON, so that one
// comparison checks the kind and the text of an error together.
std::string run(const std::string& expression, const json& document) {
    auto result = jp::search(expression, document);
    if (!result) {
        const jp::Error* e = jp::as_error(result.error());
        return std::string("error ") + (e ? std::string(jp::kind_name(e->kind())) : "?") + ": " +
               result.error()->message();
    }
    return result->dump();
}

// Runs a table; numbers compare by value (2 == 2.0).
void check_table(const std::vector<ResultCase>& cases) {
    for (const ResultCase& c : cases) {
        const json document = json::parse(c.document);
        auto result = jp::search(c.expression, document);
        if (!result) {
            // Records the failure and goes on to the next row. Falling through would dereference a
            // result that holds an error.
            ADD_FAILURE() << c.expression << ": " << result.error()->message();
            continue;
        }
        EXPECT_EQ(*result, json::parse(c.expected)) << c.expression << " on " << c.document;
    }
}

std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    // Callers ask for up to a million copies, so the whole size is reserved once instead of
    // growing step by step.
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// The parts are views, so the strings they come from must outlive the call. Temporaries such as
// repeat(...) in the argument list do, as they last until the end of the full expression.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) out.append(part);
    return out;
}

// A depth of 1 gives [] and 3 gives [[[]]], so depth counts containers. The nlohmann parser keeps
// its own stack instead of recursing, which lets a depth of a million be built here.
json nested_arrays(std::size_t depth) {
    return json::parse(repeat("[", depth) + repeat("]", depth));
}

// EXPECT_NE does not return, so a null still needs a fallback. Syntax is harmless as that value,
// even where a row expects Syntax, because the test has already been marked as failed.
jp::ErrorKind kind_of(const platform::ErrorPtr& error) {
    const jp::Error* e = jp::as_error(error);
    EXPECT_NE(e, nullptr);
    return e ? e->kind() : jp::ErrorKind::Syntax;
}

}  // namespace

TEST(JmespathEngine, CommonlyMishandledCases) {
    // In the first slice the bounds clamp to 0 and 3, element 0 is taken, and adding the huge step
    // must end the walk without integer overflow. The most negative step starts at the last
    // element and gives [3]. Bounds too big for 64 bits act as very large ones: as a start of
    // three elements, the positive one leaves nothing. [5:1:-2] visits 5 and 3 and stops before 1.
    // A slice of a string is null.
    check_table({
        // The average of nothing is null, never NaN.
        {"avg(@)", "[]", "null"},
        {"avg(@)", "[1, 2]", "1.5"},
        // In a raw string only \' is an escape; other backslashes stay.
        {R"('\\')", "null", R"("\\\\")"},
        {R"('a\'b')", "null", R"("a'b")"},
        {R"('\n')", "null", R"("\\n")"},
        // Slices: out-of-range and extreme bounds and steps.
        {"[-9223372036854775808:9223372036854775807:9223372036854775807]", "[1, 2, 3]", "[1]"},
        {"[::-9223372036854775808]", "[1, 2, 3]", "[3]"},
        {"[99999999999999999999:]", "[1, 2, 3]", "[]"},
        {"[-99999999999999999999:1]", "[1, 2, 3]", "[1]"},
        {"[5:1:-2]", "[0, 1, 2, 3, 4, 5, 6]", "[5, 3]"},
        {"[1:5]", "\"abcdef\"", "null"},
    });
}

TEST(JmespathEngine, ComparisonsAndTruthiness) {
    // Comparing -1 with the largest unsigned value fails if either is converted to the other's
    // type. 9007199254740993 is 2^53 + 1, which rounds to 2^53 as a double, so integers must be
    // compared as integers. The [?@] row fixes what counts as false: empty strings, arrays and
    // objects, false and null; the number 0 counts as true. The last two rows show that building
    // an object or array from null gives null, not a container holding null.
    check_table({
        {"`1` == `1.0`", "null", "true"},
        {"`18446744073709551615` > `-1`", "null", "true"},
        {"`-1` < `18446744073709551615`", "null", "true"},
        {"`9007199254740993` == `9007199254740992`", "null", "false"},
        {"`{\"a\": [1, 2.0]}` == `{\"a\": [1.0, 2]}`", "null", "true"},
        {"[a, b] == `[1, 2]`", R"({"a": 1, "b": 2})", "true"},
        // Ordering is for numbers only.
        {"'a' < 'b'", "null", "null"},
        {"`true` > `false`", "null", "null"},
        {"[?@]", R"([0, "", "x", [], [0], {}, {"a": 1}, false, true, null])",
         R"([0, "x", [0], {"a": 1}, true])"},
        {"!`[]`", "null", "true"},
        {"a || b", R"({"a": "", "b": "y"})", "\"y\""},
        {"a && b", R"({"a": {}, "b": "y"})", "{}"},
        {"{x: a}", "null", "null"},
        {"[a]", "null", "null"},
    });
}

TEST(JmespathEngine, FiltersPrecedenceAndWhereProjectionsStop) {
    const char* people = R"({"people": [
        {"name": "a", "age": 30, "tags": ["x"], "pet": {"kind": "cat"}},
        {"name": "b", "age": 20, "tags": [], "pet": null},
        {"name": "c", "age": 40, "tags": ["x", "y"], "pet": {"kind": "dog"}}]})";
    // A step after a projection applies to each element, and a pipe ends the projection. So
    // .tags[0] gives the first tag of each person kept, while | [0].name picks one person from the
    // finished list. Projections drop nulls: the kinds are cat and dog, since b has no pet, and
    // [1] is dog. In a || b && c the answer would be "C", not "A", if || bound tighter.
    check_table({
        {"people[?age > `25`].name", people, R"(["a", "c"])"},
        {"people[?name == 'b'].age", people, "[20]"},
        {"people[?tags].name", people, R"(["a", "c"])"},
        {"people[?!tags].name", people, R"(["b"])"},
        {"people[?tags == `[\"x\"]`].name", people, R"(["a"])"},
        {"people[?age > `25` && pet.kind == 'dog'].name", people, R"(["c"])"},
        {"people[?age < `25` || pet.kind == 'dog'].name", people, R"(["b", "c"])"},
        {"people[?pet].pet.kind", people, R"(["cat", "dog"])"},
        {"people[?tags[?@ == 'y']].name", people, R"(["c"])"},
        {"people[?age > `25`].tags[0]", people, R"(["x", "x"])"},
        {"people[?age > `25`] | [0].name", people, R"("a")"},
        {"people[*].tags[]", people, R"(["x", "x", "y"])"},
        {"people[].tags[] | length(@)", people, "3"},
        {"people[*].pet.kind | [1]", people, R"("dog")"},
        {"[?a]", R"({"a": 1})", "null"},
        // && binds tighter than ||, ! tighter than ==, comparisons tighter than both.
        {"a || b && c", R"({"a": "A", "b": false, "c": "C"})", R"("A")"},
        {"!a == b", R"({"a": false, "b": true})", "true"},
        {"a == b || c", R"({"a": 1, "b": 2, "c": "C"})", R"("C")"},
        {"a || b | length(@)", R"({"a": "", "b": "xyz"})", "3"},
        {"&a", "{}", "null"},
    });
}

TEST(JmespathEngine, FunctionsOnNumbersAndTexts) {
    // Integer results that leave the 64-bit range become doubles, as in sum and abs. For avg,
    // 1e308 + 1e308 already exceeds the largest double, so a plain running sum would be infinite
    // although the average fits. length counts code points: the sample has 7 but takes 11 bytes in
    // UTF-8, and reverse must keep such sequences whole. to_number accepts just the JSON number
    // form, so '+1', '.5' and '01' give null, as does '1e400', which overflows. map keeps the null
    // that a projection would drop.
    check_table({
        {"to_string(`5.0`)", "null", "\"5\""},
        {"to_string(`1e21`)", "null", "\"1e+21\""},
        {"to_string(`0.0000001`)", "null", "\"1e-7\""},
        {"to_string(`0.5`)", "null", "\"0.5\""},
        {"to_string(`-0.0`)", "null", "\"-0\""},
        {"to_string(@)", R"({"b": 1, "a": [true, null, "q\"\n"]})",
         R"("{\"a\":[true,null,\"q\\\"\\n\"],\"b\":1}")"},
        {"to_number(@)", R"("-0")", "0"},
        {"to_number(@)", R"("9223372036854775808")", "9223372036854775808.0"},
        {"[to_number('+1'), to_number(' 1'), to_number('1.'), to_number('.5'), "
         "to_number('0x10'), to_number('1e400'), to_number('01')]",
         "{}", "[null, null, null, null, null, null, null]"},
        {"sum(@)", "[9223372036854775807, 1]", "9223372036854775808.0"},
        {"sum(@)", "[1, 2.5]", "3.5"},
        {"avg(@)", "[1e308, 1e308, -1e308]", "3.333333333333333e307"},
        {"abs(`-9223372036854775808`)", "null", "9223372036854775808.0"},
        {"[ceil(`-1.5`), floor(`-1.5`), ceil(`3`)]", "{}", "[-1, -2, 3]"},
        {"length(@)", "\"h\u00e9llo \U0001F600\"", "7"},
        {"reverse(@)", "\"a\u00f1b\U0001F600\"", "\"\U0001F600b\u00f1a\""},
        {"contains('abc', `1`)", "null", "false"},
        {"contains(@, `2.0`)", "[1, 2]", "true"},
        {"[starts_with('', ''), ends_with('ab', 'abc')]", "{}", "[true, false]"},
        {"join('-', @)", "[]", "\"\""},
        {"max(@)", R"(["b", "a", "c"])", "\"c\""},
        {"[min(`[]`), max_by(`[]`, &a)]", "{}", "[null, null]"},
        {"merge(`{\"a\": 1, \"b\": 2}`, `{\"b\": 3}`, `{}`)", "null", R"({"a": 1, "b": 3})"},
        {"not_null(a, b, `null`)", "{}", "null"},
        {"map(&a, @)", R"([{"a": 1}, {}, {"a": [2]}])", "[1, null, [2]]"},
        {"keys(@)", R"({"b": 1, "a": 2})", R"(["a", "b"])"},
        {"type(@)", "[]", "\"array\""},
        {"to_array(@)", "1", "[1]"},
        // sort_by keeps the order of equal keys.
        {"sort_by(@, &k)[*].id", R"([{"k": 2, "id": 1}, {"k": 1, "id": 2}, {"k": 2, "id": 3},
                                      {"k": 1, "id": 4}])",
         "[2, 4, 1, 3]"},
        {"sort(@)", "[3, 1.5, -2]", "[-2, 1.5, 3]"},
        // Integers beyond 2^53 still order exactly.
        {"sort_by(@, &k)[*].id", R"([{"k": 9007199254740993, "id": 1}, {"k": 9007199254740992, "id": 2},
                                      {"k": 1.5, "id": 3}])",
         "[3, 2, 1]"},
    });
}

TEST(JmespathEngine, ErrorKindsAndWhereTheyArise) {
    struct Case {
        const char* expression;
        const char* document;
        // True if compile must already refuse the expression; false if it must compile and then
        // fail in search.
        bool at_compile;
        jp::ErrorKind kind;
    };
    // Names and argument counts are checked while compiling: "f(" reports the unknown name, not
    // the missing parenthesis. Argument types and the slice step wait for search, even where the
    // expression alone shows the problem, as in [::0] and length(&a). The sum row reaches 2e308,
    // more than a double can hold, and must be an error rather than infinity. In the max_by row
    // the second element has no a, so its key is null, which is not a valid key type.
    const Case cases[] = {
        {"foo[", "{}", true, jp::ErrorKind::Syntax},
        {"a = b", "{}", true, jp::ErrorKind::Syntax},
        {"`{bad json}`", "{}", true, jp::ErrorKind::Syntax},
        {"\"abc", "{}", true, jp::ErrorKind::Syntax},
        {"abs(@", "{}", true, jp::ErrorKind::Syntax},
        {"f(", "{}", true, jp::ErrorKind::UnknownFunction},
        {"nope(@)", "{}", true, jp::ErrorKind::UnknownFunction},
        {"abs(@, @)", "{}", true, jp::ErrorKind::InvalidArity},
        {"merge()", "{}", true, jp::ErrorKind::InvalidArity},
        {"[::0]", "[]", false, jp::ErrorKind::InvalidValue},
        {"sum(@)", "[1e308, 1e308]", false, jp::ErrorKind::InvalidValue},
        {"abs(@)", "\"x\"", false, jp::ErrorKind::InvalidType},
        {"sort(@)", "[1, \"a\"]", false, jp::ErrorKind::InvalidType},
        {"sort_by(@, &a)", R"([{"a": 1}, {"a": "x"}])", false, jp::ErrorKind::InvalidType},
        {"max_by(@, &a)", R"([{"a": 1}, {}])", false, jp::ErrorKind::InvalidType},
        {"length(&a)", "{}", false, jp::ErrorKind::InvalidType},
        {"map(a, @)", "[]", false, jp::ErrorKind::InvalidType},
        {"join(',', @)", "[1]", false, jp::ErrorKind::InvalidType},
    };
    for (const Case& c : cases) {
        auto compiled = jp::Expression::compile(c.expression);
        // There is no expression to search with in these rows, so the loop moves on once the kind
        // is checked.
        if (c.at_compile) {
            ASSERT_FALSE(compiled) << c.expression;
            EXPECT_EQ(kind_of(compiled.error()), c.kind) << c.expression;
            continue;
        }
        // The message after << is evaluated only if the assertion fails, so error() is not called
        // on a successful compile.
        ASSERT_TRUE(compiled) << c.expression << ": " << compiled.error()->message();
        auto result = compiled->search(json::parse(c.document));
        ASSERT_FALSE(result) << c.expression;
        EXPECT_EQ(kind_of(result.error()), c.kind) << c.expression;
    }
}

TEST(JmespathEngine, ErrorTextsNameThePlaceAndTheProblem) {
    // The text has five characters, at 0 to 4, so position 5 is one past the end, where the
    // closing bracket was expected.
    auto compiled = jp::Expression::compile("foo[0");
    ASSERT_FALSE(compiled);
    EXPECT_EQ(compiled.error()->message(),
              "syntax error at position 5: expected ']' but found the end of the expression");
    EXPECT_EQ(jp::as_error(compiled.error())->position(), 5u);

    // A null document will do, because this error arises before any document is read. Compile
    // errors give a position, here 0 for the start of the name; the search errors below give none.
    EXPECT_EQ(run("nope(@)", json()), "error unknown-function: unknown function at position 0: nope()");
    EXPECT_EQ(run("abs(@, @)", json()),
              "error invalid-arity: invalid arity at position 0: abs() takes 1 argument, not 2");
    // The "x" converts directly to a JSON string; it is not parsed as JSON text.
    EXPECT_EQ(run("abs(@)", "x"),
              "error invalid-type: invalid type: argument 1 of abs() must be number, not a string");
    EXPECT_EQ(run("[::0]", json::array()), "error invalid-value: invalid value: a slice step cannot be 0");
    EXPECT_EQ(run("sort_by(@, &a)", json::parse(R"([{"a": 1}, {"a": "x"}])")),
              "error invalid-type: invalid type: the expression of sort_by() must give only "
              "numbers or only strings, not both");
    // One element is enough for the error: the type of a key is checked even when there is nothing
    // to compare it with.
    EXPECT_EQ(run("min_by(@, &a)", json::parse(R"([{"a": true}])")),
              "error invalid-type: invalid type: the expression of min_by() must give only "
              "numbers or only strings, not a boolean");

    // A kind added to the enum must be added to this list by hand, or its name goes unchecked.
    for (auto kind : {jp::ErrorKind::Syntax, jp::ErrorKind::InvalidArity, jp::ErrorKind::InvalidType,
                      jp::ErrorKind::InvalidValue, jp::ErrorKind::UnknownFunction}) {
        EXPECT_FALSE(jp::kind_name(kind).empty());
    }
    EXPECT_EQ(jp::kind_name(jp::ErrorKind::UnknownFunction), "unknown-function");
}

TEST(JmespathEngine, CompiledOnceAppliedToManyDocuments) {
    auto compiled = jp::Expression::compile("items[?n > `1`].name | sort(@)");
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->text(), "items[?n > `1`].name | sort(@)");
    // The filter keeps both items, giving b and a, and sort puts them in order.
    EXPECT_EQ(compiled->search(json::parse(R"({"items": [{"n": 2, "name": "b"}, {"n": 3, "name": "a"}]})"))
                  .value(),
              json::parse(R"(["a", "b"])"));
    // No items still give an empty array rather than null, which sort accepts.
    EXPECT_EQ(compiled->search(json::parse(R"({"items": []})")).value(), json::array());
    // The names 1 and "a" cannot be sorted together. The same compiled expression succeeded above,
    // so this failure comes from the document alone.
    EXPECT_FALSE(compiled->search(json::parse(R"({"items": [{"n": 2, "name": 1}, {"n": 3, "name": "a"}]})")));
    // The document is only read: a result does not share structure with it.
    json document = json::parse(R"({"items": [{"n": 5, "name": "x"}]})");
    // "@" returns the whole document, so any sharing would show up when the original changes
    // below.
    auto whole = jp::search("@", document);
    ASSERT_TRUE(whole);
    document["items"][0]["name"] = "changed";
    EXPECT_EQ((*whole)["items"][0]["name"], "x");
}

TEST(JmespathEngine, HugeOrDeeplyNestedExpressionsAreErrorsNotCrashes) {
    const std::size_t million = 1000000;
    // Some rows are well-formed, such as the run of ! before a, the long || chain and the balanced
    // literal, yet they must fail as Syntax too, because their depth alone is refused. The ||
    // chain shows that operators cost depth even without brackets.
    const std::string nested[] = {
        repeat("[", million),
        repeat("(", million),
        cat({repeat("!", million), "a"}),
        repeat("{a:", million),
        cat({repeat("[*]", million / 3), "x"}),  // junk after a deep projection
        cat({repeat("&", million), "a"}),
        cat({"a", repeat(" || a", 100000)}),
        cat({"abs(", repeat("abs(", million)}),
        cat({"`", repeat("[", million), repeat("]", million), "`"}),
        cat({"`", repeat("[", million), "`"}),
    };
    for (const std::string& expression : nested) {
        auto compiled = jp::Expression::compile(expression);
        // Prints the first 20 characters only, since an expression here can be millions long.
        ASSERT_FALSE(compiled) << expression.substr(0, 20);
        EXPECT_EQ(kind_of(compiled.error()), jp::ErrorKind::Syntax) << expression.substr(0, 20);
    }
    // Long but flat paths are fine: they cost no depth.
    EXPECT_EQ(run(cat({"a", repeat(".a", 200000)}), json::object()), "null");
    // Index 0 of the empty array is null, and each further index on null stays null, so the chain
    // runs to its end without an error.
    EXPECT_EQ(run(cat({"@", repeat("[0]", 200000)}), json::array()), "null");
    EXPECT_EQ(run(cat({"a", repeat(" | a", 200000)}), json::object()), "null");
    // Nesting just inside the limit still works.
    const std::size_t inner = jp::kMaxExpressionDepth / 4;
    // A quarter of the limit leaves a margin, so the test does not depend on exactly how much
    // depth one pair of parentheses costs.
    EXPECT_EQ(run(cat({repeat("(", inner), "`1`", repeat(")", inner)}), json()), "1");
}

TEST(JmespathEngine, DeeplyNestedDocumentsAreErrorsNotCrashes) {
    const json deep = nested_arrays(1000000);
    // Each of these has to copy, print or compare the full depth of the document, so each must
    // meet the limit. The kind is InvalidValue here, while a literal nested too deeply inside an
    // expression is Syntax.
    for (const char* expression : {"@", "to_string(@)", "@ == @", "contains([@], @)",
                                   "[@]", "{a: @}", "merge({a: @})"}) {
        auto result = jp::search(expression, deep);
        ASSERT_FALSE(result) << expression;
        EXPECT_EQ(kind_of(result.error()), jp::ErrorKind::InvalidValue) << expression;
    }
    // What does not copy or compare the deep part still works.
    EXPECT_EQ(run("length(@)", deep), "1");
    // Three steps down there is still an array nearly a million deep, but type looks at its
    // outermost level alone. The result is a short string, so run can print it.
    EXPECT_EQ(run("type(@[0][0][0])", deep), "\"array\"");

    // The limit counts nested containers: exactly the limit passes.
    EXPECT_TRUE(jp::search("@", nested_arrays(jp::kMaxDocumentDepth)));
    // Printing has to allow the same depth as copying, so the limit itself passes here too.
    EXPECT_TRUE(jp::search("to_string(@)", nested_arrays(jp::kMaxDocumentDepth)));
    EXPECT_FALSE(jp::search("@", nested_arrays(jp::kMaxDocumentDepth + 1)));
    // The document alone is within the limit, but [@] wraps it in one more array, so the limit
    // applies to the result as well as to the input.
    EXPECT_FALSE(jp::search("[@]", nested_arrays(jp::kMaxDocumentDepth)));
}
