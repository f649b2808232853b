/*
 * Checks the metadata a plug-in sends to its host: the exact JSON bytes, the writing to a file
 * descriptor and the test for a metadata request. The sample record passes through fillMetadata,
 * which sets the kit's version, and then EncodeMetadata; SendMetadataTo covers that path for a
 * plug-in object and writes the result. The byte-for-byte comparisons fix field order, null
 * against empty lists, and escaping, so a change to the record's fields must be matched here. The
 * last test covers name lists and version text.
 */
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "kit/plugin/metadata_answer.hpp"
#include "kit/plugin/plugin.hpp"

using namespace kit::plugin;

namespace {

// Hands out a preset record. The ran_ flag shows whether sending metadata wrongly started the
// plug-in's real work.
class FixedPlugin : public Plugin {
public:
    explicit FixedPlugin(PluginMetadata m) : metadata_(std::move(m)) {}
    PluginMetadata GetMetadata() override { return metadata_; }
    void Run(PluginContext&, const std::vector<std::string>&) override { ran_ = true; }
    bool ran_ = false;

private:
    PluginMetadata metadata_;
};

PluginMetadata sample() {
    PluginMetadata m;
    m.Name = "vandrel";
    m.Aliases = std::vector<std::string>{"vzl"};
    m.Version = {1, 2, 3};
    m.MinCliVersion = {2, 0, 0};
    Namespace ns;
    ns.Name = "vandrel";
    ns.Description = "Manage <databases> & more";
    m.Namespaces = std::vector<Namespace>{ns};
    Command c;
    c.Namespace = "vandrel classic";
    c.Name = "capacity";
    c.Aliases = std::vector<std::string>{};
    c.Description = "Show capacity";
    c.Usage = "zuzodororu vandrel classic capacity";
    c.Flags = std::vector<Flag>{{"output", "Format", true, false}};
    c.Stage = "beta";
    m.Commands = std::vector<Command>{c};
    m.SDKVersion = {9, 9, 9};  // replaced by the kit's version
    return m;
}

TEST(MetadataAnswer, GoldenBytes) {
    PluginMetadata m = sample();
    // Must come before encoding: EncodeMetadata writes SDKVersion as it finds it, so without this
    // step the output would carry 9.9.9 instead of 0.5.0.
    fillMetadata(m);
    auto text = EncodeMetadata(m);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              R"({"Name":"vandrel","Aliases":["vzl"],"Version":{"Major":1,"Minor":2,"Build":3},)"
              R"("MinCliVersion":{"Major":2,"Minor":0,"Build":0},)"
              R"("Namespaces":[{"ParentName":"","Name":"vandrel","Aliases":null,)"
              R"("Description":"Manage \u003cdatabases\u003e \u0026 more","Stage":""}],)"
              R"("Commands":[{"Namespace":"vandrel classic","Name":"capacity","Alias":"","Aliases":[],)"
              R"("Description":"Show capacity","Usage":"zuzodororu vandrel classic capacity",)"
              R"("Flags":[{"Name":"output","Description":"Format","HasValue":true,"Hidden":false}],)"
              R"("Hidden":false,"Stage":"beta"}],)"
              R"("SDKVersion":{"Major":0,"Minor":5,"Build":0},"DelegateBashCompletion":false})");
}

// No field is dropped for being empty; unset lists appear as null, and versions as three zeros.
TEST(MetadataAnswer, EmptyRecordWritesEveryField) {
    auto text = EncodeMetadata(PluginMetadata{});
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              R"({"Name":"","Aliases":null,"Version":{"Major":0,"Minor":0,"Build":0},)"
              R"("MinCliVersion":{"Major":0,"Minor":0,"Build":0},"Namespaces":null,"Commands":null,)"
              R"("SDKVersion":{"Major":0,"Minor":0,"Build":0},"DelegateBashCompletion":false})");
}

TEST(MetadataAnswer, SendWritesOneCompactDocumentWithoutLineBreak) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FixedPlugin plugin(sample());
    // Nobody reads the pipe yet, so the whole document has to fit in its buffer; a much larger
    // sample would block here.
    ASSERT_TRUE(SendMetadataTo(plugin, fds[1]).ok());
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    // Reads until end of file, which arrives only because the write end was closed first; with it
    // still open, this loop would wait forever.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.rfind("{\"Name\":\"vandrel\"", 0), 0u);
    EXPECT_NE(out.find(R"("SDKVersion":{"Major":0,"Minor":5,"Build":0})"), std::string::npos);
    EXPECT_EQ(out.back(), '}');
    EXPECT_FALSE(plugin.ran_);
}

// On Linux, writing to /dev/full fails with ENOSPC, and a descriptor opened read-only refuses
// writes with EBADF. The last row is the success case, reported as 0.
TEST(MetadataAnswer, AFailedWriteGivesTheSystemsErrorNumber) {
    const struct {
        const char* path;
        int flags;
        int expected;
    } rows[] = {
        {"/dev/full", O_WRONLY, ENOSPC},
        {"/dev/null", O_RDONLY, EBADF},
        {"/dev/null", O_WRONLY, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const int fd = ::open(row.path, row.flags);
        ASSERT_GE(fd, 0);
        FixedPlugin plugin(sample());
        auto sent = SendMetadataTo(plugin, fd);
        ::close(fd);
        // A failed write is not an error of the result: it stays ok, and the system's error number
        // is its value.
        ASSERT_TRUE(sent.ok());
        EXPECT_EQ(*sent, row.expected);
    }
}

// The whole argument list is compared, case and trailing blank included, so a further argument
// makes it an ordinary run.
TEST(MetadataAnswer, OnlyTheExactSingleWordIsAMetadataRequest) {
    const struct {
        std::vector<std::string> args;
        bool expected;
    } rows[] = {
        {{"SendMetadata"}, true},
        {{"SendMetadata", "x"}, false},
        {{"sendmetadata"}, false},
        {{"SendMetadata "}, false},
        {{}, false},
        {{"classic", "capacity"}, false},
    };
    for (const auto& r : rows) EXPECT_EQ(isMetadataRequest(r.args), r.expected) << r.args.size();
}

TEST(MetadataRecords, NamesAndAliasesAndVersionText) {
    Command c;
    c.Name = "cmd";
    c.Alias = "x";
    EXPECT_EQ(c.NameAndAliases(), (std::vector<std::string>{"cmd", "x"}));
    c.Aliases = std::vector<std::string>{"y"};
    // Once Aliases is set, the single Alias "x" is left out; it counts only while the list is
    // unset.
    EXPECT_EQ(c.NameAndAliases(), (std::vector<std::string>{"cmd", "y"}));
    c.Alias.clear();
    c.Aliases.reset();
    EXPECT_EQ(c.NameAndAliases(), (std::vector<std::string>{"cmd"}));

    Namespace ns;
    ns.Name = "n";
    ns.Aliases = std::vector<std::string>{"a", "b"};
    EXPECT_EQ(ns.NameAndAliases(), (std::vector<std::string>{"n", "a", "b"}));
    PluginMetadata m;
    m.Name = "p";
    EXPECT_EQ(m.NameAndAliases(), (std::vector<std::string>{"p"}));

    EXPECT_EQ((VersionType{0, 0, 0}).String(), "0.0.0");
    EXPECT_EQ((VersionType{1, 10, 2}).String(), "1.10.2");
}

}  // namespace
