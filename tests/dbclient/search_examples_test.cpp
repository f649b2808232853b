// The client guide's example programs (examples/) run as child processes
// against pouchdb-server, configured as the guide says: through VANDREL_
// environment variables.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

#include "support/child_process.hpp"
#include "support/pouchdb_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::ChildOptions;

// VANDREL_BINARY_DIR is a macro the build has to define as a string. The name is joined on as it
// stands, with no file suffix added.
std::string Example(const std::string& name) { return std::string(VANDREL_BINARY_DIR) + "/examples/" + name; }

// Binary mode keeps each byte as stored. A file that cannot be opened reads as an empty string, so
// a missing output shows up as a failed comparison and not as a crash.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ExamplesTest : public test_support::PouchdbTest {
protected:
    // Runs one example with the service configured through the environment
    // only (no credential file in its working folder).
    test_support::ChildResult Run(const std::string& name, const std::vector<std::string>& args) {
        const std::string program = Example(name);
        // EXPECT and not ASSERT: gtest's fatal macros return without a value and so do not compile
        // in a function that returns a result.
        EXPECT_EQ(::access(program.c_str(), X_OK), 0) << program << " is missing: build the examples";
        ChildOptions options;
        options.cwd = dir.str();
        options.env["VANDREL_URL"] = pouch->url();
        options.env["VANDREL_AUTH_TYPE"] = "noAuth";
        // std::nullopt is no value at all, which is distinct from an empty string.
        options.env["MOLVO_CREDENTIALS_FILE"] = std::nullopt;
        options.env["VCAP_SERVICES"] = std::nullopt;
        options.timeout = std::chrono::seconds(60);
        auto result = test_support::run_child(program, args, options);
        // Checked here for each example, so the tests only look at the output.
        EXPECT_EQ(result.exit_code, 0) << name << "\nout:\n" << result.out << "\nerr:\n" << result.err;
        return result;
    }

    // gtest builds a new fixture object per test, so no test sees another's files.
    test_support::TempDir dir;
};

TEST_F(ExamplesTest, DocumentsAndBulk) {
    auto result = Run("documents_and_bulk", {"example-documents"});
    // Fragments are searched for because the revision's digits after "1-" are not fixed here.
    // Their order is not checked.
    for (const char* line : {"wrote greeting at revision 1-", "read back: text=\"hello\"", "bulk: item-1 ok",
                             "bulk: item-3 ok", "all documents: 4", "  item-2\n",
                             "a missing document: not_found, status 404, body {", "done\n"})
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
}

TEST_F(ExamplesTest, ViewAndSelector) {
    auto result = Run("view_and_selector", {"example-views"});
    // The figures agree with fruit-n weighing 100 + 10n: red is 100 + 120 + 140 = 360, and 120 or
    // more leaves fruit 2 to 4. The canceled _find is expected output, since Run still demands
    // exit code 0.
    for (const char* line : {"red fruit: fruit-0 fruit-2 fruit-4\n", "weight of blue: 130\n", "weight of green: 110\n",
                             "weight of red: 360\n", "as a stream: ", "weighing 120 or more: fruit-2 fruit-3 fruit-4\n",
                             "_find\": context canceled\n", "done\n"})
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
}

TEST_F(ExamplesTest, AttachmentStreams) {
    // A fixed seed gives the same bytes on each run.
    std::mt19937 random(7);
    std::string bytes(300 * 1024, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    // Makes sure that each byte value occurs, zero and line ends included: 307200 + 256 = 307456
    // bytes.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    const std::string in = (dir / "in.bin").string();
    const std::string out = (dir / "out.bin").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the example opens it.
    std::ofstream(in, std::ios::binary) << bytes;

    auto result = Run("attachment_streams", {"example-files", in, out});
    const std::string size = std::to_string(bytes.size());
    for (const std::string& line : std::vector<std::string>{"put " + size + " bytes; document revision 1-",
                                                            "HEAD: status 200",
                                                            "got " + size + " bytes of application/octet-stream",
                                                            "done\n"})
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 300 KB strings.
    EXPECT_TRUE(Contents(out) == bytes) << "the file read back differs";
}

}  // namespace
