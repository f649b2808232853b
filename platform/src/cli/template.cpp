/*
 * Parses and renders a small text template language whose actions sit between double braces.
 * Template::parse splits the text into literal chunks and actions, lexes each action into tokens,
 * parses those into pipelines and builds a tree of nodes. Template::render walks that tree with an
 * Evaluator, passing down the current value as dot and appending to one output string. Function
 * names are resolved in a shared, mutex-guarded table while rendering, not while parsing, so an
 * unknown name parses and fails only when the action runs. Failures travel back as error results,
 * and a failed render yields no partial text.
 */
#include "platform/cli/template.hpp"

#include <cctype>
#include <map>
#include <mutex>
#include <optional>

#include "cli/fields.hpp"
#include "platform/cli/command.hpp"

namespace platform::cli {

// ---- values -----------------------------------------------------------------

bool TemplateValue::truthy() const {
    // Only emptiness and zero count as false. Negative numbers are true, and so are the texts "0"
    // and "false" and a list whose items are all false.
    switch (kind()) {
        case Kind::Null: return false;
        case Kind::Bool: return as_bool();
        case Kind::Int: return as_int() != 0;
        case Kind::Text: return !as_text().empty();
        case Kind::List: return !as_list().empty();
        case Kind::Command: return as_command() != nullptr;
    }
    return false;
}

// Lists nest through recursion: a list holding 1 and the list (2, 3) becomes "[1 [2 3]]". A null
// item adds nothing but still gets its separating space.
std::string TemplateValue::to_text() const {
    switch (kind()) {
        case Kind::Null: return "";
        case Kind::Bool: return as_bool() ? "true" : "false";
        case Kind::Int: return std::to_string(as_int());
        case Kind::Text: return as_text();
        case Kind::Command: return as_command() ? as_command()->name() : "";
        case Kind::List: {
            std::string out = "[";
            bool first = true;
            for (const auto& item : as_list()) {
                if (!first) out += ' ';
                first = false;
                out += item.to_text();
            }
            return out + "]";
        }
    }
    return "";
}

bool TemplateValue::operator==(const TemplateValue& other) const {
    // Values of different kinds are unequal without any conversion, so the number 1 does not equal
    // the text "1". The accessors below rely on both sides having the same kind.
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case Kind::Null: return true;
        case Kind::Bool: return as_bool() == other.as_bool();
        case Kind::Int: return as_int() == other.as_int();
        case Kind::Text: return as_text() == other.as_text();
        // Commands are compared by identity: two separate commands with the same name are not
        // equal.
        case Kind::Command: return as_command() == other.as_command();
        case Kind::List: return as_list() == other.as_list();
    }
    return false;
}

// ---- function table ---------------------------------------------------------

