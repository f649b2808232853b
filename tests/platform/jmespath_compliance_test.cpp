// Runs every case of the shared compliance files through the library. One
// test covers all files; each failing case is reported with its file, suite
// and expression.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/jmespath/jmespath.hpp"

namespace jp = platform::jmespath;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A file that cannot be opened leaves the buffer empty, and json::parse throws on empty text as it
// does on malformed text, so a bad file ends the test with an exception instead of counting as
// zero cases.
json load(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// The outcome of one case as text: the result as JSON, or "error: KIND".
std::string run_case(const std::string& expression, const json& given, const json& expected,
                     bool& matches) {
    // Compile errors and search errors both end up in error, so a case that expects an error kind
    // matches at whichever stage it arises. Both ways out set matches.
    auto compiled = jp::Expression::compile(expression);
    platform::ErrorPtr error;
    json result;
    if (!compiled) {
        error = compiled.error();
    } else {
        auto searched = compiled->search(given);
        if (!searched) {
            error = searched.error();
        } else {
            result = std::move(searched).value();
        }
    }
    if (error) {
        const jp::Error* e = jp::as_error(error);
        std::string kind = e ? std::string(jp::kind_name(e->kind())) : "foreign error";
        // contains comes first because operator[] on a const json must not be given a missing key.
        // A case that expects a result but meets an error is a mismatch.
        matches = expected.contains("error") && expected["error"] == kind;
        return "error: " + kind + " (" + error->message() + ")";
    }
    // nlohmann compares integers and doubles by value, so 2 and 2.0 match.
    matches = expected.contains("result") && expected["result"] == result;
    return result.dump();
}

}  // namespace

TEST(JmespathCompliance, EveryCaseOfEveryFile) {
    const fs::path folder = fs::path(VANDREL_TESTDATA_DIR) / "jmespath";
    // Stops the test before directory_iterator, which throws on a folder that does not exist.
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    std::size_t files = 0, cases = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".json") continue;
        ++files;
        const json suites = load(entry.path());
        for (std::size_t s = 0; s < suites.size(); ++s) {
            const json& suite = suites[s];
            for (const json& c : suite["cases"]) {
                ++cases;
                const std::string expression = c["expression"].get<std::string>();
                bool matches = false;
                std::string got = run_case(expression, suite["given"], c, matches);
                if (!matches) {
                    // ADD_FAILURE does not stop the test, so one run lists the failing cases of
                    // all files.
                    ADD_FAILURE() << entry.path().filename().string() << " suite " << s
                                  << "\n  expression: " << expression << "\n  expected:   "
                                  << (c.contains("error") ? "error: " + c["error"].get<std::string>()
                                                          : c["result"].dump())
                                  << "\n  got:        " << got;
                }
            }
        }
    }
    // Without these floors an empty or nearly empty folder would pass, because the loops would
    // simply run fewer times.
    EXPECT_GE(files, 12u);
    EXPECT_GE(cases, 700u);
}
