// Service configuration from the credential file, the environment and
// VCAP_SERVICES, with restored environments and temporary folders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "core/service_properties.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using core::ServicePropertyMap;

// Runs with a clean slate: no credential file variable, an empty home and
// working directory, no VANDREL_ variables, no VCAP_SERVICES.
class ServiceProperties : public ::testing::Test {
protected:
    // The current directory is saved first, because TearDown goes back to it, and both folders
    // must exist before the process can move into cwd.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::create_directories(work_ / "cwd");
        std::filesystem::create_directories(work_ / "home");
        std::filesystem::current_path(work_ / "cwd");
        // The Windows-style variables go too, since the home lookup prefers them to HOME and a
        // value left over would hide the temporary home folder.
        env_.unset("MOLVO_CREDENTIALS_FILE").unset("VCAP_SERVICES").unset("HOMEDRIVE").unset("HOMEPATH");
        env_.unset("USERPROFILE").set("HOME", (work_ / "home").string());
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("VANDREL_", 0) == 0) env_.unset(entry.substr(0, entry.find('=')));
        }
    }
    // Runs before the members are destroyed, so the process has already left the temporary folder
    // when work_ goes away.
    void TearDown() override { std::filesystem::current_path(previous_); }

    // Gives an empty map both when the lookup fails and when it finds nothing, and only the
    // failure is recorded against the test. The first dereference of found reaches the optional,
    // the second the map inside it.
    ServicePropertyMap Lookup(const char* name = "vandrel") {
        auto found = core::GetServiceProperties(name);
        EXPECT_TRUE(found.ok());
        return found.ok() && found->has_value() ? **found : ServicePropertyMap{};
    }

    // Declared before env_ and so destroyed after it: the variables that point into this folder
    // are restored while the folder object still exists.
    test_support::TempDir work_;
    test_support::ScopedEnv env_;
    std::filesystem::path previous_;
};

// Keys lose the prefix but are otherwise kept as written, so "VANDREL_AUTH_TYPE =basic" gives a
// key that ends in a blank. Blanks around the line and around the value go, the first '=' splits
// the line ("a=b=c" stays whole as a value), and the later of two equal keys wins.
TEST(ParsePropertyStrings, LinesForTheServiceOnly) {
    struct Case {
        std::vector<std::string> lines;
        // An empty map here stands for no value at all; the loop then expects an absent optional,
        // not a present but empty map.
        ServicePropertyMap expected;
    } cases[] = {
        {{"VANDREL_AUTH_TYPE=basic"}, {{"AUTH_TYPE", "basic"}}},
        {{"VANDREL_AUTH_TYPE =basic"}, {{"AUTH_TYPE ", "basic"}}},
        {{"  VANDREL_URL= http://x:1  "}, {{"URL", "http://x:1"}}},
        {{"VANDREL_PASSWORD=a=b=c"}, {{"PASSWORD", "a=b=c"}}},
        {{"VANDREL_URL=one", "VANDREL_URL=two"}, {{"URL", "two"}}},
        {{"VANDREL_url=x"}, {{"url", "x"}}},
        {{"VANDREL_=x", "VANDREL_URL", "", "  # VANDREL_URL=x", "vandrel_url=x", "OTHER_URL=x"}, {}},
    };
    for (const auto& c : cases) {
        auto props = core::detail::parsePropertyStrings("vandrel", c.lines);
        if (c.expected.empty()) {
            EXPECT_FALSE(props.has_value());
        } else {
            // Stops the test here on failure, because the next line dereferences the optional.
            ASSERT_TRUE(props.has_value());
            EXPECT_EQ(*props, c.expected);
        }
    }
    EXPECT_FALSE(core::detail::parsePropertyStrings("vandrel", {}).has_value());
    // Letters become upper case, the dash becomes an underscore, the dot stays, and an underscore
    // is added at the end.
    EXPECT_EQ(core::detail::ServicePrefix("my-service.v2"), "MY_SERVICE.V2_");
}

// The result is an optional bool. An absent one equals neither true nor false, so a refused
// spelling cannot pass as false in the second loop.
TEST(ParseServiceBool, AcceptsTheFixedSpellingsOnly) {
    for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(core::ParseServiceBool(t), true) << t;
    for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(core::ParseServiceBool(f), false) << f;
    for (const char* x : {"", "yes", "tRUE", " true", "2"}) EXPECT_FALSE(core::ParseServiceBool(x).has_value()) << x;
}

