// The jmespath-eval driver as a child process: results on standard output,
// error kinds on standard error with exit code 1, and its own document
// reader, which must read every JSON text the general parser reads and
// refuse what is not JSON.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"

using nlohmann::json;
using test_support::ChildOptions;
using test_support::ChildResult;
using test_support::run_child;

namespace {

const std::string kDriver = std::string(VANDREL_BINARY_DIR) + "/platform/jmespath-eval";

// The expression travels as an argument and the document as standard input, so a document of a
// million bytes meets no limit on argument length.
ChildResult eval(const std::vector<std::string>& args, const std::string& document) {
    ChildOptions options;
    options.stdin_text = document;
    return run_child(kDriver, args, options);
}

}  // namespace

TEST(JmespathDriver, PrintsTheResultAsCompactJson) {
    // The filter drops n = 1 and keeps n = 2. The expected text has n before name although the
    // expression writes name first, so the keys of a result come out sorted.
    ChildResult r = eval({"items[?n > `1`].{name: name, n: n}"},
                         R"({"items": [{"n": 1, "name": "a"}, {"n": 2, "name": "b"}]})");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "[{\"n\":2,\"name\":\"b\"}]\n");
    EXPECT_EQ(r.err, "");
}

TEST(JmespathDriver, ReportsErrorKindsWithExitCodeOne) {
    struct Case {
        std::vector<std::string> args;
        std::string document;
        std::string prefix;  // start of standard error
    };
    // The first rows fail in the expression or its evaluation, the last three in the document. The
    // row of a million '[' checks that the document reader refuses extreme nesting with an
    // ordinary error and does not overrun its stack.
    const Case cases[] = {
        {{"foo["}, "{}", "syntax: "},
        {{"nope(@)"}, "{}", "unknown-function: "},
        {{"abs(@, @)"}, "{}", "invalid-arity: "},
        {{"abs(@)"}, "\"x\"", "invalid-type: "},
        {{"[::0]"}, "[]", "invalid-value: "},
        {{"@"}, "{\"a\": }", "invalid-document: "},
        {{"@"}, "", "invalid-document: "},
        {{"@"}, std::string(1000000, '['), "invalid-document: "},
    };
    for (const Case& c : cases) {
        ChildResult r = eval(c.args, c.document);
        EXPECT_EQ(r.exit_code, 1) << c.args[0] << " " << r.err;
        // Compares the start alone, since message text follows the kind. substr cuts at the end of
        // a shorter string, so a short or empty err gives a mismatch, not an exception.
        EXPECT_EQ(r.err.substr(0, c.prefix.size()), c.prefix) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args[0];
    }
    // Calling without an expression has its own exit code, 2, apart from the 1 of a failed
    // evaluation.
    ChildResult usage = eval({}, "{}");
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_NE(usage.err.find("usage: jmespath-eval EXPRESSION"), std::string::npos);
}

TEST(JmespathDriver, ReadsWhatTheGeneralParserReads) {
    // The number rows sit on the edges: the smallest signed and largest unsigned 64-bit integers,
    // then one past the latter, which only a double can hold. One object repeats the key b, where
    // the general parser keeps the last value, 2.
    const char* documents[] = {
        R"({"s": "a\u00e9\ud83d\ude00\n\"\\\/\b\f\r\t", "t": "h\u00e9 \u2028 \ud7ff"})",
        "{\"raw\": \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}",
        R"([0, -0, 1, -1, 9223372036854775807, -9223372036854775808, 18446744073709551615])",
        R"([18446744073709551616, 1.5, -2.25e3, 1E-7, 0.1, 1e308, 5e-324])",
        R"(  {"b": 1, "a": {"c": [], "d": {}}, "b": 2}  )",
        "[true, false, null, \"\", [[]], {\"\": 0}]",
        "\"top\"",
        "42",
    };
    for (const char* document : documents) {
        ChildResult r = eval({"@"}, document);
        // Must stop here on failure, because parsing an empty r.out below would throw.
        ASSERT_EQ(r.exit_code, 0) << document << ": " << r.err;
        EXPECT_EQ(json::parse(r.out), json::parse(document)) << document;
    }
}

TEST(JmespathDriver, RefusesWhatIsNotJson) {
    // The byte rows are a stray 0xff, a cut-off sequence, an overlong form and a surrogate encoded
    // as UTF-8. 1e999 is well-formed but too large for a double.
    const std::string documents[] = {
        "[1,]", "{\"a\" 1}", "{a: 1}", "[01]", "[1.]", "[.5]", "[-]", "[1e]", "[+1]",
        "[1] [2]", "nul", "tru", "\"abc", "\"a\\x\"", "\"\\u12\"", "\"\\ud800\"",
        "\"\\udc00\\ud800\"", std::string("\"a\x01\""), "\"\xff\"", "\"\xc3\"",
        "\"\xe0\x80\xaf\"", "\"\xed\xa0\x80\"", "[1e999]", "{\"a\":1,}",
    };
    for (const std::string& document : documents) {
        ChildResult r = eval({"@"}, document);
        EXPECT_EQ(r.exit_code, 1) << document << " gave " << r.out;
        // rfind with position 0 can match at the start alone, so this is a prefix test.
        EXPECT_EQ(r.err.rfind("invalid-document: ", 0), 0u) << document << ": " << r.err;
    }
}

// A string that does not read is named by what stops it, escapes and
// UTF-8 alike.
TEST(JmespathDriver, NamesWhatStopsAString) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"a\\x\"", "invalid escape in a string"},
        {"\"\\u12\"", "invalid \\u escape"},
        {"\"\\u12G4\"", "invalid \\u escape"},
        {"\"\\ud800\"", "unpaired surrogate"},
        {"\"\\udc00\"", "unpaired surrogate"},
        {"\"\\ud800\\u0041\"", "unpaired surrogate"},
        {"\"\\ud800\\", "unpaired surrogate"},
        {"\"\\ud800\\u12\"", "invalid \\u escape"},
        {"\"\\", "unterminated string"},
        {"\"abc", "unterminated string"},
        {std::string("\"a\x01\""), "control character in a string"},
        {"\"\xff\"", "invalid UTF-8 in a string"},
        {"\"\xc3\"", "invalid UTF-8 in a string"},
        {"\"\xed\xa0\x80\"", "invalid UTF-8 in a string"},
        {"\"\xf4\x90\x80\x80\"", "invalid UTF-8 in a string"},
    };
    for (const auto& [document, error] : cases) {
        ChildResult r = eval({"@"}, document);
        EXPECT_EQ(r.exit_code, 1) << document;
        EXPECT_EQ(r.err, "invalid-document: " + error + "\n") << document;
    }
}
