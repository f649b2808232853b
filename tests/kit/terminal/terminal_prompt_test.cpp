/*
 * Drives the prompts with scripted answers and compares the transcript, the returned error and the
 * destination's value. ask() feeds the answers through a pipe and collects what the prompt writes;
 * the Console fixture puts a pseudo-terminal in the pipe's place, because echo is a terminal
 * setting. A refused answer makes the prompt print a message and ask again until an answer passes
 * or the input ends; with NoLoop the first refusal comes back as the error instead. Destinations
 * start with a known value, so that a refusal that wrote to them would show.
 */
#include "kit/ostrel/terminal/prompt.hpp"

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

#include "colour_switch.hpp"

namespace {

using namespace kit::terminal;
using kit_terminal_test::ColourSwitch;

// Answers fed through a real pipe, closed after them.
class PipedInput {
public:
    // The text is written before anyone reads, so it must fit the pipe's own buffer or the write
    // would block for good. Closing the write end is what gives the reader an end of input after
    // the last answer.
    explicit PipedInput(const std::string& text) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fds[1]);
        fd_ = fds[0];
        reader_ = std::make_unique<FdReader>(fd_);
    }
    ~PipedInput() { close(fd_); }
    Reader& reader() { return *reader_; }

private:
    int fd_ = -1;
    std::unique_ptr<FdReader> reader_;
};

// A question over piped answers, written to a text.
struct Asked {
    std::string out;
    platform::ErrorPtr error;
};

// The destination is forwarded with its own type, so that a plain int, a nullptr or a pointer to
// std::any reaches Resolve as the caller gave it. An empty list of choices means a plain question.
// The error is null on success.
template <class T>
Asked ask(const std::string& input, const std::string& message, T&& dest, PromptOptions options = {},
          std::vector<std::string> choices = {}) {
    PipedInput in(input);
    StringWriter out;
    auto p = choices.empty() ? NewPrompt(message, options) : NewChoicesPrompt(message, choices, options);
    p->SetReader(in.reader());
    p->SetWriter(out);
    auto r = p->Resolve(std::forward<T>(dest));
    return {out.str(), r.error()};
}

// Option switches for tables of cases (PromptOptions holds a function).
struct Flags {
    // Designated initialisers must follow the order of these members, so a case writes .Required
    // before .NoLoop.
    bool Required = false;
    bool HideDefault = false;
    bool NoLoop = false;
    PromptOptions options() const {
        PromptOptions o;
        o.Required = Required;
        o.HideDefault = HideDefault;
        o.NoLoop = NoLoop;
        return o;
    }
};

class Prompts : public ::testing::Test {
protected:
    // Each test gets a fixture of its own, so colour is off before its body starts; a test that
    // wants colour makes a second switch inside.
    ColourSwitch off{false};
};

TEST_F(Prompts, Booleans) {
    struct Case {
        const char* input;
        bool start;
        Flags flags;
        bool want;
        const char* out;
    };
    // The capital letter marks the default that an empty line takes. Required leaves no default,
    // so both letters are small, and HideDefault drops the whole hint. Case does not matter in the
    // answer.
    const Case cases[] = {
        {"\n", false, {}, false, "Go? [y/N]> \n"},
        {"YES\n", false, {}, true, "Go? [y/N]> YES\n"},
        {"n\n", true, {}, false, "Go? [Y/n]> n\n"},
        {"\n", true, {}, true, "Go? [Y/n]> \n"},
        {"y\n", false, {.Required = true}, true, "Go? [y/n]> y\n"},
        {"y\n", false, {.HideDefault = true}, true, "Go?> y\n"},
        {"maybe\nNo\n", true, {}, false,
         "Go? [Y/n]> maybe\nPlease enter 'y', 'n', 'yes' or 'no'.\nGo? [Y/n]> No\n"},
    };
    for (const auto& c : cases) {
        bool value = c.start;
        auto r = ask(c.input, "Go?", &value, c.flags.options());
        EXPECT_FALSE(r.error) << c.input;
        EXPECT_EQ(value, c.want) << c.input;
        EXPECT_EQ(r.out, c.out) << c.input;
    }
}

