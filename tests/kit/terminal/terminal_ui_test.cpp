/*
 * Drives a terminal UI with prepared answers and compares what reaches its output and error
 * writers. The answers go through a real pipe into an FdReader, while both writers are
 * StringWriters that keep their text until a test clears them. Messages, quiet mode, colours,
 * questions and prompts are checked in turn on the UI the fixture builds. The last test does
 * without the fixture and uses logging writers, since it checks the order of writes across the two
 * streams.
 */
#include "kit/ostrel/terminal/ui.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "colour_switch.hpp"

namespace {

using namespace kit::terminal;
using kit_terminal_test::ColourSwitch;

const std::string ESC = "\x1b";

// A UI over piped answers and two collected writers.
class UiTest : public ::testing::Test {
protected:
    // Replaces both the pipe and the UI, so a setting such as SetQuiet must be made after this
    // call or it is lost. The whole text is written before anything reads it, so it has to fit
    // into the pipe's buffer or the write blocks.
    void answers(const std::string& text) {
        if (fd_ >= 0) close(fd_);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // With the write end closed, a read past the text reports the end of input; left open, it
        // would wait forever.
        close(fds[1]);
        fd_ = fds[0];
        in_ = std::make_unique<FdReader>(fd_);
        ui_ = NewUI(*in_, out_, err_);
    }
    void SetUp() override { answers(""); }
    void TearDown() override { close(fd_); }

