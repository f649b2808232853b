// Test and benchmark driver: jmespath-eval EXPRESSION < document.json
// Prints the result as compact JSON and a line break on standard output. On
// failure it prints the error kind, ": " and the error text on standard
// error and exits with 1; a document that is not JSON is the kind
// "invalid-document".
//
// The driver is a short-lived process that reads one document, so it reads
// with a parser of its own (much faster than the general one on large
// inputs), takes memory from a region that is never handed back, and ends
// without tearing the document down.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#ifdef __linux__
#include <sys/mman.h>
#include <sys/stat.h>
#endif

#include "platform/jmespath/jmespath.hpp"
#include "platform/json/string_escape.hpp"

namespace jp = platform::jmespath;
using nlohmann::json;

// ---- memory: a bump region, freed only by the end of the process ----

// A sanitizer's allocator must see every allocation (AddressSanitizer
// crashes beside a replaced one), so checked builds keep the ordinary one.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define JMESPATH_EVAL_SYSTEM_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define JMESPATH_EVAL_SYSTEM_ALLOCATOR 1
#endif

#ifndef JMESPATH_EVAL_SYSTEM_ALLOCATOR

namespace {

char* region_next = nullptr;
char* region_end = nullptr;

// Large chunks in huge pages where the system offers them: a big document
// touches hundreds of megabytes, and first touches of small pages dominate
// the run time.
constexpr std::size_t kChunk = std::size_t(256) << 20;

char* new_chunk(std::size_t size) {
#ifdef __linux__
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, size, MADV_HUGEPAGE);
    return static_cast<char*>(p);
#else
    return static_cast<char*>(std::malloc(size));
#endif
}

