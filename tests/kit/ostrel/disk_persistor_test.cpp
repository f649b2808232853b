/*
 * Checks how a settings record is loaded from and saved to a JSON file on a real file system,
 * including what remains after a failure. A load of a missing file stores the record's current
 * values, while a failed load or save must leave the existing file as it was. Most tests run in a
 * temporary folder of their own and look at bytes, modes and entry counts afterwards, not just at
 * the returned result. Umask, file size limit and signal handling belong to the whole process, so
 * the tests that change them put them back.
 */
#include <csignal>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "../configuration/persistor_fixture.hpp"
#include "kit/ostrel/configuration/persistor.hpp"
#include "platform/json/errors.hpp"
#include "platform/json/record.hpp"
#include "support/temp_dir.hpp"

using kit::configuration::DiskPersistor;
using kit::configuration::PersistError;
using test_support::read_file;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// A number beside the text fields, for a value of the wrong type and a round trip.
struct Settings : persistor_test::StoredRecord<Settings> {
    std::string Name = "default";
    int Count = 1;
    // Lets a test choose how large the stored file becomes.
    std::string Padding;

    // The order of the fields here is the order in the written file, which the first test compares
    // byte for byte.
    static constexpr auto json_fields() {
        using platform::json::field;
        return std::tuple{field("Name", &Settings::Name), field("Count", &Settings::Count),
                          field("Padding", &Settings::Padding)};
    }
};

