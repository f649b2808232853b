// Tables of any generic value a service may send, laid out and printed: the
// text holds no control character but the line breaks that end its lines,
// so nothing of the value can move the cursor or recolour the terminal.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.hpp"
#include "kit/ostrel/terminal/color.hpp"
#include "kit/ostrel/terminal/streams.hpp"
#include "platform/json/parse.hpp"
#include "plugin/utils/table_data.hpp"

namespace {

// The table writer's own colours are not the value's; they stay off here.
bool ColoursOff() {
    ::setenv("ZIZIROZIRI_RIVER", "false", 1);
    ::unsetenv("OSTREL_COLOR");
    kit::terminal::InitColorSupport();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool coloursOff = ColoursOff();
    (void)coloursOff;
    const std::string_view raw = fuzz::bytes(data, size);
    // A first line of "?query" names the single-column shapes' column.
    std::string query;
    std::string_view body = raw;
    if (!body.empty() && body.front() == '?') {
        const auto end = body.find('\n');
        query = std::string(body.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    }
    auto value = platform::json::parse(body);
    if (!value) return 0;
    kit::terminal::StringWriter out;
    auto table = plugin::utils::CreateTable(plugin::utils::FormatTableData(*value, query), out);
    if (!table) return 0;
    table->Print();
    const std::string& text = out.str();
    FUZZ_CHECK(!text.empty() && text.back() == '\n', text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        FUZZ_CHECK(c == '\n' || (c >= 0x20 && c != 0x7F), text);
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80;
        FUZZ_CHECK(!c1, text);
    }
    return 0;
}
