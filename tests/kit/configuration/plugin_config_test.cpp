// A plug-in's own settings store over a real file.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "kit/plugin/plugin_config.hpp"
#include "platform/json/nesting.hpp"
#include "support/temp_dir.hpp"

using kit::plugin::loadPluginConfigFromPath;
using kit::plugin::PluginConfigInvalidTypeError;
using nlohmann::json;

namespace {

// Gives just the permission bits, so files and folders compare against plain octal values. When
// stat fails it gives 0, which makes a comparison with 0600 or 0700 fail instead of stopping the
// test.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// Shared input for the read tests. Several keys serve more than one getter: "c" is a good boolean
// but a wrong type for an integer, and "a" is text that reads as 5. Changing a value here means
// checking the rows of all tests that call stored().
const char* kStored = R"({
  "a": "5", "b": 2.9, "c": true, "d": null,
  "hex": "0x1F", "under": "1_000", "bigText": "3000000000", "bigNumber": 3000000000,
  "minText": "-2147483648", "neg": -2.9, "oct": "017", "oct2": "0o17", "bin": "0b101", "negHex": "-0x1F",
  "badDigits": "12a", "doubleUnderscore": "1__0", "badOctal": "08", "exp": "1.5e3", "plus": "+2.5",
  "e21": 1e21, "half": 0.5, "three": 3, "tiny": 1e-7,
  "list": [1, "x", null], "nested": [[1]], "ints": [1, "2", 3.7], "floats": [1, "2.5"], "texts": ["a", 1],
  "obj": {"k": "v", "n": 1, "b": true, "z": null}, "objBad": {"k": [1]},
  "bigT": "T", "yes": "yes"
})";

// The error text for key, expected type and the found kind.
std::string type_error(const std::string& key, const std::string& expected, const std::string& found) {
    // The found kind is that of the whole stored value, not of the element that failed. A list
    // with one bad element is therefore reported as "list", and an object with one bad entry as
    // "object".
    return "plugin config: invalid type of value for key '" + key + "', expected type " + expected +
           ", but got " + found;
}

// The value is checked even when an error is expected, because a failed getter still returns
// something usable: zero, empty or the caller's default. Pass an empty error text to demand
// success.
template <class T>
void expect_value(const kit::plugin::PluginConfigValue<T>& got, const T& value, const std::string& error) {
    EXPECT_EQ(got.value, value);
    if (error.empty()) {
        EXPECT_TRUE(got.ok()) << got.error->message();
    } else {
        // Must be an ASSERT: it leaves this helper before the next line reads through an error
        // pointer that would be null. The calling test still goes on with its next check.
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error->message(), error);
        // Checks the concrete class as well as the text, since callers can cast the error to reach
        // its key, expected type and value.
        EXPECT_NE(std::dynamic_pointer_cast<const PluginConfigInvalidTypeError>(got.error), nullptr);
    }
}

// GoogleTest builds a new fixture object for each test, so the tests do not see each other's
// folder or settings file.
class PluginConfigTest : public ::testing::Test {
protected:
    test_support::TempDir dir;
    // Lies two folders below the temporary one. A test that writes nothing first therefore also
    // exercises the creation of the parent folders.
    std::filesystem::path file() const { return dir / "plugins/demo/config.json"; }
    // Writes the sample before the store is made, so the first access finds it. Tests that need a
    // missing or odd file call loadPluginConfigFromPath themselves.
    std::shared_ptr<kit::plugin::PluginConfig> stored() {
        dir.write("plugins/demo/config.json", kStored);
        return loadPluginConfigFromPath(file().string());
    }
};

}  // namespace

TEST_F(PluginConfigTest, MissingFileIsCreatedEmpty) {
    auto store = loadPluginConfigFromPath(file().string());
    // This read has to come before the file checks: the store loads on first access, not when it
    // is made, and it is the load that creates the missing file.
    EXPECT_FALSE(store->Get("anything").has_value());
    EXPECT_EQ(test_support::read_file(file()), "{}");
    EXPECT_EQ(mode_of(file()), 0600u);
    // The new folder gets owner-only access too, with the execute bit that a folder needs to be
    // entered.
    EXPECT_EQ(mode_of(file().parent_path()), 0700u);
}