    // Colours are off unless a test makes its own ColourSwitch, as the one for the coloured
    // banners does.
    ColourSwitch off_{false};
    int fd_ = -1;
    std::unique_ptr<FdReader> in_;
    StringWriter out_;
    StringWriter err_;
    std::shared_ptr<UI> ui_;
};

TEST_F(UiTest, PrintFormatsOnlyWithArguments) {
    ui_->Print("100%");
    // With arguments "%d%%" becomes "100%"; the call above has none, so its lone percent sign is
    // printed as it stands.
    ui_->Print("%d%% of %s", {100, "it"});
    ui_->Say("say %s");
    ui_->Verbose("v %d", {1});
    EXPECT_EQ(out_.str(), "100%\n100% of it\nsay %s\nv 1\n");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(UiTest, MessagesNotQuiet) {
    ui_->Failed("boom %s", {"x"});
    ui_->Info("info %s");
    ui_->Warn("careful %s");  // always formatted
    ui_->Ok();
    EXPECT_EQ(err_.str(), "FAILED\nboom x\n\ninfo %s\ncareful %!s(MISSING)\n");
    EXPECT_EQ(out_.str(), "OK\n");
}

// Quiet drops Ok, Verbose, Warn and Info completely. Failed loses its banner and the closing blank
// line but keeps its text; Error, Print, Say and tables are unaffected.
TEST_F(UiTest, QuietHidesExactlyTheChatter) {
    ui_->SetQuiet(true);
    EXPECT_TRUE(ui_->Quiet());
    ui_->Failed("boom");
    ui_->Ok();
    ui_->Verbose("verbose");
    ui_->Warn("warn");
    ui_->Info("info");
    ui_->Print("print");
    ui_->Say("say");
    // The cast is not checked at run time, so NewUI has to return a terminalUI here.
    static_cast<terminalUI&>(*ui_).Error("error %d", {2});
    auto table = ui_->Table({"H"});
    table->Add({"row"});
    table->Print();
    EXPECT_EQ(err_.str(), "boom\nerror 2\n");
    EXPECT_EQ(out_.str(), "print\nsay\nH   \nrow   \n");
}

TEST_F(UiTest, QuietQuestionsStillAsk) {
    answers("yes\n");
    ui_->SetQuiet(true);
    auto yn = ui_->Confirm("Sure?");
    EXPECT_TRUE(yn.ok());
    EXPECT_TRUE(yn.value);
    EXPECT_EQ(out_.str(), "Sure?> yes\n");
}

TEST_F(UiTest, FailedWithEmptyTextAndColours) {
    ColourSwitch on(true);
    ui_->Failed("");
    // The three line ends are those after the banner, after the empty text and of the closing
    // blank line.
    EXPECT_EQ(err_.str(), ESC + "[31;1mFAILED" + ESC + "[0m\n\n\n");
    err_.clear();
    ui_->Warn("w");
    EXPECT_EQ(err_.str(), ESC + "[35;1mw" + ESC + "[0m\n");
    ui_->Ok();
    EXPECT_EQ(out_.str(), ESC + "[32;1mOK" + ESC + "[0m\n");
}

TEST_F(UiTest, BannersPlainWhenColourOff) {
    ui_->Failed("x");
    ui_->Ok();
    EXPECT_EQ(err_.str().find(ESC), std::string::npos);
    EXPECT_EQ(out_.str(), "OK\n");
}

TEST_F(UiTest, AskAndPassword) {
    answers("  Ada  \nsecret\n");
    auto name = ui_->Ask("Name of %s?", {"user"});
    // Blanks around the answer are cut before it is returned, and the echo shows the cut form too.
    EXPECT_TRUE(name.ok());
    EXPECT_EQ(name.value, "Ada");
    auto pass = ui_->AskForPassword("Password");
    EXPECT_TRUE(pass.ok());
    EXPECT_EQ(pass.value, "secret");
    // Piped answers are echoed, the hidden one not.
    EXPECT_EQ(out_.str(), "Name of user?> Ada\nPassword> \n");

    // Both lines are used up, so this question meets the end of the input.
    auto eof = ui_->Ask("More");
    ASSERT_FALSE(eof.ok());
    EXPECT_EQ(eof.error->message(), "Could not read from input: EOF");
}

TEST_F(UiTest, AskFormatsItsMessageAlways) {
    answers("\n");
    (void)ui_->Ask("50%");
    EXPECT_EQ(out_.str(), "50%!(NOVERB)> \n");
}

TEST_F(UiTest, ConfirmAndDefaults) {
    struct Case {
        bool withDefault;
        bool defaultBool;
        const char* input;
        // Checked on failure as well: after "x" the value is the default, or false when there is
        // none.
        bool want;
        platform::ErrorPtr error;
    };
    const Case cases[] = {
        {false, false, "\n", false, nullptr},
        {false, false, "Y\n", true, nullptr},
        {true, true, "\n", true, nullptr},
        {true, true, "n\n", false, nullptr},
        {true, true, "x\n", true, ErrInputNotBool},  // no second question
        {false, false, "x\ny\n", false, ErrInputNotBool},
    };
    for (const auto& c : cases) {
        answers(c.input);
        out_.clear();
        auto got = c.withDefault ? ui_->ConfirmWithDefault(c.defaultBool, "Go %s", {"on"}) : ui_->Confirm("Go");
        EXPECT_EQ(got.value, c.want) << c.input;
        EXPECT_EQ(got.error, c.error) << c.input;
        EXPECT_EQ(out_.str().find("[y"), std::string::npos) << "no default shown";
        // Each question ends in "> ", so a single ">" shows that a bad answer did not lead to a
        // second one.
        EXPECT_EQ(std::count(out_.str().begin(), out_.str().end(), '>'), 1) << c.input;
    }
}

// The result counts from 0, so "2" gives 1. An empty line gives -1 without an error, the end of
// input -1 with one.
TEST_F(UiTest, SelectOne) {
    struct Case {
        const char* input;
        int want;
        bool error;
    };
    const Case cases[] = {
        {"2\n", 1, false},
        {"\n", -1, false},
        {"9\n1\n", 0, false},  // asks again on a bad answer
        {"", -1, true},
    };
    for (const auto& c : cases) {
        answers(c.input);
        out_.clear();
        auto got = ui_->SelectOne({"a", "b"}, "Pick %d", {1});
        EXPECT_EQ(got.value, c.want) << c.input;
        EXPECT_EQ(static_cast<bool>(got.error), c.error) << c.input;
        EXPECT_EQ(out_.str().rfind("Pick 1\n1. a\n2. b\nEnter a number> ", 0), 0u) << out_.str();
    }
}

TEST_F(UiTest, PromptsReadTheUiStreams) {
    answers("7\n");
    int n = 1;
    auto p = ui_->Prompt("N", PromptOptions{.Required = true});
    EXPECT_TRUE(p->Resolve(&n).ok());
    EXPECT_EQ(n, 7);
    // The 1 that n held before does not show up as a default.
    EXPECT_EQ(out_.str(), "N> 7\n");
    EXPECT_EQ(&ui_->Writer(), &out_);

    answers("2\n");
    std::string colour;
    // Stores the text of the choice, not its number: "2" gives "g".
    EXPECT_TRUE(ui_->ChoicesPrompt("C", {"r", "g"})->Resolve(&colour).ok());
    EXPECT_EQ(colour, "g");
}

// Writers that tell one shared log what happens to them, in order.
class LoggingWriter : public Writer {
public:
    LoggingWriter(std::string name, std::string& log) : name_(std::move(name)), log_(log) {}
    void Write(std::string_view text) override { log_ += name_ + " write " + std::string(text); }
    void Flush() override { log_ += name_ + " flush\n"; }

private:
    std::string name_;
    // Both writers append to the same string, which has to outlive them; that is what makes their
    // order visible.
    std::string& log_;
};

TEST(UiOrder, StandardOutputIsFlushedBeforeAnErrorIsWritten) {
    std::string log;
    LoggingWriter out("out", log), err("err", log);
    StringReader in("");
    auto ui = NewUI(in, out, err);
    ui->Verbose("...");
    ui->Failed("boom");
    // Only the start is compared, up to the first write to err, so the wording of the failure does
    // not matter here.
    EXPECT_EQ(log.rfind("out write ...\nout flush\nerr write ", 0), 0u) << log;
}

}  // namespace