// Contrast with a service that has no settings: that lookup is ok and holds no value, as
// NoHomeDirectoryMeansNoHomeCandidate checks.
TEST_F(ServiceProperties, EmptyServiceNameIsTheOnlyError) {
    auto found = core::GetServiceProperties("");
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error()->message(), "serviceName was not specified");
}

TEST_F(ServiceProperties, CredentialFileHidesEnvironmentAndVcap) {
    // The lines end in CR LF and the last one has no end at all; neither may leave a trace in the
    // values or lose the last property.
    work_.write("cwd/molvo-credentials.env", "# comment\r\nVANDREL_URL=http://file:1\r\nVANDREL_APIKEY=k");
    // AUTH_TYPE is set in the environment alone, so it would show up as a third key in the result
    // if the sources were merged.
    env_.set("VANDREL_URL", "http://env:2").set("VANDREL_AUTH_TYPE", "basic");
    env_.set("VCAP_SERVICES", R"({"x":[{"name":"vandrel","credentials":{"url":"http://vcap"}}]})");
    EXPECT_EQ(Lookup(), (ServicePropertyMap{{"URL", "http://file:1"}, {"APIKEY", "k"}}));
}

TEST_F(ServiceProperties, FileForAnotherServiceFallsBackToTheEnvironment) {
    // The file is found and readable but holds no VANDREL_ line, which must count as no properties
    // and not as an empty answer that ends the search.
    work_.write("cwd/molvo-credentials.env", "OTHER_URL=http://file\n");
    env_.set("VANDREL_URL", "http://env:2");
    EXPECT_EQ(Lookup(), (ServicePropertyMap{{"URL", "http://env:2"}}));
}

// Each file holds its own place as the URL, so the value tells which candidate was read. The
// candidates are then taken away one at a time.
TEST_F(ServiceProperties, CredentialFileCandidatesInOrder) {
    auto named = work_.write("named.env", "VANDREL_URL=named\n");
    work_.write("cwd/molvo-credentials.env", "VANDREL_URL=cwd\n");
    work_.write("home/molvo-credentials.env", "VANDREL_URL=home\n");

    env_.set("MOLVO_CREDENTIALS_FILE", named.string());
    EXPECT_EQ(Lookup()["URL"], "named");
    // A variable that names a missing file does not end the search; the working directory comes
    // next.
    env_.set("MOLVO_CREDENTIALS_FILE", (work_ / "missing.env").string());
    EXPECT_EQ(Lookup()["URL"], "cwd");
    std::filesystem::remove(work_ / "cwd/molvo-credentials.env");
    EXPECT_EQ(Lookup()["URL"], "home");
}

TEST_F(ServiceProperties, NoHomeDirectoryMeansNoHomeCandidate) {
    // SetUp has already removed the other home variables and left the working directory empty, so
    // without HOME no candidate remains.
    env_.unset("HOME");
    EXPECT_FALSE(core::detail::CredentialFilePath().has_value());
    auto found = core::GetServiceProperties("vandrel");
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found->has_value());
}

// The value alone has 70000 characters, more than the 65536-byte line buffer. The line before it
// is kept, but reading ends there instead of skipping ahead, so APIKEY never appears.
TEST_F(ServiceProperties, LinesAfterAnOverlongLineAreNotRead) {
    work_.write("cwd/molvo-credentials.env",
                "VANDREL_URL=first\nVANDREL_X=" + std::string(70000, 'x') + "\nVANDREL_APIKEY=late\n");
    EXPECT_EQ(Lookup(), (ServicePropertyMap{{"URL", "first"}}));
}

// A property line of exactly `bytes` bytes, its line end included.
std::string LineOfSize(std::size_t bytes, const std::string& end) {
    const std::string head = "VANDREL_LONG=";
    // The head takes 13 bytes, so 65536 bytes with "\n" leave 65536 - 13 - 1 = 65522 for the
    // value. The size asked for must cover head and end together, or the unsigned subtraction
    // wraps round.
    return head + std::string(bytes - head.size() - end.size(), 'x') + end;
}

// Long values shown by their size, so that a failing row stays readable.
std::map<std::string, std::string> Summary(const std::optional<ServicePropertyMap>& properties) {
    std::map<std::string, std::string> shown;
    // No properties and an empty map look the same from here on, which lets a row expect {} when
    // nothing was read.
    if (!properties) return shown;
    for (const auto& [name, value] : *properties)
        shown[name] = value.size() > 64 ? std::to_string(value.size()) + " bytes" : value;
    return shown;
}