TEST_F(PluginConfigTest, GetInt) {
    auto store = stored();
    struct Case {
        std::string key;
        std::int32_t value;
        std::string error;
    };
    // Fractions are cut towards zero: 2.9 gives 2 and -2.9 gives -2. Text follows its prefix:
    // "0x1F" is 16 + 15 = 31, "017" is 8 + 7 = 15, and "08" fails because a leading zero means
    // octal. 3000000000 is above the 32-bit maximum of 2147483647, so it is an error both as text
    // and as number. Missing and null give 0 without error. The minimum is written as a
    // subtraction because 2147483648 does not fit a 32-bit int.
    const Case cases[] = {
        {"a", 5, ""},
        {"b", 2, ""},
        {"neg", -2, ""},
        {"three", 3, ""},
        {"hex", 31, ""},
        {"negHex", -31, ""},
        {"under", 1000, ""},
        {"oct", 15, ""},
        {"oct2", 15, ""},
        {"bin", 5, ""},
        {"minText", -2147483647 - 1, ""},
        {"missing", 0, ""},
        {"d", 0, ""},
        {"bigText", 0, type_error("bigText", "integer", "text")},
        {"bigNumber", 0, type_error("bigNumber", "integer", "number")},
        {"badDigits", 0, type_error("badDigits", "integer", "text")},
        {"doubleUnderscore", 0, type_error("doubleUnderscore", "integer", "text")},
        {"badOctal", 0, type_error("badOctal", "integer", "text")},
        {"c", 0, type_error("c", "integer", "boolean")},
        {"list", 0, type_error("list", "integer", "list")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        expect_value(store->GetInt(c.key), c.value, c.error);
    }
    // The default covers two cases that differ in the error: a missing key gives 7 and no error,
    // while a boolean gives 7 together with the type error.
    expect_value(store->GetIntWithDefault("missing", 7), 7, "");
    expect_value(store->GetIntWithDefault("c", 7), 7, type_error("c", "integer", "boolean"));
}

TEST_F(PluginConfigTest, GetString) {
    auto store = stored();
    struct Case {
        std::string key;
        std::string value;
        std::string error;
    };
    // Numbers become plain decimal text without an exponent, so 1e21 is written with all 22 digits
    // and 1e-7 as 0.0000001. Null reads like a missing key, as empty text without error. Lists and
    // objects are not turned into text.
    const Case cases[] = {
        {"a", "5", ""},
        {"b", "2.9", ""},
        {"c", "true", ""},
        {"d", "", ""},
        {"missing", "", ""},
        {"half", "0.5", ""},
        {"three", "3", ""},
        {"e21", "1000000000000000000000", ""},
        {"tiny", "0.0000001", ""},
        {"bigNumber", "3000000000", ""},
        {"list", "", type_error("list", "text", "list")},
        {"obj", "", type_error("obj", "text", "object")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        expect_value(store->GetString(c.key), c.value, c.error);
    }
    expect_value(store->GetStringWithDefault("missing", std::string("dflt")), std::string("dflt"), "");
    // The default replaces the empty text here, yet the error is still returned, so a caller that
    // looks at the value alone would miss the wrong type.
    expect_value(store->GetStringWithDefault("obj", std::string("dflt")), std::string("dflt"),
                 type_error("obj", "text", "object"));
}

TEST_F(PluginConfigTest, GetBoolAndGetFloat) {
    auto store = stored();
    expect_value(store->GetBool("c"), true, "");
    // Text is accepted for a boolean in some spellings: "T" passes, while "yes" and "5" below are
    // errors. Numbers are not converted either, so 3 does not count as true.
    expect_value(store->GetBool("bigT"), true, "");
    expect_value(store->GetBool("missing"), false, "");
    expect_value(store->GetBool("a"), false, type_error("a", "boolean", "text"));
    expect_value(store->GetBool("yes"), false, type_error("yes", "boolean", "text"));
    expect_value(store->GetBool("three"), false, type_error("three", "boolean", "number"));
    expect_value(store->GetBoolWithDefault("missing", true), true, "");
    expect_value(store->GetBoolWithDefault("yes", true), true, type_error("yes", "boolean", "text"));

    expect_value(store->GetFloat("b"), 2.9, "");
    expect_value(store->GetFloat("a"), 5.0, "");
    // Text may carry an exponent or a leading plus: "1.5e3" is 1.5 * 1000 = 1500. The number
    // 3000000000, which GetInt refuses, fits a double without loss.
    expect_value(store->GetFloat("exp"), 1500.0, "");
    expect_value(store->GetFloat("plus"), 2.5, "");
    expect_value(store->GetFloat("bigNumber"), 3e9, "");
    expect_value(store->GetFloat("badDigits"), 0.0, type_error("badDigits", "number", "text"));
    expect_value(store->GetFloat("c"), 0.0, type_error("c", "number", "boolean"));
    expect_value(store->GetFloatWithDefault("missing", 1.25), 1.25, "");
}

TEST_F(PluginConfigTest, ListsAndMaps) {
    auto store = stored();
    using Texts = std::vector<std::string>;
    // Elements go through the same conversions as single values: 1 becomes "1" and null becomes
    // empty text, so the list keeps its length.
    expect_value(store->GetStringSlice("list"), Texts{"1", "x", ""}, "");
    expect_value(store->GetStringSlice("missing"), Texts{}, "");
    // One element that cannot be converted fails the whole list. The result is empty, not the part
    // converted so far.
    expect_value(store->GetStringSlice("nested"), Texts{}, type_error("nested", "list of texts", "list"));
    expect_value(store->GetStringSlice("a"), Texts{}, type_error("a", "list of texts", "text"));

    using Ints = std::vector<std::int32_t>;
    // Mixed elements are allowed as long as each one converts: 1 stays 1, "2" is parsed and 3.7 is
    // cut to 3.
    expect_value(store->GetIntSlice("ints"), Ints{1, 2, 3}, "");
    expect_value(store->GetIntSlice("list"), Ints{}, type_error("list", "list of integers", "list"));
    expect_value(store->GetIntSlice("missing"), Ints{}, "");

    using Floats = std::vector<double>;
    expect_value(store->GetFloatSlice("floats"), Floats{1.0, 2.5}, "");
    expect_value(store->GetFloatSlice("texts"), Floats{}, type_error("texts", "list of numbers", "list"));

    // This map keeps the stored JSON values as they are, null included. GetStringMapString below
    // turns the same object into text, where 1 becomes "1", true becomes "true" and null becomes
    // "".
    expect_value(store->GetStringMap("obj"), json::parse(R"({"k": "v", "n": 1, "b": true, "z": null})"), "");
    expect_value(store->GetStringMap("missing"), json::object(), "");
    expect_value(store->GetStringMap("a"), json::object(), type_error("a", "object", "text"));

    using TextMap = std::map<std::string, std::string>;
    expect_value(store->GetStringMapString("obj"), TextMap{{"k", "v"}, {"n", "1"}, {"b", "true"}, {"z", ""}}, "");
    expect_value(store->GetStringMapString("missing"), TextMap{}, "");
    expect_value(store->GetStringMapString("objBad"), TextMap{},
                 type_error("objBad", "map of text to text", "object"));
    expect_value(store->GetStringMapString("list"), TextMap{}, type_error("list", "map of text to text", "list"));
}

TEST_F(PluginConfigTest, PresenceAndDefaults) {
    auto store = stored();
    EXPECT_TRUE(store->Exists("a"));
    EXPECT_FALSE(store->Exists("d")) << "null counts as absent";
    EXPECT_FALSE(store->Exists("missing"));
    EXPECT_EQ(store->Get("b"), json(2.9));
    // A key stored as null takes the default just as a missing one does, which matches Exists
    // reporting it as absent.
    EXPECT_EQ(store->GetWithDefault("d", "dflt"), json("dflt"));
    EXPECT_EQ(store->GetWithDefault("c", "dflt"), json(true));

    // The cast pointer shares ownership of the error, so the error outlives the temporary result
    // that GetBool returned.
    auto error = std::dynamic_pointer_cast<const PluginConfigInvalidTypeError>(store->GetBool("a").error);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Key(), "a");
    EXPECT_EQ(error->ExpectedType(), "boolean");
    // The error keeps the value as stored, the text "5", and not a converted form of it.
    EXPECT_EQ(error->Value(), json("5"));
}

TEST_F(PluginConfigTest, SetAndEraseSaveAtOnce) {
    auto store = loadPluginConfigFromPath(file().string());
    ASSERT_TRUE(store->Set("n", 5).ok());
    expect_value(store->GetInt("n"), 5, "");
    ASSERT_TRUE(store->Set("html", "<a&b>").ok());
    ASSERT_TRUE(store->Set("whole", 2.0).ok());
    ASSERT_TRUE(store->Set("list", json::array({1, "two"})).ok());
    EXPECT_EQ(test_support::read_file(file()),
              "{\n  \"html\": \"\\u003ca\\u0026b\\u003e\",\n  \"list\": [\n    1,\n    \"two\"\n  ],\n"
              "  \"n\": 5,\n  \"whole\": 2\n}");
    expect_value(store->GetString("whole"), std::string("2"), "");

    ASSERT_TRUE(store->Erase("n").ok());
    EXPECT_FALSE(store->Exists("n"));
    auto again = loadPluginConfigFromPath(file().string());
    EXPECT_FALSE(again->Exists("n"));
    expect_value(again->GetString("html"), std::string("<a&b>"), "");
    expect_value(again->GetString("whole"), std::string("2"), "");  // as before the reload
}

TEST_F(PluginConfigTest, SaveFailureIsReturnedAndTheChangeStays) {
    auto store = loadPluginConfigFromPath(file().string());
    // Forces the load while the path is still free. Without this access the first load would
    // happen inside Set and meet the folder made below, and the test would cover a load error
    // instead of a failed save.
    ASSERT_FALSE(store->Exists("k"));
    // A folder where the file was: no save can replace it.
    std::filesystem::remove(file());
    std::filesystem::create_directory(file());
    auto result = store->Set("k", "v");
    ASSERT_FALSE(result.ok());
    // Searching backwards from position 0 is a "starts with" test. The rest of the message comes
    // from the failed save and is left open.
    EXPECT_EQ(result.error()->message().rfind("Unable to save plugin config: ", 0), 0u) << result.error()->message();
    EXPECT_EQ(store->Get("k"), json("v"));
}

TEST_F(PluginConfigTest, ValuesThatCannotBeSavedAreRefusedAndChangeNothing) {
    constexpr std::size_t limit = platform::json::kMaxNestingDepth;
    // Depth 1 is [], depth 3 is [[[]]]. Moving the inner value matters: copying it at each step
    // would make the 80000-level case copy the whole nest again and again.
    auto nested = [](std::size_t depth) {
        json value = json::array();
        for (std::size_t i = 1; i < depth; ++i) value = json::array({std::move(value)});
        return value;
    };
    auto store = loadPluginConfigFromPath(file().string());
    ASSERT_TRUE(store->Set("n", 1).ok());
    // Taken after one good save, so the comparison in the loop shows that a refused value leaves
    // earlier content on disk unchanged.
    const std::string saved = test_support::read_file(file());
    const std::string too_deep = "json: value nested deeper than " + std::to_string(limit) + " levels";
    const std::pair<json, std::string> rows[] = {
        {nested(limit), too_deep},  // one level more inside the saved map
        {nested(80000), too_deep},
        {json::array({1, std::nan("")}), "json: unsupported value: NaN"},
    };
    for (const auto& [value, error] : rows) {
        SCOPED_TRACE(error);
        auto result = store->Set("bad", value);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error()->message(), "Unable to save plugin config: " + error);
        // Differs from a failed save, where the new value stays in memory. A value that can never
        // be written as JSON is refused before the map changes, or later saves of other keys would
        // fail as well.
        EXPECT_FALSE(store->Exists("bad"));
        EXPECT_EQ(test_support::read_file(file()), saved);
    }
    // (The file is indented: a value near the limit would make it huge.)
    ASSERT_TRUE(store->Set("fits", nested(100)).ok());
    EXPECT_EQ(loadPluginConfigFromPath(file().string())->Get("fits"), nested(100));

    // A file nested deeper than the limit does not load.
    dir.write("plugins/demo/config.json", "{\"a\":" + std::string(limit, '[') + std::string(limit, ']') + "}");
    std::vector<std::string> errors;
    // The file written above has the limit's number of lists inside one object, so it is one level
    // too deep. The handler collects the error here, and the store then answers as if it were
    // empty.
    auto deep = loadPluginConfigFromPath(file().string(),
                                         [&](const platform::ErrorPtr& e) { errors.push_back(e->message()); });
    EXPECT_FALSE(deep->Exists("a"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("nested deeper than"), std::string::npos) << errors[0];
}

TEST_F(PluginConfigTest, ConcurrentWritersAllLand) {
    auto store = loadPluginConfigFromPath(file().string());
    constexpr int kThreads = 8;
    // Holds the threads back until all eight have arrived, so their writes overlap. No access is
    // made before that, which puts the first load into the race too.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while earlier threads may still
    // be running.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            EXPECT_TRUE(store->Set("key" + std::to_string(i), i).ok());
            (void)store->GetInt("key0");
        });
    for (auto& t : threads) t.join();
    // Read back from disk: each Set saves the whole map, so a save made from a stale copy would
    // drop another thread's key, and it would be missing here.
    auto again = loadPluginConfigFromPath(file().string());
    for (int i = 0; i < kThreads; ++i) expect_value(again->GetInt("key" + std::to_string(i)), i, "");
}