TEST_F(Prompts, RetryMessageIsInFailureColour) {
    ColourSwitch on(true);
    bool value = false;
    auto r = ask("maybe\ny\n", "Go?", &value);
    // Only the ">" and the retry message are coloured; the blank and the line feed after them stay
    // outside the sequences.
    EXPECT_EQ(r.out, "Go? [y/N]\x1b[36;1m>\x1b[0m maybe\n"
                     "\x1b[31;1mPlease enter 'y', 'n', 'yes' or 'no'.\x1b[0m\n"
                     "Go? [y/N]\x1b[36;1m>\x1b[0m y\n");
}

TEST_F(Prompts, RequiredText) {
    std::string name = "old";
    // A required question does not offer the old value as a default: it is not shown, and an empty
    // line is refused.
    auto r = ask("\nAda\n", "Name", &name, {.Required = true});
    EXPECT_FALSE(r.error);
    EXPECT_EQ(name, "Ada");
    EXPECT_EQ(r.out, "Name> \nPlease enter value.\nName> Ada\n");

    name = "old";
    r = ask("\nAda\n", "Name", &name, {.Required = true, .NoLoop = true});
    EXPECT_EQ(r.error, ErrInputEmpty);
    EXPECT_EQ(name, "old");
}

TEST_F(Prompts, NumbersAndDefaults) {
    int count = 5;
    // The whole answer must be a number; the leading 12 of "12abc" is not taken.
    auto r = ask("12abc\n-7\n", "Count", &count);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(r.out, "Count (5)> 12abc\nPlease enter a valid number.\nCount (5)> -7\n");

    struct Case {
        const char* input;
        platform::ErrorPtr error;  // with NoLoop
    };
    // Unsigned destinations refuse signs.
    for (const Case& c : {Case{"-1\n", ErrInputNotNumber}, Case{"+1\n", ErrInputNotNumber},
                          Case{"18446744073709551616\n", ErrInputNotNumber}}) {
        unsigned long long u = 3;
        auto got = ask(c.input, "U", &u, {.NoLoop = true});
        EXPECT_EQ(got.error, c.error) << c.input;
        EXPECT_EQ(u, 3u);
    }
    // This is 2^64 - 1, the largest value that fits; the refused 18446744073709551616 above is one
    // more.
    std::uint64_t big = 0;
    EXPECT_FALSE(ask("18446744073709551615\n", "U", &big).error);
    EXPECT_EQ(big, 18446744073709551615ull);

    std::int64_t s = 0;
    EXPECT_FALSE(ask("+12\n", "S", &s).error);
    EXPECT_EQ(s, 12);
    // One above INT64_MAX. A number too large for 64 bits counts as no number, while one that fits
    // 64 bits but not the destination, like the 300 below, is out of range.
    EXPECT_EQ(ask("9223372036854775808\n", "S", &s, {.NoLoop = true}).error, ErrInputNotNumber);

    // A value outside a narrow destination is refused, not wrapped.
    std::int8_t small = 1;
    // Cut to eight bits, 300 would arrive as 44.
    auto narrow = ask("300\n", "N", &small, {.NoLoop = true});
    EXPECT_EQ(narrow.error, ErrInputOutOfRange);
    EXPECT_EQ(small, 1);
    narrow = ask("300\n-5\n", "N", &small);
    EXPECT_EQ(small, -5);
    EXPECT_NE(narrow.out.find("input is out of range\n"), std::string::npos);
}