TEST_F(ServiceProperties, EachLineMustFitTheLineBuffer) {
    // The limit counts the line end: 65536 bytes with it still fit, 65537 do not. A carriage
    // return takes one byte from the value (65521), and a last line without an end gains one
    // (65523).
    const std::size_t kBuffer = 65536;
    // URL shows that lines before the long one are kept; APIKEY appears only if reading went on
    // past it.
    const std::string before = "VANDREL_URL=first\n", after = "VANDREL_APIKEY=late\n";
    struct Case {
        const char* name;
        std::string content;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"line feed fills the buffer", before + LineOfSize(kBuffer, "\n") + after,
         {{"URL", "first"}, {"LONG", "65522 bytes"}, {"APIKEY", "late"}}},
        {"line feed one past the buffer", before + LineOfSize(kBuffer + 1, "\n") + after, {{"URL", "first"}}},
        {"carriage return counts", before + LineOfSize(kBuffer, "\r\n") + after,
         {{"URL", "first"}, {"LONG", "65521 bytes"}, {"APIKEY", "late"}}},
        {"carriage return one past", before + LineOfSize(kBuffer + 1, "\r\n") + after, {{"URL", "first"}}},
        {"last line fills the buffer", before + LineOfSize(kBuffer, ""), {{"URL", "first"}, {"LONG", "65523 bytes"}}},
        {"last line one past the buffer", before + LineOfSize(kBuffer + 1, ""), {{"URL", "first"}}},
        {"no line feed at all", LineOfSize(4 * kBuffer, ""), {}},
        {"megabyte without line feed", before + LineOfSize(1 << 20, ""), {{"URL", "first"}}},
    };
    const auto path = work_ / "credentials.env";
    // Set once, as every row rewrites the same file.
    env_.set("MOLVO_CREDENTIALS_FILE", path.string());
    for (const auto& c : cases) {
        work_.write("credentials.env", c.content);
        // Asks the file reader directly, so that no other source can fill in for a row that yields
        // nothing.
        EXPECT_EQ(Summary(core::detail::getServicePropertiesFromCredentialFile("vandrel")), c.expected) << c.name;
    }
}

// Writes one property line into a FIFO and then 'x' with no line end, far
// beyond the line buffer, until the reader hangs up; a reader that keeps the
// whole line would need its 64 MiB and read it to the end.
class LongLineFifo {
public:
    // 67108864 bytes, where the writer gives up, so that the test still ends when the reader never
    // closes.
    static constexpr std::size_t kLimit = 64u << 20;

    // The order matters. A failed mkfifo throws before anything needs undoing, and SIGPIPE is
    // ignored before the thread starts, because a write after the reader has closed would
    // otherwise end the whole process instead of returning EPIPE.
    explicit LongLineFifo(std::filesystem::path path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        previousPipeHandler_ = std::signal(SIGPIPE, SIG_IGN);
        writer_ = std::thread([this] { Write(); });
    }
    // Joins the writer before the old handler returns; the other way round, a late write could
    // still raise SIGPIPE under it. The join is also needed because destroying a joinable
    // std::thread terminates the program.
    ~LongLineFifo() {
        ReaderHungUp();
        std::signal(SIGPIPE, previousPipeHandler_);
    }
    // The thread works through this object's address, so the object must stay where it was made.
    LongLineFifo(const LongLineFifo&) = delete;
    LongLineFifo& operator=(const LongLineFifo&) = delete;

    // Waits for the writer: true when the reader closed before the end.
    bool ReaderHungUp() {
        // Ends only the wait for a reader. Once the FIFO is open, the writer goes on until a write
        // fails or kLimit is reached, so call this after the reader is done.
        stop_ = true;
        // The join makes the plain hungUp_ readable here without a race, and the joinable check
        // allows a second call from the destructor.
        if (writer_.joinable()) writer_.join();
        return hungUp_;
    }

private:
    void Write() {
        // Open without blocking, so that a reader that never comes does
        // not keep the writer (and the test) waiting.
        int fd = -1;
        // With O_NONBLOCK, opening a FIFO for writing fails as long as nobody has it open for
        // reading, hence the retry every millisecond.
        while (fd < 0 && !stop_) {
            fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // The descriptor blocks again from here, so a full pipe makes write wait for the reader
        // instead of failing and ending the loop.
        std::string chunk = "VANDREL_URL=http://fifo\n";
        std::size_t written = 0;
        while (written < kLimit) {
            ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // Only EPIPE means that the reader closed its end; after another error the flag
                // stays false.
                hungUp_ = errno == EPIPE;
                break;
            }
            written += static_cast<std::size_t>(n);
            // From the second write on, only 'x' without a line feed is sent, so a partial write
            // needs no resuming: just the count matters.
            chunk.assign(64 * 1024, 'x');
        }
        ::close(fd);
    }