TEST_F(PluginConfigTest, UnreadableFileReachesTheHandlerOnceAndStaysAsItWas) {
    // Three ways to be unreadable: valid JSON of the wrong kind (a list and a bare text) and JSON
    // that breaks off in the middle.
    for (const char* text : {"[1, 2]", "{\"a\": ", "\"text\""}) {
        SCOPED_TRACE(text);
        dir.write("plugins/demo/config.json", text);
        std::vector<std::string> errors;
        auto store = loadPluginConfigFromPath(file().string(),
                                              [&](const platform::ErrorPtr& e) { errors.push_back(e->message()); });
        EXPECT_FALSE(store->Exists("a"));
        // Set has to fail after a failed load. Saving would replace content the user may still
        // repair with a map that holds just the new key.
        EXPECT_FALSE(store->Set("a", 1).ok());
        // One report covers both calls above; the failure of Set comes back as its result and not
        // through the handler. As an ASSERT it also guards the index on the next line.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(file().string()), std::string::npos) << errors[0];
        EXPECT_EQ(test_support::read_file(file()), text);
    }
}

TEST_F(PluginConfigTest, NullFileReadsAsEmpty) {
    dir.write("plugins/demo/config.json", "null");
    std::vector<std::string> errors;
    auto store = loadPluginConfigFromPath(file().string(),
                                          [&](const platform::ErrorPtr& e) { errors.push_back(e->message()); });
    // A file that holds JSON null counts as a map without keys, not as a wrong kind, so the
    // handler stays silent.
    EXPECT_FALSE(store->Exists("a"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(PluginConfigTest, ListFileStopsTheProgramWithExitCode2) {
    // In this style the child process runs the test again from its start instead of continuing
    // from a bare fork, which is the sturdier choice in a program that also starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dir.write("plugins/demo/config.json", "[]");
    // No handler is passed, so the default one applies and ends the process. Making the store must
    // not load yet: the exit has to happen in Get, inside the child process, or the test program
    // itself would stop.
    auto store = loadPluginConfigFromPath(file().string());
    EXPECT_EXIT((void)store->Get("a"), ::testing::ExitedWithCode(2), "config.json: .*array");
    EXPECT_EQ(test_support::read_file(file()), "[]");
}