// The file type bits are masked off, so the result compares directly with an octal mode. A path
// that can't be examined is noted as a failure.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// Any umask: the modes must come out the same.
class ScopedUmask {
public:
    // Setting the mask returns the former one, which is kept for the destructor. A fatal assertion
    // returns early from the test, and the mask is restored even then.
    explicit ScopedUmask(mode_t m) : old_(::umask(m)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

// Counts direct entries only, hidden ones included, so a leftover temporary file shows up under
// whatever name it has.
std::size_t entries_in(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

TEST(DiskPersistor, LoadingAMissingFileCreatesFoldersAndFileFromDefaults) {
    // With mask 0 nothing is removed from the requested modes, with 077 everything for group and
    // others. The same 0700 and 0600 in all rounds means that the modes don't depend on the mask.
    for (mode_t umask_value : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        ScopedUmask mask(umask_value);
        TempDir tmp;
        const fs::path file = tmp / "a/b/config.json";
        DiskPersistor p(file.string());
        EXPECT_FALSE(p.Exists());
        Settings s;
        // Differs from the default of the type, to show that the file is filled from the object
        // passed in and not from a new one.
        s.Name = "fresh";
        ASSERT_TRUE(p.Load(s).ok());
        EXPECT_TRUE(p.Exists());
        EXPECT_EQ(s.Name, "fresh");
        // Fixes the format: two blanks of indentation, fields in declared order and no line break
        // at the end.
        EXPECT_EQ(read_file(file), "{\n  \"Name\": \"fresh\",\n  \"Count\": 1,\n  \"Padding\": \"\"\n}");
        EXPECT_EQ(mode_of(tmp / "a"), 0700u) << "umask " << umask_value;
        EXPECT_EQ(mode_of(tmp / "a/b"), 0700u);
        EXPECT_EQ(mode_of(file), 0600u);
    }
}

TEST(DiskPersistor, ExistingFolderIsLeftAlone) {
    TempDir tmp;
    fs::create_directory(tmp / "shared");
    // Set explicitly, because the mode of a newly created folder depends on the umask. Only
    // folders that the load creates itself get 0700.
    fs::permissions(tmp / "shared", fs::perms(0755), fs::perm_options::replace);
    DiskPersistor p((tmp / "shared/config.json").string());
    Settings s;
    ASSERT_TRUE(p.Load(s).ok());
    EXPECT_EQ(mode_of(tmp / "shared"), 0755u);
}

// Saving the same values again must give the same bytes, and a load must bring back what was
// saved.
TEST(DiskPersistor, RoundTripAndRepeatedSaves) {
    TempDir tmp;
    const fs::path file = tmp / "config.json";
    DiskPersistor p(file.string());
    Settings s;
    s.Name = "a <b> & c";
    s.Count = 42;
    ASSERT_TRUE(p.Save(s).ok());
    const std::string first = read_file(file);
    ASSERT_TRUE(p.Save(s).ok());
    EXPECT_EQ(read_file(file), first);
    EXPECT_NE(first.back(), '\n');
    EXPECT_EQ(entries_in(tmp.path()), 1u);  // no temporary file left behind

    // Starts with other values than the saved ones (Count is 1 here, 42 in the file), so equality
    // afterwards can only come from the load.
    Settings back;
    back.Name = "other";
    ASSERT_TRUE(p.Load(back).ok());
    EXPECT_EQ(back.Name, s.Name);
    EXPECT_EQ(back.Count, 42);

    // A file of another mode keeps it through a save.
    fs::permissions(file, fs::perms(0644), fs::perm_options::replace);
    ASSERT_TRUE(p.Save(s).ok());
    EXPECT_EQ(mode_of(file), 0644u);
}

TEST(DiskPersistor, UnreadableContentIsReportedWithPathAndLeftUntouched) {
    // The flag tells which kind of cause is expected. Broken JSON and an empty file fail in the
    // parser; "many" is valid JSON that does not fit an int, so its cause is of another type. An
    // empty file is not treated like a missing one.
    const struct {
        const char* name;
        const char* content;
        bool parse_error;
    } rows[] = {
        {"not JSON", "{\"Name\": \"x\",", true},
        {"empty file", "", true},
        {"wrong type", "{\"Count\": \"many\"}", false},
    };
    for (const auto& r : rows) {
        TempDir tmp;
        const fs::path file = tmp.write("config.json", r.content);
        DiskPersistor p(file.string());
        Settings s;
        auto result = p.Load(s);
        ASSERT_FALSE(result.ok()) << r.name;
        const auto* pe = dynamic_cast<const PersistError*>(result.error().get());
        ASSERT_NE(pe, nullptr) << r.name;
        EXPECT_EQ(pe->path(), file.string());
        EXPECT_EQ(pe->message().rfind(file.string() + ": ", 0), 0u) << pe->message();
        EXPECT_EQ(dynamic_cast<const platform::json::ParseError*>(pe->cause().get()) != nullptr, r.parse_error)
            << r.name;
        EXPECT_EQ(pe->message(), file.string() + ": " + pe->cause()->message());
        // Defaults are written only for a missing file, so a user's damaged file stays available
        // for repair.
        EXPECT_EQ(read_file(file), r.content) << r.name;
    }
}

TEST(DiskPersistor, FailedWriteLeavesTheOldFileWhole) {
    // Limit the size of files this process may write; content past it fails
    // part-way (EFBIG) even for a privileged user. A file with a second name
    // is written in place: it too is whole afterwards.
    struct Case {
        std::string name;
        std::size_t before;  // padding of the old content
        std::size_t after;   // of the new one
        bool secondName;
    };
    // The limit below is 4096 bytes. The padding of 65536 exceeds it, and in the last row so do
    // both the old 20480 and the new 16384, so a shorter text must also fail without damage. The
    // old content is saved before the limit applies.
    const std::vector<Case> cases = {
        {"one name", 0, 64 * 1024, false},
        {"two names, growing", 0, 64 * 1024, true},
        {"two names, shrinking but still past the limit", 20 * 1024, 16 * 1024, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path file = tmp / "config.json";
        DiskPersistor p(file.string());
        Settings s;
        s.Name = "old";
        s.Padding.assign(c.before, 'o');
        ASSERT_TRUE(p.Save(s).ok());
        if (c.secondName) fs::create_hard_link(file, tmp / "second.json");
        const std::string before = read_file(file);

        Settings big;
        big.Padding.assign(c.after, 'x');
        struct rlimit old_limit {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        // By default this signal ends the process when a write passes the limit. Ignored, the
        // write returns an error that Save can report.
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old_limit;
        // Only the soft limit is lowered. Raising a hard limit again would need privileges.
        small.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        auto result = p.Save(big);
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        // Limit and handler are back before the first assertion, which could leave the test early,
        // and before any test output is written.
        std::signal(SIGXFSZ, old_handler);

        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error()->message().find(file.string()), std::string::npos);
        EXPECT_NE(result.error()->message().find("File too large"), std::string::npos) << result.error()->message();
        // Compared as a plain condition, so a failure doesn't print kilobytes of padding.
        EXPECT_TRUE(read_file(file) == before) << "the old content changed";
        EXPECT_EQ(entries_in(tmp.path()), c.secondName ? 2u : 1u);
    }
}

// The record is turned into text before the file is touched, so an error at that step leaves the
// old content. The message still gets the path in front.
TEST(DiskPersistor, MarshalErrorWritesNothing) {
    struct Broken : Settings {
        platform::Result<std::string> Marshal() const override { return platform::make_error("no form"); }
    };
    TempDir tmp;
    const fs::path file = tmp.write("config.json", "{}");
    DiskPersistor p(file.string());
    Broken b;
    auto result = p.Save(b);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error()->message(), file.string() + ": no form");
    EXPECT_EQ(read_file(file), "{}");
}

TEST(DiskPersistor, SavingThroughASymbolicLinkKeepsTheLink) {
    TempDir tmp;
    const fs::path real = tmp.write("real/config.json", "{}");
    fs::create_directory(tmp / "home");
    // A relative target is resolved from the folder that holds the link, here home, and not from
    // the working directory.
    fs::create_symlink("../real/config.json", tmp / "home/config.json");
    DiskPersistor p((tmp / "home/config.json").string());
    Settings s;
    s.Name = "via link";
    ASSERT_TRUE(p.Save(s).ok());
    // Replacing the path itself would put a regular file where the link was and leave the real
    // file with its old content.
    EXPECT_TRUE(fs::is_symlink(tmp / "home/config.json"));
    EXPECT_NE(read_file(real).find("via link"), std::string::npos);
}

TEST(DiskPersistor, LoadReportsAFolderThatCannotBeCreated) {
    TempDir tmp;
    // A regular file in the middle of the path makes creating the folders fail even for a
    // privileged user, which missing permissions would not.
    tmp.write("blocker", "a file where a folder should be");
    DiskPersistor p((tmp / "blocker/sub/config.json").string());
    Settings s;
    auto result = p.Load(s);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error()->message().find("blocker"), std::string::npos);
}

}  // namespace