namespace {

// The "template: " prefix is also a marker. Evaluator::call_function looks for it to decide
// whether an error still needs the name of the function added.
ErrorPtr template_error(const std::string& reason) { return make_error("template: " + reason); }

const char* kind_name(TemplateValue::Kind kind) {
    switch (kind) {
        case TemplateValue::Kind::Null: return "null";
        case TemplateValue::Kind::Bool: return "bool";
        case TemplateValue::Kind::Int: return "int";
        case TemplateValue::Kind::Text: return "text";
        case TemplateValue::Kind::List: return "list";
        case TemplateValue::Kind::Command: return "command";
    }
    return "?";
}

using Args = std::vector<TemplateValue>;

// Both bounds are inclusive, and SIZE_MAX as the maximum means no upper limit. The value returned
// on success is a placeholder; callers test the result and pass it on only when it holds an error.
Result<TemplateValue> need_args(const char* name, const Args& args, std::size_t min,
                                std::size_t max) {
    if (args.size() < min || args.size() > max)
        return template_error(std::string("wrong number of arguments for ") + name + ": " +
                              std::to_string(args.size()));
    return TemplateValue();
}

std::size_t code_points(const std::string& text) {
    std::size_t n = 0;
    // In UTF-8 every byte after the first of a character has the form 10xxxxxx, so skipping those
    // counts characters. For example, "é" is two bytes and counts as one. The loop variable is
    // unsigned so that the mask works on plain byte values.
    for (unsigned char c : text)
        if ((c & 0xc0) != 0x80) ++n;
    return n;
}

// Shared body of gt and lt, with the flag choosing the direction. Both operands must be numbers or
// both texts; a mix is an error rather than false. Texts compare byte by byte, so "10" is less
// than "9" although the number 10 is greater than 9.
Result<TemplateValue> compare(const char* name, const Args& args, bool greater) {
    auto checked = need_args(name, args, 2, 2);
    if (!checked) return checked;
    const auto& a = args[0];
    const auto& b = args[1];
    if (a.kind() == TemplateValue::Kind::Int && b.kind() == TemplateValue::Kind::Int)
        return TemplateValue(greater ? a.as_int() > b.as_int() : a.as_int() < b.as_int());
    if (a.kind() == TemplateValue::Kind::Text && b.kind() == TemplateValue::Kind::Text)
        return TemplateValue(greater ? a.as_text() > b.as_text() : a.as_text() < b.as_text());
    return template_error(std::string("incompatible types for ") + name + ": " +
                          kind_name(a.kind()) + " and " + kind_name(b.kind()));
}

// Widths come from texts; the same cap as the formatter's widths.
constexpr std::int64_t kMaxPadWidth = 1000000;

std::map<std::string, TemplateFunction> builtin_functions() {
    std::map<std::string, TemplateFunction> f;
    // Returns the deciding argument itself, not a bool: the first false one, or the last if all
    // are true. With 3, "" and 5 the result is the empty text. The arguments were all evaluated
    // before this runs, so an earlier false value does not keep a later argument from failing the
    // render.
    f["and"] = [](const Args& args) -> Result<TemplateValue> {
        auto checked = need_args("and", args, 1, SIZE_MAX);
        if (!checked) return checked;
        for (const auto& a : args)
            if (!a.truthy()) return a;
        return args.back();
    };
    // Mirror image of "and": the first true argument, or the last one if none is true. This makes
    // it usable for defaults, since 0 and "x" give "x".
    f["or"] = [](const Args& args) -> Result<TemplateValue> {
        auto checked = need_args("or", args, 1, SIZE_MAX);
        if (!checked) return checked;
        for (const auto& a : args)
            if (a.truthy()) return a;
        return args.back();
    };
    f["not"] = [](const Args& args) -> Result<TemplateValue> {
        auto checked = need_args("not", args, 1, 1);
        if (!checked) return checked;
        return TemplateValue(!args[0].truthy());
    };
    // The first argument is tested against each of the others and one match is enough, so eq 2 1 2
    // is true. It does not ask whether all arguments are equal.
    f["eq"] = [](const Args& args) -> Result<TemplateValue> {
        auto checked = need_args("eq", args, 2, SIZE_MAX);
        if (!checked) return checked;
        for (std::size_t i = 1; i < args.size(); ++i)
            if (args[0] == args[i]) return TemplateValue(true);
        return TemplateValue(false);
    };
    // Limited to two arguments, unlike eq, so there is no form that tests against several values.
    f["ne"] = [](const Args& args) -> Result<TemplateValue> {
        auto checked = need_args("ne", args, 2, 2);
        if (!checked) return checked;
        return TemplateValue(!(args[0] == args[1]));
    };
    f["gt"] = [](const Args& args) { return compare("gt", args, true); };
    f["lt"] = [](const Args& args) { return compare("lt", args, false); };
    f["len"] = [](const Args& args) -> Result<TemplateValue> {
        auto checked = need_args("len", args, 1, 1);
        if (!checked) return checked;
        switch (args[0].kind()) {
            case TemplateValue::Kind::List: return TemplateValue(static_cast<std::int64_t>(args[0].as_list().size()));
            // Text length is in bytes, whereas rpad counts code points. A text with accented
            // letters therefore has a larger len than the width rpad sees.
            case TemplateValue::Kind::Text: return TemplateValue(static_cast<std::int64_t>(args[0].as_text().size()));
            case TemplateValue::Kind::Null: return TemplateValue(0);
            default: return template_error(std::string("len of ") + kind_name(args[0].kind()));
        }
    };
    // Pads on the right by code points, so rpad "é" 3 adds two spaces. The first argument may be
    // of any kind because it is turned into text first. A width that is negative or no larger than
    // the text leaves the text as it is, with no cutting.
    f["rpad"] = [](const Args& args) -> Result<TemplateValue> {
        auto checked = need_args("rpad", args, 2, 2);
        if (!checked) return checked;
        if (args[1].kind() != TemplateValue::Kind::Int)
            return template_error("rpad needs an integer width");
        std::string text = args[0].to_text();
        const auto width = args[1].as_int();
        // Checked before the append below, so a huge width becomes an error instead of a huge
        // allocation.
        if (width > kMaxPadWidth)
            return template_error("rpad width " + std::to_string(width) + " is above " +
                                  std::to_string(kMaxPadWidth));
        const auto have = static_cast<std::int64_t>(code_points(text));
        // The subtraction runs only when the width is larger, so the difference is positive and
        // the cast to an unsigned size cannot wrap.
        if (have < width) text.append(static_cast<std::size_t>(width - have), ' ');
        return TemplateValue(std::move(text));
    };
    f["trimTrailingWhitespaces"] = [](const Args& args) -> Result<TemplateValue> {
        auto checked = need_args("trimTrailingWhitespaces", args, 1, 1);
        if (!checked) return checked;
        std::string text = args[0].to_text();
        // The cast matters: std::isspace is undefined for negative values, which a plain char can
        // hold for bytes above 127.
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        return TemplateValue(std::move(text));
    };
    // The separator goes between items only, so an empty list gives an empty text and a single
    // item appears without a separator. Both the items and the separator go through to_text, so
    // numbers can be joined too.
    f["join"] = [](const Args& args) -> Result<TemplateValue> {
        auto checked = need_args("join", args, 2, 2);
        if (!checked) return checked;
        if (args[0].kind() != TemplateValue::Kind::List)
            return template_error("join needs a list");
        std::string out;
        const std::string sep = args[1].to_text();
        bool first = true;
        for (const auto& item : args[0].as_list()) {
            if (!first) out += sep;
            first = false;
            out += item.to_text();
        }
        return TemplateValue(std::move(out));
    };
    return f;
}

// The mutex guards the map. The map starts out with the built-in functions, so they are present
// before the first lookup or registration.
struct FunctionTable {
    std::mutex mutex;
    std::map<std::string, TemplateFunction> functions = builtin_functions();
};

FunctionTable& function_table() {
    // Built on first use, which C++ guarantees to happen once even with several threads. It also
    // lets add_template_func be called from static initialisers in other source files, whatever
    // order they run in.
    static FunctionTable table;
    return table;
}

// Hands back a copy so that the lock is released before the function is called. A function may
// then render another template or register a function itself; calling it under this non-recursive
// mutex would deadlock.
std::optional<TemplateFunction> find_function(const std::string& name) {
    auto& table = function_table();
    std::lock_guard lock(table.mutex);
    auto it = table.functions.find(name);
    if (it == table.functions.end()) return std::nullopt;
    return it->second;
}

}  // namespace

