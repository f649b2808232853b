// IsNil and ValidateStruct over records declared here.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/validation.hpp"

namespace {

// The innermost record, with one required field. Its rule is checked when the record is reached
// through Middle's Auth, but not when it is an element of a list. Messages name the member, URL,
// and not the "url" given beside it.
struct Inner {
    CORE_RECORD(testpkg, Inner)
    std::optional<std::string> URL;
    CORE_FIELDS { return std::tuple{CORE_FIELD(URL, "url", core::Required)}; }
};

struct Middle {
    CORE_RECORD(testpkg, Middle)
    std::shared_ptr<Inner> Auth;  // optional, but its own rules apply when set
    std::optional<std::string> Note;
    CORE_FIELDS { return std::tuple{CORE_FIELD(Auth, "auth"), CORE_FIELD(Note, "note")}; }
};

// Source, Targets and Headers carry no rule and may stay absent.
struct Options {
    CORE_RECORD(testpkg, Options)
    std::optional<std::string> Db;
    std::optional<std::int64_t> Blocks;
    std::shared_ptr<std::vector<std::string>> Keys;
    std::shared_ptr<Middle> Source;
    std::shared_ptr<std::vector<Inner>> Targets;  // elements are not looked into
    std::shared_ptr<std::map<std::string, std::string>> Headers;
    // The order here is the order in which broken rules are reported.
    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Db, "", core::RequiredNotEmpty), CORE_FIELD(Blocks, "", core::Required),
            CORE_FIELD(Keys, "", core::Required),       CORE_FIELD(Source, ""),
            CORE_FIELD(Targets, ""),                    CORE_FIELD(Headers, ""),
        };
    }
};

// The key is the whole path from the outermost record, the field only its last part:
// "Options.Source.Auth.URL" goes with "URL".
std::string Line(const std::string& key, const std::string& field, const std::string& tag) {
    return "Key: '" + key + "' Error:Field validation for '" + field + "' failed on the '" + tag + "' tag";
}

// Meets every rule, so that each test row breaks only what it changes. Zero blocks and an empty
// list show that Required asks for presence, not for content.
Options Complete() {
    Options o;
    o.Db = "db";
    o.Blocks = 0;
    o.Keys = std::make_shared<std::vector<std::string>>();  // empty but present
    return o;
}

// Nil means an empty pointer, optional or function. Zero, empty text, a default record and a
// pointer to an empty list are all values.
TEST(IsNil, TellsNothingFromValues) {
    int n = 0;
    int* none = nullptr;
    std::function<void()> noFunction;
    EXPECT_TRUE(core::IsNil(nullptr));
    EXPECT_TRUE(core::IsNil(none));
    EXPECT_TRUE(core::IsNil(std::shared_ptr<Options>()));
    EXPECT_TRUE(core::IsNil(std::optional<std::string>()));
    EXPECT_TRUE(core::IsNil(noFunction));
    EXPECT_FALSE(core::IsNil(&n));
    EXPECT_FALSE(core::IsNil(0));
    EXPECT_FALSE(core::IsNil(std::string()));
    EXPECT_FALSE(core::IsNil(Options{}));
    EXPECT_FALSE(core::IsNil(std::make_shared<std::vector<int>>()));
}

TEST(ValidateStruct, ReportsEachBrokenRuleInFieldOrder) {
    struct Case {
        const char* what;
        std::function<void(Options&)> change;
        std::vector<std::string> lines;  // empty: passes
    };
    // An empty Db breaks only "ne" and an absent one only "required", so a single field never
    // gives two lines here.
    const Case cases[] = {
        {"complete", [](Options&) {}, {}},
        {"empty text under ne", [](Options& o) { o.Db = ""; }, {Line("Options.Db", "Db", "ne")}},
        {"absent text under ne reports only required", [](Options& o) { o.Db.reset(); },
         {Line("Options.Db", "Db", "required")}},
        {"absent integer and list", [](Options& o) { o.Blocks.reset(); o.Keys.reset(); },
         {Line("Options.Blocks", "Blocks", "required"), Line("Options.Keys", "Keys", "required")}},
        {"nested record without its rule's field",
         [](Options& o) { o.Source = std::make_shared<Middle>(); o.Source->Auth = std::make_shared<Inner>(); },
         {Line("Options.Source.Auth.URL", "URL", "required")}},
        {"nested record complete",
         [](Options& o) {
             o.Source = std::make_shared<Middle>();
             o.Source->Auth = std::make_shared<Inner>();
             // Empty text is enough, because the field is Required and not RequiredNotEmpty.
             o.Source->Auth->URL = "";
         },
         {}},
        {"list elements are not looked into",
         [](Options& o) { o.Targets = std::make_shared<std::vector<Inner>>(1); }, {}},
    };
    for (const auto& c : cases) {
        // A fresh record for every row keeps one row's change out of the next.
        Options o = Complete();
        c.change(o);
        auto err = core::ValidateStruct(&o, "optionsParam");
        if (c.lines.empty()) {
            // The message is read only if the check fails, that is, when err is not null.
            EXPECT_EQ(err, nullptr) << c.what << ": " << err->message();
            continue;
        }
        // One heading, then a line for each broken rule, with no line feed at the end.
        std::string expected = "optionsParam failed validation:";
        for (const auto& l : c.lines) expected += "\n" + l;
        ASSERT_NE(err, nullptr) << c.what;
        EXPECT_EQ(err->message(), expected) << c.what;
    }
}

TEST(ValidateStruct, NoRecordAtAll) {
    // The cast gives the null pointer a record type. A raw pointer and an empty shared_ptr both
    // yield an error that starts with the name passed in.
    EXPECT_EQ(core::ValidateStruct(static_cast<const Options*>(nullptr), "required parameters")->message(),
              "required parameters cannot be nil");
    EXPECT_EQ(core::ValidateStruct(std::shared_ptr<Options>(), "getUuidsOptions")->message(),
              "getUuidsOptions cannot be nil");
}

}  // namespace