    std::filesystem::path path_;
    // Atomic because the test's thread sets it while the writer polls it.
    std::atomic<bool> stop_{false};
    bool hungUp_ = false;
    void (*previousPipeHandler_)(int) = SIG_DFL;
    std::thread writer_;
};

TEST_F(ServiceProperties, OverlongLineFromAnEndlessSourceEndsTheReading) {
    LongLineFifo fifo(work_ / "fifo");
    env_.set("MOLVO_CREDENTIALS_FILE", (work_ / "fifo").string());
    EXPECT_EQ(Summary(core::detail::getServicePropertiesFromCredentialFile("vandrel")),
              (std::map<std::string, std::string>{{"URL", "http://fifo"}}));
    // Only a reader that stops at the line buffer may go on to /dev/zero,
    // which has no end at all.
    ASSERT_TRUE(fifo.ReaderHungUp()) << "the reader read the whole overlong line";

    // Zero bytes hold no line feed, so the first line already outgrows the buffer, the file yields
    // nothing and the environment answers.
    env_.set("MOLVO_CREDENTIALS_FILE", "/dev/zero").set("VANDREL_URL", "http://env");
    EXPECT_EQ(Lookup(), (ServicePropertyMap{{"URL", "http://env"}}));
}

TEST_F(ServiceProperties, UnreadableCredentialFileCountsAsNoProperties) {
    std::filesystem::create_directories(work_ / "cwd/molvo-credentials.env");  // a directory "exists"
    env_.set("VANDREL_URL", "http://env");
    auto found = core::GetServiceProperties("vandrel");
    ASSERT_TRUE(found.ok());
    // The directory is the chosen file and yields nothing; the environment is next.
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((**found).at("URL"), "http://env");
}

// The document becomes the whole value of VCAP_SERVICES; an empty map again means that no value
// may be found.
struct VcapCase {
    const char* document;
    ServicePropertyMap expected;
};

TEST_F(ServiceProperties, VcapServicesEntries) {
    // An entry whose name matches wins over the list under the service's key, even when it has no
    // credentials and so yields nothing. Otherwise the first entry of that list is taken. Field
    // names match in any case, the service name only exactly. AUTH_TYPE is filled in: "basic" for
    // a lone password, "iam" in the other rows with properties, even with a username beside the
    // apikey.
    const VcapCase cases[] = {
        {R"({"vandrel":[{"name":"a","credentials":{"url":"http://first"}},{"name":"b","credentials":{"url":"http://second"}}]})",
         {{"URL", "http://first"}, {"AUTH_TYPE", "iam"}}},
        {R"({"vandrel":[{"name":"a","credentials":{"url":"http://first"}}],"other":[{"name":"vandrel","credentials":{"url":"http://named"}}]})",
         {{"URL", "http://named"}, {"AUTH_TYPE", "iam"}}},
        {R"({"k":[{"name":"vandrel","credentials":{"username":"u","apikey":"a"}}]})",
         {{"USERNAME", "u"}, {"APIKEY", "a"}, {"AUTH_TYPE", "iam"}}},
        {R"({"k":[{"Name":"vandrel","Credentials":{"PASSWORD":"p"}}]})", {{"PASSWORD", "p"}, {"AUTH_TYPE", "basic"}}},
        {R"({"k":[{"name":"vandrel","credentials":{"url":""}}]})", {}},
        {R"({"k":[{"name":"vandrel"}],"vandrel":[{"name":"x","credentials":{"url":"u"}}]})", {}},
        {R"({"k":[{"name":"Vandrel","credentials":{"url":"u"}}]})", {}},
        {R"({"k":[{"name":7,"credentials":{"url":"u"}}]})", {}},
        {R"({"k":{"name":"vandrel"}})", {}},
        {R"([1,2])", {}},
        {R"(not json)", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        env_.set("VCAP_SERVICES", c.document);
        auto found = core::GetServiceProperties("vandrel");
        // Text that is not JSON, or JSON of the wrong shape, must not turn into an error.
        ASSERT_TRUE(found.ok()) << c.document;
        if (c.expected.empty()) {
            EXPECT_FALSE(found->has_value()) << c.document;
        } else {
            ASSERT_TRUE(found->has_value()) << c.document;
            EXPECT_EQ(**found, c.expected) << c.document;
        }
    }
}

}  // namespace