// A name that is already present is replaced, built-in functions included. Templates parsed
// earlier see the change at their next render, because lookup happens then.
void add_template_func(std::string name, TemplateFunction function) {
    auto& table = function_table();
    std::lock_guard lock(table.mutex);
    table.functions[std::move(name)] = std::move(function);
}

// ---- syntax tree ------------------------------------------------------------

namespace detail {

struct Pipeline;

// One value in a call; the kind decides which members count. Literal uses the stored value,
// Function the name, Group the nested pipeline. Fields are filled in for Dot, Root and Group only.
struct Operand {
    enum class Kind { Literal, Dot, Root, Function, Group };
    Kind kind = Kind::Literal;
    TemplateValue literal;
    std::string function;
    std::vector<std::string> fields;  // read one after another from the value
    // Held by pointer because Pipeline is only declared at this point, and its calls contain
    // operands in turn.
    std::shared_ptr<const Pipeline> group;
};

// If the first operand is a function, the rest are its arguments. Otherwise it is the only
// operand. The parser never stores a call without operands, and the evaluator reads the front one
// unchecked.
struct Call {
    std::vector<Operand> operands;
};

// Calls in the order they run, each handing its result to the next. The parser guarantees at least
// one call, and that every call after the first starts with a function.
struct Pipeline {
    std::vector<Call> calls;
};

// Text nodes use the text; Print, If and Range use the pipeline. The body holds the children of
// Sequence, If and Range, and the last member holds the else branch of If and Range.
struct TemplateNode {
    enum class Kind { Sequence, Text, Print, If, Range };
    Kind kind = Kind::Sequence;
    std::string text;
    Pipeline pipeline;
    std::vector<std::shared_ptr<TemplateNode>> body;
    std::vector<std::shared_ptr<TemplateNode>> otherwise;
};

}  // namespace detail