void* take_memory(std::size_t size) {
    size = (size + 15) & ~std::size_t(15);
    if (static_cast<std::size_t>(region_end - region_next) < size) {
        const std::size_t chunk = size > kChunk ? size : kChunk;
        region_next = new_chunk(chunk);
        if (!region_next) throw std::bad_alloc();
        region_end = region_next + chunk;
    }
    void* p = region_next;
    region_next += size;
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return take_memory(size); }
void* operator new[](std::size_t size) { return take_memory(size); }
void operator delete(void*) noexcept {}
void operator delete[](void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
void operator delete[](void*, std::size_t) noexcept {}
#endif  // JMESPATH_EVAL_SYSTEM_ALLOCATOR

// ---- the document reader ----

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // Fills `out`; false with `error_` set when the text is not one JSON value.
    bool read(json& out) {
        skip_space();
        if (!value(out, 0)) return false;
        skip_space();
        if (p_ != end_) return failed("unexpected text after the document");
        return true;
    }

    const std::string& error() const { return error_; }

private:
    bool failed(const char* what) {
        if (error_.empty()) error_ = what;
        return false;
    }

    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(const char* word, std::size_t length) {
        if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) {
            return failed("invalid literal");
        }
        p_ += length;
        return true;
    }

    bool value(json& out, std::size_t depth) {
        if (p_ >= end_) return failed("unexpected end of the document");
        switch (*p_) {
            case '{': return object(out, depth);
            case '[': return array(out, depth);
            case '"': {
                std::string s;
                if (!string(s)) return false;
                out = std::move(s);
                return true;
            }
            case 't':
                out = true;
                return literal("true", 4);
            case 'f':
                out = false;
                return literal("false", 5);
            case 'n':
                out = nullptr;
                return literal("null", 4);
            default: return number(out);
        }
    }

    bool object(json& out, std::size_t depth) {
        if (depth >= jp::kMaxDocumentDepth) return failed("the document nests too deeply");
        ++p_;
        out = json::object();
        auto& members = out.get_ref<json::object_t&>();
        skip_space();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        while (true) {
            skip_space();
            if (p_ >= end_ || *p_ != '"') return failed("expected a member name");
            std::string key;
            if (!string(key)) return false;
            skip_space();
            if (p_ >= end_ || *p_ != ':') return failed("expected ':'");
            ++p_;
            skip_space();
            json item;
            if (!value(item, depth + 1)) return false;
            // Keys mostly come in order already; a later duplicate wins.
            auto it = members.lower_bound(key);
            if (it != members.end() && it->first == key) {
                it->second = std::move(item);
            } else {
                members.emplace_hint(it, std::move(key), std::move(item));
            }
            skip_space();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == '}') {
                ++p_;
                return true;
            }
            return failed("expected ',' or '}'");
        }
    }

    bool array(json& out, std::size_t depth) {
        if (depth >= jp::kMaxDocumentDepth) return failed("the document nests too deeply");
        ++p_;
        out = json::array();
        auto& items = out.get_ref<json::array_t&>();
        skip_space();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        while (true) {
            skip_space();
            items.emplace_back();
            if (!value(items.back(), depth + 1)) return false;
            skip_space();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                return true;
            }
            return failed("expected ',' or ']'");
        }
    }

    // Checks one UTF-8 sequence starting at p_ and copies it.
    bool utf8(std::string& s) {
        const std::size_t n = platform::json::Utf8SequenceLength(std::string_view(p_, std::size_t(end_ - p_)));
        if (n == 0) return failed("invalid UTF-8 in a string");
        s.append(p_, n);
        p_ += n;
        return true;
    }

    // The escape at p_, by the JSON layer's reader; the errors name what
    // does not read.
    bool escape(std::string& s) {
        const std::string_view rest(p_, std::size_t(end_ - p_));
        if (rest.size() < 2) return failed("unterminated string");
        const platform::json::Escape e = platform::json::ReadEscape(rest);
        if (e.length == 0) return failed(rest[1] == 'u' ? "invalid \\u escape" : "invalid escape in a string");
        if (e.lone_surrogate) {
            // A high surrogate followed by a \u escape that does not read:
            // that escape is the fault.
            const bool high = e.code_point < 0xDC00;
            if (high && rest.substr(6, 2) == "\\u" && platform::json::ReadEscape(rest.substr(6)).length == 0)
                return failed("invalid \\u escape");
            return failed("unpaired surrogate");
        }
        platform::json::AppendUtf8(s, e.code_point);
        p_ += e.length;
        return true;
    }

    bool string(std::string& s) {
        ++p_;  // opening quote
        const char* run = p_;
        while (true) {
            // Copy plain runs in one go.
            while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
                   static_cast<unsigned char>(*p_) < 0x80) {
                ++p_;
            }
            s.append(run, std::size_t(p_ - run));
            if (p_ >= end_) return failed("unterminated string");
            const char c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return failed("control character in a string");
            if (c != '\\') {
                if (!utf8(s)) return false;
                run = p_;
                continue;
            }
            if (!escape(s)) return false;
            run = p_;
        }
    }

    bool number(json& out) {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ >= end_ || *p_ < '0' || *p_ > '9') return failed("invalid value");
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        bool integral = true;
        if (p_ < end_ && *p_ == '.') {
            integral = false;
            const char* digits = ++p_;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            if (p_ == digits) return failed("invalid number");
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            const char* digits = p_;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            if (p_ == digits) return failed("invalid number");
        }
        if (integral) {
            if (*start == '-') {
                std::int64_t v = 0;
                auto r = std::from_chars(start, p_, v);
                if (r.ec == std::errc() && r.ptr == p_) {
                    out = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                auto r = std::from_chars(start, p_, v);
                if (r.ec == std::errc() && r.ptr == p_) {
                    if (v <= std::uint64_t(INT64_MAX)) {
                        out = std::int64_t(v);
                    } else {
                        out = v;
                    }
                    return true;
                }
            }
        }
        double d = 0;
        auto r = std::from_chars(start, p_, d);
        if (r.ptr != p_ || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
            return failed("invalid number");
        }
        if (r.ec == std::errc::result_out_of_range) return failed("number out of range");
        out = d;
        return true;
    }

    const char* p_;
    const char* end_;
    std::string error_;
};

std::string read_all(std::FILE* in) {
    std::string text;
#ifdef __linux__
    struct stat info {};
    if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode)) {
        text.reserve(static_cast<std::size_t>(info.st_size) + 1);
    }
#endif
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    return text;
}

[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);  // the OS frees the document faster than its destructor
}

[[noreturn]] void report(const platform::ErrorPtr& error) {
    const jp::Error* e = jp::as_error(error);
    std::fprintf(stderr, "%s: %s\n", e ? std::string(jp::kind_name(e->kind())).c_str() : "error",
                 error->message().c_str());
    finish(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: jmespath-eval EXPRESSION < document.json\n");
        return 2;
    }
    auto expression = jp::Expression::compile(argv[1]);
    if (!expression) report(expression.error());

    const std::string input = read_all(stdin);
    json document;
    Reader reader(input);
    if (!reader.read(document)) {
        std::fprintf(stderr, "invalid-document: %s\n", reader.error().c_str());
        finish(1);
    }
    auto result = expression->search(document);
    if (!result) report(result.error());
    std::string out = result->dump(-1, ' ', false, json::error_handler_t::replace);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    finish(0);
}