TEST_F(Prompts, SignedNumbersTakeOneSign) {
    struct Case {
        const char* input;
        std::optional<std::int64_t> want;  // nullopt: not a number
    };
    // The smallest value has no positive counterpart in 64 bits, so reading the digits first and
    // negating them afterwards would fail on it.
    const Case cases[] = {
        {"5\n", 5},
        {"+5\n", 5},
        {"-5\n", -5},
        {"+9223372036854775807\n", INT64_MAX},
        {"-9223372036854775808\n", INT64_MIN},
        {"+-5\n", std::nullopt},
        {"-+5\n", std::nullopt},
        {"++5\n", std::nullopt},
        {"--5\n", std::nullopt},
        {"+\n", std::nullopt},
        {"-\n", std::nullopt},
        {"+ 5\n", std::nullopt},
    };
    for (const auto& c : cases) {
        std::int64_t value = 42;
        auto got = ask(c.input, "S", &value, {.NoLoop = true});
        EXPECT_EQ(got.error, c.want ? nullptr : ErrInputNotNumber) << c.input;
        // A refused answer must leave the 42 in place.
        EXPECT_EQ(value, c.want.value_or(42)) << c.input;
    }
}

TEST_F(Prompts, FloatingNumbers) {
    struct Case {
        const char* input;
        double want;
    };
    // 0x1p-2 is 1 times 2^-2, so 0.25. An answer too small for a double, 1e-400, is taken as 0.
    const Case cases[] = {{"1.5e3\n", 1500}, {"-0.25\n", -0.25}, {"0x1p-2\n", 0.25}, {".5\n", 0.5},
                          {"Inf\n", HUGE_VAL}, {"-infinity\n", -HUGE_VAL}, {"1e-400\n", 0}};
    for (const auto& c : cases) {
        double v = 9;
        auto r = ask(c.input, "F", &v, {.NoLoop = true});
        EXPECT_FALSE(r.error) << c.input;
        EXPECT_EQ(v, c.want) << c.input;
    }
    // Too large is refused although "Inf" by name is accepted, and a hexadecimal number needs its
    // exponent, so 0x10 fails where 0x1p-2 passes.
    for (const char* bad : {"abc\n", "1e400\n", "1.5x\n", "0x10\n", "--1\n"}) {
        double v = 9;
        EXPECT_EQ(ask(bad, "F", &v, {.NoLoop = true}).error, ErrInputNotFloatNumber) << bad;
        EXPECT_EQ(v, 9);
    }
    double nan = 0;
    EXPECT_FALSE(ask("NaN\n", "F", &nan).error);
    // NaN is not equal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(nan));

    float f = 2.5f;
    auto r = ask("0.1\n", "F", &f);
    EXPECT_EQ(r.out, "F (2.5)> 0.1\n");
    EXPECT_EQ(f, 0.1f);
    // Widened to double, this default would read 0.10000000149011612.
    EXPECT_EQ(ask("\n", "F", &f).out, "F (0.1)> \n");  // in its own precision

    double retry = 0;
    r = ask("x\n2\n", "F", &retry);
    EXPECT_EQ(r.out, "F (0)> x\nPlease enter a valid floating number.\nF (0)> 2\n");
}

TEST_F(Prompts, TextDefaultsAndTrimming) {
    std::string text;
    // The carriage return goes with the blanks around the answer, and the transcript repeats the
    // trimmed answer, not the raw one.
    auto r = ask("  hello world \r\n", "Say", &text);
    EXPECT_EQ(text, "hello world");
    EXPECT_EQ(r.out, "Say ()> hello world\n");

    text = "keep";
    r = ask("\n", "Say", &text);
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(r.out, "Say (keep)> \n");

    // Non-ASCII bytes come back unchanged; Unicode blanks are trimmed too.
    r = ask("\u3000Grüße 日本\u00a0\n", "Say", &text);
    // The ideographic space in front and the no-break space behind are gone; the blank between the
    // words stays.
    EXPECT_EQ(text, "Grüße 日本");
}

TEST_F(Prompts, ValidateFunc) {
    PromptOptions options;
    options.ValidateFunc = [](const std::string& answer) -> platform::ErrorPtr {
        if (answer.size() < 3) return platform::make_error("at least three characters");
        return nullptr;
    };
    std::string text;
    // The empty second line already ends the question, so "abc" is never read.
    auto r = ask("ab\n\nabc\n", "Word", &text, options);
    EXPECT_FALSE(r.error);
    // An empty answer is not validated; it keeps the default.
    EXPECT_EQ(text, "");
    EXPECT_EQ(r.out, "Word ()> ab\nat least three characters\nWord ()> \n");

    // With NoLoop the validator's message reaches the caller as the error.
    options.NoLoop = true;
    r = ask("ab\n", "Word", &text, options);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message(), "at least three characters");
}