namespace {

using detail::Call;
using detail::Operand;
using detail::Pipeline;
using detail::TemplateNode;
using NodePtr = std::shared_ptr<TemplateNode>;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct Token {
    enum class Kind { Open, Close, Pipe, Literal, Dot, Root, Ident, End };
    Kind kind = Kind::End;
    TemplateValue literal;
    std::string ident;
    std::vector<std::string> fields;
};

// Reads the tokens of one action, from just after "{{" up to and including
// "}}"; `pos` ends after the closing marker.
class ActionLexer {
public:
    ActionLexer(std::string_view text, std::size_t pos) : text_(text), pos_(pos) {}

    // Sets the flag to true when the action ends in a trimming marker but never clears it, so the
    // caller must reset it beforehand. The closing marker is looked for only between tokens, so
    // braces inside quoted text do not end the action.
    Result<std::vector<Token>> run(bool& trim_after) {
        std::vector<Token> tokens;
        while (true) {
            while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
            if (pos_ >= text_.size()) return template_error("unclosed action");
            // The trimming form counts only after white space: "x -}}" trims, while in "x-}}" the
            // minus reaches next() and is rejected as an unexpected character.
            if (text_.compare(pos_, 3, "-}}") == 0 && pos_ > 0 && is_space(text_[pos_ - 1])) {
                trim_after = true;
                pos_ += 3;
                return tokens;
            }
            if (text_.compare(pos_, 2, "}}") == 0) {
                pos_ += 2;
                return tokens;
            }
            if (text_.compare(pos_, 2, "/*") == 0) {
                const auto end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) return template_error("unclosed comment");
                pos_ = end + 2;
                // Going round again lets a comment stand between tokens too. An action holding
                // nothing else produces an empty token list.
                continue;
            }
            auto token = next();
            if (!token) return token.error();
            tokens.push_back(std::move(*token));
        }
    }

    // Meaningful as the place to resume only after run() has succeeded; after an error it may
    // point into the middle of the action.
    std::size_t pos() const { return pos_; }

private:
    // Reads a chain such as ".Parent.Name" into "Parent" and "Name". A dot not followed by a
    // letter or underscore is left unread, and an empty list means there were no fields.
    std::vector<std::string> read_fields() {
        std::vector<std::string> fields;
        while (pos_ + 1 < text_.size() && text_[pos_] == '.' && is_ident_start(text_[pos_ + 1])) {
            ++pos_;
            const auto start = pos_;
            while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
            fields.emplace_back(text_.substr(start, pos_ - start));
        }
        return fields;
    }

    Result<Token> next() {
        Token t;
        const char c = text_[pos_];
        if (c == '(') { ++pos_; t.kind = Token::Kind::Open; return t; }
        if (c == ')') {
            ++pos_;
            t.kind = Token::Kind::Close;
            // Fields written directly after a closing parenthesis travel on the Close token, and
            // the parser moves them to the group, as in "(f).Name".
            t.fields = read_fields();
            return t;
        }
        if (c == '|') { ++pos_; t.kind = Token::Kind::Pipe; return t; }
        if (c == '"') return quoted();
        if (c == '`') {
            // Raw text runs to the next backquote, takes backslashes literally and may span lines.
            // It has no way to contain a backquote.
            const auto end = text_.find('`', pos_ + 1);
            if (end == std::string_view::npos) return template_error("unterminated raw text");
            t.kind = Token::Kind::Literal;
            t.literal = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
            return t;
        }
        if (c == '.') {
            t.kind = Token::Kind::Dot;
            if (pos_ + 1 < text_.size() && is_ident_start(text_[pos_ + 1])) {
                t.fields = read_fields();
            } else {
                ++pos_;
            }
            return t;
        }
        if (c == '$') {
            ++pos_;
            t.kind = Token::Kind::Root;
            t.fields = read_fields();
            return t;
        }
        // A sign belongs to the number only when a digit follows directly. Only whole numbers are
        // read here.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            ((c == '-' || c == '+') && pos_ + 1 < text_.size() &&
             std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
            const auto start = pos_;
            ++pos_;
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
            t.kind = Token::Kind::Literal;
            try {
                t.literal = static_cast<std::int64_t>(std::stoll(std::string(text_.substr(start, pos_ - start))));
            } catch (const std::exception&) {
                return template_error("bad number");
            }
            return t;
        }
        if (is_ident_start(c)) {
            const auto start = pos_;
            while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
            const auto word = std::string(text_.substr(start, pos_ - start));
            if (word == "true" || word == "false") {
                t.kind = Token::Kind::Literal;
                t.literal = word == "true";
            } else if (word == "nil") {
                // The literal keeps its default-constructed value, which is how nil is passed on.
                t.kind = Token::Kind::Literal;
            } else {
                t.kind = Token::Kind::Ident;
                t.ident = word;
            }
            return t;
        }
        return template_error(std::string("unexpected character '") + c + "' in action");
    }

    Result<Token> quoted() {
        std::string out;
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                Token t;
                t.kind = Token::Kind::Literal;
                t.literal = std::move(out);
                return t;
            }
            // Quoted text must end on its own line, so a missing quote is reported instead of
            // swallowing the rest of the template.
            if (c == '\n') break;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) break;
            const char e = text_[pos_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case '\\': out += '\\'; break;
                case '"': out += '"'; break;
                default: return template_error(std::string("unknown escape \\") + e);
            }
        }
        return template_error("unterminated text");
    }

    std::string_view text_;
    std::size_t pos_;
};

// Pipelines over a token list.
class PipelineParser {
public:
    // Keeps a reference, so the token list must outlive the parser. The start index skips keywords
    // already handled by the caller: 1 after "if" or "range", 2 after "else if", 0 for a plain
    // value.
    explicit PipelineParser(const std::vector<Token>& tokens, std::size_t start)
        : tokens_(tokens), pos_(start) {}

    Result<Pipeline> parse_all() {
        auto p = pipeline();
        if (!p) return p;
        // The inner parse stops at a closing parenthesis without consuming it. At the top level
        // nothing claims it, so "a)" is rejected here.
        if (pos_ != tokens_.size()) return template_error("unexpected token in action");
        return p;
    }

private:
    // Reads calls separated by pipes until the tokens end or a closing parenthesis appears. It
    // shares the position with operand(), which calls back into it for parentheses, so each level
    // resumes where the inner one stopped.
    Result<Pipeline> pipeline() {
        Pipeline p;
        while (true) {
            Call call;
            while (pos_ < tokens_.size() && tokens_[pos_].kind != Token::Kind::Pipe &&
                   tokens_[pos_].kind != Token::Kind::Close) {
                auto operand = this->operand();
                if (!operand) return operand.error();
                call.operands.push_back(std::move(*operand));
            }
            // Catches a leading, trailing or doubled pipe as well as "()". The evaluator depends
            // on this when it takes the first operand without a check.
            if (call.operands.empty()) return template_error("missing value in pipeline");
            const auto& first = call.operands.front();
            if (first.kind != Operand::Kind::Function && call.operands.size() > 1)
                return template_error("a value cannot take arguments");
            // The piped value becomes an argument, so something must be there to receive it: "1 |
            // len" parses but "1 | 2" does not.
            if (!p.calls.empty() && first.kind != Operand::Kind::Function)
                return template_error("a pipe must lead into a function");
            p.calls.push_back(std::move(call));
            if (pos_ < tokens_.size() && tokens_[pos_].kind == Token::Kind::Pipe) {
                ++pos_;
                continue;
            }
            return p;
        }
    }