TEST_F(Prompts, EndOfInputAndReadErrors) {
    std::string text = "x";
    // The unfinished "abc" is dropped: it is neither stored nor repeated in the transcript, though
    // the prompt still ends its line.
    auto r = ask("abc", "Q", &text);  // no line feed before the end
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message(), "Could not read from input: EOF");
    EXPECT_EQ(text, "x");
    EXPECT_EQ(r.out, "Q (x)> \n");

    // An empty input ends a looping question instead of asking forever.
    int n = 0;
    r = ask("bad\n", "N", &n);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message(), "Could not read from input: EOF");

    // Reading from descriptor -1 fails with EBADF, so this is a read error and not an end of
    // input; only the text after the colon differs.
    FdReader closed(-1);
    StringWriter out;
    auto p = NewPrompt("Q");
    p->SetReader(closed);
    p->SetWriter(out);
    auto err = p->Resolve(&text).error();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "Could not read from input: Bad file descriptor");
}

TEST_F(Prompts, Choices) {
    std::string colour = "green";
    // 0 and 3 lie just outside the two choices and "x" is no number; all three get the same
    // message, and the list is printed again each time.
    auto r = ask("0\n3\nx\n1\n", "Colour", &colour, {}, {"red", "green"});
    EXPECT_FALSE(r.error);
    EXPECT_EQ(colour, "red");
    const std::string question = "Colour\n1. red\n2. green\nEnter a number (2)> ";
    const std::string retry = "Please enter a number between 1 to 2.\n";
    EXPECT_EQ(r.out, question + "0\n" + retry + question + "3\n" + retry + question + "x\n" + retry + question +
                         "1\n");

    struct Case {
        std::string start;
        Flags flags;
        const char* input;
        std::string want;
        platform::ErrorPtr error;
        const char* suffix;
    };
    // "blue" is none of the choices, so no default number is shown. 4294967297 is 2^32 + 1: cut to
    // 32 bits it would be 1 and pick "red", so it must be refused as a number, whereas 7 is read
    // and then found out of range.
    const Case cases[] = {
        {"", {}, "\n", "", nullptr, " ()> "},
        {"blue", {}, "2\n", "green", nullptr, " ()> "},
        {"red", {.HideDefault = true}, "\n", "red", nullptr, "> "},
        {"red", {.Required = true, .NoLoop = true}, "\n", "red", ErrInputEmpty, "> "},
        {"red", {.NoLoop = true}, "7\n", "red", ErrInputOutOfRange, " (1)> "},
        {"red", {.NoLoop = true}, "1.5\n", "red", ErrInputNotNumber, " (1)> "},
        {"red", {.NoLoop = true}, "4294967297\n", "red", ErrInputNotNumber, " (1)> "},
        {"red", {.NoLoop = true}, "+-1\n", "red", ErrInputNotNumber, " (1)> "},
    };
    for (const auto& c : cases) {
        std::string value = c.start;
        auto got = ask(c.input, "C", &value, c.flags.options(), {"red", "green"});
        EXPECT_EQ(got.error, c.error) << c.input;
        EXPECT_EQ(value, c.want) << c.input;
        // Compares the first question only, up to its "> "; what follows depends on the answer.
        EXPECT_EQ(got.out.substr(0, got.out.find('>') + 2), std::string("C\n1. red\n2. green\nEnter a number") + c.suffix);
    }

    // With equal choices the last one is the default.
    std::string same = "a";
    r = ask("\n", "C", &same, {}, {"a", "b", "a"});
    EXPECT_NE(r.out.find("Enter a number (3)> "), std::string::npos);
}