    // Must be called with a token left to read; the loop in pipeline() ensures that.
    Result<Operand> operand() {
        const Token& t = tokens_[pos_++];
        Operand o;
        switch (t.kind) {
            case Token::Kind::Literal: o.kind = Operand::Kind::Literal; o.literal = t.literal; break;
            case Token::Kind::Dot: o.kind = Operand::Kind::Dot; o.fields = t.fields; break;
            case Token::Kind::Root: o.kind = Operand::Kind::Root; o.fields = t.fields; break;
            case Token::Kind::Ident:
                // Block keywords are recognised only at the start of an action, or as "if" after
                // "else". Anywhere else they would pass for function names, so they are refused
                // here.
                if (t.ident == "if" || t.ident == "else" || t.ident == "end" || t.ident == "range")
                    return template_error("unexpected keyword " + t.ident);
                o.kind = Operand::Kind::Function;
                o.function = t.ident;
                break;
            case Token::Kind::Open: {
                auto inner = pipeline();
                if (!inner) return inner.error();
                if (pos_ >= tokens_.size() || tokens_[pos_].kind != Token::Kind::Close)
                    return template_error("unclosed parenthesis");
                o.kind = Operand::Kind::Group;
                o.group = std::make_shared<const Pipeline>(std::move(*inner));
                o.fields = tokens_[pos_].fields;
                ++pos_;
                break;
            }
            default:
                return template_error("unexpected token in action");
        }
        return o;
    }

    const std::vector<Token>& tokens_;
    std::size_t pos_;
};

// One block that is still open. The stack in parse_template has the root at the bottom, and new
// nodes go into the topmost frame.
struct Frame {
    NodePtr node;
    bool in_else = false;
    bool chained = false;  // opened by "else if": closes with its parent
};

// Chooses between the main and the else branch, so the code that adds nodes need not know whether
// an else has been seen.
std::vector<NodePtr>& current_list(Frame& frame) {
    return frame.in_else ? frame.node->otherwise : frame.node->body;
}

// Alternates between a stretch of text and the action after it. Blocks are tracked on an explicit
// stack: "if" and "range" push a frame, "else" switches the branch of the top one, "end" pops it.
Result<NodePtr> parse_template(std::string_view text) {
    auto root = std::make_shared<TemplateNode>();
    std::vector<Frame> stack{{root}};
    std::size_t pos = 0;
    bool trim_next_text = false;
    // The position may equal the text size when the last action ends the text. That round finds an
    // empty chunk and no further action, and leaves through the break below.
    while (pos <= text.size()) {
        auto open = text.find("{{", pos);
        std::string chunk(text.substr(pos, open == std::string_view::npos ? std::string_view::npos : open - pos));
        bool trim_before = false;
        // "{{- " trims; "{{-7}}" is a number.
        if (open != std::string_view::npos && open + 3 < text.size() && text[open + 2] == '-' &&
            is_space(text[open + 3]))
            trim_before = true;
        // Set by the previous action. Since a chunk ends at the next action, trimming never
        // reaches past the neighbouring action.
        if (trim_next_text) {
            std::size_t i = 0;
            while (i < chunk.size() && is_space(chunk[i])) ++i;
            chunk.erase(0, i);
        }
        if (trim_before)
            while (!chunk.empty() && is_space(chunk.back())) chunk.pop_back();
        if (!chunk.empty()) {
            auto node = std::make_shared<TemplateNode>();
            node->kind = TemplateNode::Kind::Text;
            node->text = std::move(chunk);
            current_list(stack.back()).push_back(node);
        }
        if (open == std::string_view::npos) break;
        ActionLexer lexer(text, open + (trim_before ? 3 : 2));
        // Cleared only after the chunk above has used it, and before the lexer, which can only
        // turn it on.
        trim_next_text = false;
        auto tokens = lexer.run(trim_next_text);
        if (!tokens) return tokens.error();
        pos = lexer.pos();
        if (tokens->empty()) continue;  // a comment
        const Token& head = tokens->front();
        const bool keyword = head.kind == Token::Kind::Ident;
        if (keyword && (head.ident == "if" || head.ident == "range")) {
            auto pipeline = PipelineParser(*tokens, 1).parse_all();
            if (!pipeline) return pipeline.error();
            auto node = std::make_shared<TemplateNode>();
            node->kind = head.ident == "if" ? TemplateNode::Kind::If : TemplateNode::Kind::Range;
            node->pipeline = std::move(*pipeline);
            current_list(stack.back()).push_back(node);
            stack.push_back({node});
        } else if (keyword && head.ident == "else") {
            Frame& frame = stack.back();
            // Refuses an else outside any block and a second else in the same block. For an "else
            // if" chain the top frame is the latest "if", so a final else attaches to that one.
            if (stack.size() == 1 || frame.in_else) return template_error("unexpected else");
            frame.in_else = true;
            if (tokens->size() > 1) {
                const Token& second = (*tokens)[1];
                if (second.kind != Token::Kind::Ident || second.ident != "if" ||
                    frame.node->kind != TemplateNode::Kind::If)
                    return template_error("unexpected token after else");
                auto pipeline = PipelineParser(*tokens, 2).parse_all();
                if (!pipeline) return pipeline.error();
                auto node = std::make_shared<TemplateNode>();
                node->kind = TemplateNode::Kind::If;
                node->pipeline = std::move(*pipeline);
                // This has to come before the push below, which may reallocate the stack and leave
                // the frame reference dangling.
                frame.node->otherwise.push_back(node);
                // "else if" is stored as an If nested in the else branch of the one before. For
                // "if a, else if b, end" the stack holds root, a and b, with b marked as chained.
                stack.push_back({node, false, true});
            }
        } else if (keyword && head.ident == "end") {
            if (tokens->size() > 1) return template_error("unexpected token after end");
            if (stack.size() == 1) return template_error("unexpected end");
            while (stack.back().chained) stack.pop_back();
            // The loop above drops the chained frames and this pops the block that began the
            // chain, so one "end" closes it all. The root is never chained, so the loop stops in
            // time.
            stack.pop_back();
        } else {
            auto pipeline = PipelineParser(*tokens, 0).parse_all();
            if (!pipeline) return pipeline.error();
            auto node = std::make_shared<TemplateNode>();
            node->kind = TemplateNode::Kind::Print;
            node->pipeline = std::move(*pipeline);
            current_list(stack.back()).push_back(node);
        }
    }
    if (stack.size() != 1) return template_error("missing end");
    return root;
}

// ---- evaluation -------------------------------------------------------------

constexpr int kMaxRenderDepth = 16;
// Counts renders in progress on this thread, since a template function may itself render another
// template. Threads do not use up each other's allowance.
thread_local int render_depth = 0;

// Walks the tree for one render. The root value stays fixed for "$", while dot is passed as a
// parameter because range changes it for its body.
struct Evaluator {
    const TemplateValue& root;

    // Takes the value by copy and replaces it at each step, so every field is read from the result
    // of the previous one. With no fields the value comes back unchanged. Only a non-null command
    // has fields.
    Result<TemplateValue> read_fields(TemplateValue value, const std::vector<std::string>& fields) {
        for (const auto& field : fields) {
            if (value.kind() != TemplateValue::Kind::Command || !value.as_command())
                return template_error("can't read field " + field + " of " + kind_name(value.kind()));
            auto next = detail::command_field(*value.as_command(), field);
            if (!next) return next;
            value = std::move(*next);
        }
        return value;
    }

    Result<TemplateValue> call_function(const std::string& name, const std::vector<TemplateValue>& args) {
        auto function = find_function(name);
        if (!function) return template_error("function \"" + name + "\" not defined");
        auto result = (*function)(args);
        if (!result) {
            const auto& text = result.error()->message();
            // An error that already carries the prefix passes through unchanged, so nested calls
            // do not pile up wrappers. Others gain the function name.
            if (text.rfind("template: ", 0) == 0) return result;
            return template_error("error calling " + name + ": " + text);
        }
        return result;
    }