TEST_F(Prompts, RefusedDestinationsTouchNothing) {
    struct Case {
        // The destinations differ in type and ask() is a template, so each row wraps its own call.
        std::function<Asked()> run;
        std::string want;
    };
    std::vector<int> list;
    std::any nothing;
    std::any holdsList = std::vector<int>{};
    int number = 1;
    // The number that a plain question accepts is refused once there are choices, as their answer
    // is the chosen text.
    const Case cases[] = {
        {[&] { return ask("1\n", "Q", number); }, "Q (invalid destination: non-pointer int)"},
        {[&] { return ask("1\n", "Q", static_cast<int*>(nullptr)); }, "Q (invalid destination: nil)"},
        {[&] { return ask("1\n", "Q", nullptr); }, "Q (invalid destination: nil)"},
        {[&] { return ask("1\n", "Q", &list); }, "Q (invalid destination: unknown type std::vector<int>*)"},
        {[&] { return ask("1\n", "Q", &nothing); },
         "Q (invalid destination: pointer to an interface holding no value)"},
        {[&] { return ask("1\n", "Q", &holdsList); },
         "Q (invalid destination: pointer to an interface of an unknown type std::vector<int, std::allocator<int> >)"},
        {[&] { return ask("1\n", "Q", &number, {}, {"a"}); }, "Q (unsupported destination type: int*)"},
        {[&] { return ask("1\n", "Q", static_cast<std::string*>(nullptr), {}, {"a"}); },
         "Q (invalid destination: nil)"},
    };
    for (const auto& c : cases) {
        auto r = c.run();
        ASSERT_TRUE(r.error) << c.want;
        EXPECT_EQ(r.error->message(), c.want);
        // The destination is checked before the question is written, so a refusal leaves no
        // output.
        EXPECT_EQ(r.out, "") << c.want;
    }
}

TEST_F(Prompts, DynamicValues) {
    // The type held in the std::any decides how the answer is read, and the new value keeps that
    // type.
    std::any value = 7;
    auto r = ask("42\n", "Q", &value);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.out, "Q (7)> 42\n");
    ASSERT_EQ(value.type(), typeid(int));
    EXPECT_EQ(std::any_cast<int>(value), 42);

    // A bare literal would be held as const char*, not as std::string.
    value = std::string("s");
    EXPECT_FALSE(ask("text\n", "Q", &value).error);
    EXPECT_EQ(std::any_cast<std::string>(value), "text");

    value = true;
    EXPECT_FALSE(ask("no\n", "Q", &value).error);
    EXPECT_EQ(std::any_cast<bool>(value), false);

    value = 1.5;
    EXPECT_EQ(ask("x\n", "Q", &value, {.NoLoop = true}).error, ErrInputNotFloatNumber);
    EXPECT_EQ(std::any_cast<double>(value), 1.5);
}