    Result<TemplateValue> operand(const Operand& o, const TemplateValue& dot) {
        switch (o.kind) {
            case Operand::Kind::Literal: return o.literal;
            case Operand::Kind::Dot: return read_fields(dot, o.fields);
            case Operand::Kind::Root: return read_fields(root, o.fields);
            // A function name in argument position is called without arguments. To pass it some,
            // the template must use parentheses, as in "len (f 1)".
            case Operand::Kind::Function: return call_function(o.function, {});
            case Operand::Kind::Group: {
                auto value = pipeline(*o.group, dot);
                if (!value) return value;
                return read_fields(std::move(*value), o.fields);
            }
        }
        return TemplateValue();
    }

    // Evaluates the arguments from left to right and stops at the first error. The piped value is
    // null for the first call of a pipeline.
    Result<TemplateValue> call(const Call& c, const TemplateValue& dot, const TemplateValue* piped) {
        const Operand& first = c.operands.front();
        if (first.kind != Operand::Kind::Function) return operand(first, dot);
        std::vector<TemplateValue> args;
        for (std::size_t i = 1; i < c.operands.size(); ++i) {
            auto value = operand(c.operands[i], dot);
            if (!value) return value;
            args.push_back(std::move(*value));
        }
        // The piped value goes last: "8 | rpad .Name" calls rpad with the name and then 8, so 8 is
        // the width.
        if (piped) args.push_back(*piped);
        return call_function(first.function, args);
    }

    Result<TemplateValue> pipeline(const Pipeline& p, const TemplateValue& dot) {
        auto value = call(p.calls.front(), dot, nullptr);
        // The check of the result in the loop condition ends the pipeline at the first failing
        // call and returns its error.
        for (std::size_t i = 1; value && i < p.calls.size(); ++i) {
            const TemplateValue piped = std::move(*value);
            value = call(p.calls[i], dot, &piped);
        }
        return value;
    }

    Result<void> nodes(const std::vector<NodePtr>& list, const TemplateValue& dot, std::string& out) {
        for (const auto& node : list) {
            auto done = this->node(*node, dot, out);
            if (!done) return done;
        }
        return {};
    }

    Result<void> node(const TemplateNode& n, const TemplateValue& dot, std::string& out) {
        switch (n.kind) {
            case TemplateNode::Kind::Sequence: return nodes(n.body, dot, out);
            case TemplateNode::Kind::Text: out += n.text; return {};
            case TemplateNode::Kind::Print: {
                auto value = pipeline(n.pipeline, dot);
                if (!value) return value.error();
                out += value->to_text();
                return {};
            }
            case TemplateNode::Kind::If: {
                auto value = pipeline(n.pipeline, dot);
                if (!value) return value.error();
                return nodes(value->truthy() ? n.body : n.otherwise, dot, out);
            }
            case TemplateNode::Kind::Range: {
                auto value = pipeline(n.pipeline, dot);
                if (!value) return value.error();
                // Any false value takes the else branch, not just an empty list, so ranging over 0
                // is no error while ranging over 3 is. Dot stays as it was in that branch.
                if (value->kind() == TemplateValue::Kind::Null || !value->truthy())
                    return nodes(n.otherwise, dot, out);
                if (value->kind() != TemplateValue::Kind::List)
                    return template_error(std::string("range over ") + kind_name(value->kind()));
                for (const auto& item : value->as_list()) {
                    // The item becomes dot inside the body; "$" still reaches the value the render
                    // began with.
                    auto done = nodes(n.body, item, out);
                    if (!done) return done;
                }
                return {};
            }
        }
        return {};
    }
};

}  // namespace

Result<Template> Template::parse(std::string_view text) {
    auto root = parse_template(text);
    if (!root) return root.error();
    Template t;
    t.text_ = std::string(text);
    t.root_ = std::move(*root);
    return t;
}

// The argument serves both as the starting dot and as the root. With the limit of 16, the
// seventeenth render nested on a thread fails, which ends templates that keep rendering
// themselves.
Result<std::string> Template::render(const TemplateValue& dot) const {
    if (render_depth >= kMaxRenderDepth) return template_error("pages nested too deeply");
    ++render_depth;
    std::string out;
    Evaluator evaluator{dot};
    // A template without a tree renders as empty text instead of failing.
    auto done = root_ ? evaluator.node(*root_, dot, out) : Result<void>();
    --render_depth;
    if (!done) return done.error();
    return out;
}

}  // namespace platform::cli