// A pseudo-terminal as the reader: the console paths.
class Console : public Prompts {
protected:
    // The prompt reads the slave side, and the test types on the master side.
    void SetUp() override { ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
    void TearDown() override {
        close(master_);
        close(slave_);
    }
    // Echo belongs to the terminal, so asking the slave here shows what the prompt has set on it.
    bool echoOn() const {
        termios t{};
        tcgetattr(slave_, &t);
        return (t.c_lflag & ECHO) != 0;
    }
    // Types once the hidden read has switched echo off.
    std::thread typeHidden(std::string text) {
        // Resolve blocks the test's own thread, so the typing needs another. The thread uses the
        // fixture's descriptors and must be joined before they are closed.
        return std::thread([this, text] {
            // The wait is bounded: after 10000 rounds, ten seconds or more, it types anyway, so a
            // prompt that never turns echo off fails the test instead of hanging it.
            for (int i = 0; i < 10000 && echoOn(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            (void)!write(master_, text.data(), text.size());
        });
    }
    int master_ = -1;
    int slave_ = -1;
};

TEST_F(Console, HiddenAnswersKeepTheirBytes) {
    struct Case {
        const char* typed;
        const char* want;
    };
    // The answers end in the carriage return that the Enter key sends. Their blanks must survive,
    // since they may belong to a password; a visible answer is trimmed.
    const Case cases[] = {{"  secret  \r", "  secret  "}, {"pässwörd 密码\r", "pässwörd 密码"}};
    for (const auto& c : cases) {
        FdReader reader(slave_);
        StringWriter out;
        auto p = NewPrompt("Password", PromptOptions{.HideInput = true, .HideDefault = true});
        p->SetReader(reader);
        p->SetWriter(out);
        std::string answer;
        auto typist = typeHidden(c.typed);
        auto r = p->Resolve(&answer);
        typist.join();
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(answer, c.want);
        EXPECT_EQ(out.str(), "Password> \n");  // the answer is not shown
        // Echo must be back on, or whatever the user types after the prompt would stay unseen.
        EXPECT_TRUE(echoOn());
    }
}

TEST_F(Console, HiddenRetryOnEmptyRequiredAnswer) {
    FdReader reader(slave_);
    StringWriter out;
    auto p = NewPrompt("Key", PromptOptions{.Required = true, .HideInput = true});
    p->SetReader(reader);
    p->SetWriter(out);
    std::string answer;
    // Both answers at once: the first hidden read takes only its own line.
    auto typist = typeHidden("\rk\r");
    auto r = p->Resolve(&answer);
    typist.join();
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(answer, "k");
    // The empty first answer is refused and the second taken, with one line feed from the prompt
    // for each hidden line.
    EXPECT_EQ(out.str(), "Key> \nPlease enter value.\nKey> \n");
}

TEST_F(Console, EndOfFileCharacterAtAHiddenPrompt) {
    // Ctrl-D ends the input as at a visible prompt, or the answer after bytes.
    struct Case {
        const char* typed;
        const char* want;
        const char* error;
    };
    // The literals are split after \x04 because a hexadecimal escape takes every hex digit that
    // follows, and "c" and "d" are such digits. At the start of a line Ctrl-D ends the input and
    // the old value stays; after "ab" it only ends the answer.
    const Case cases[] = {
        {"\x04" "x\r", "old", "Could not read from input: EOF"},
        {"ab\x04" "cd\r", "ab", nullptr},
    };
    for (const auto& c : cases) {
        FdReader reader(slave_);
        StringWriter out;
        auto p = NewPrompt("Password", PromptOptions{.HideInput = true, .HideDefault = true});
        p->SetReader(reader);
        p->SetWriter(out);
        std::string answer = "old";
        auto typist = typeHidden(c.typed);
        auto r = p->Resolve(&answer);
        typist.join();
        EXPECT_EQ(r.ok() ? "" : r.error()->message(), c.error ? c.error : "") << c.typed;
        EXPECT_EQ(answer, c.want);
        EXPECT_EQ(out.str(), "Password> \n");
        EXPECT_TRUE(echoOn());
        // A new terminal for the next case: this one holds what followed Ctrl-D.
        TearDown();
        // The framework's own TearDown() closes this new pair after the last case.
        SetUp();
    }
}

TEST_F(Console, VisibleAnswerIsNotEchoedTwice) {
    FdReader reader(slave_);
    StringWriter out;
    auto p = NewPrompt("Name");
    p->SetReader(reader);
    p->SetWriter(out);
    const std::string typed = "  Ada  \n";
    // A visible prompt need not be waited for: the terminal keeps the line until it is read, so no
    // second thread is used.
    ASSERT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string answer;
    EXPECT_TRUE(p->Resolve(&answer).ok());
    EXPECT_EQ(answer, "Ada");
    // The terminal has echoed the answer and its line feed itself, so the prompt writes neither;
    // over a pipe it writes both.
    EXPECT_EQ(out.str(), "Name ()> ");
}

TEST_F(Prompts, HiddenAnswerFromAPipeIsReadAsALine) {
    std::string answer;
    // A pipe has no echo to turn off, so the answer takes the ordinary path and is trimmed, unlike
    // one typed at a terminal. It still does not appear in the output.
    auto r = ask("  secret  \n", "Password", &answer, {.HideInput = true, .HideDefault = true});
    EXPECT_FALSE(r.error);
    EXPECT_EQ(answer, "secret");
    EXPECT_EQ(r.out, "Password> \n");
}

}  // namespace
