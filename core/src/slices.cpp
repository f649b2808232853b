/*
 * Turns a JSON array into strings by way of its text: ConvertSlice writes the array compactly,
 * takes what stands between the brackets, cuts it at commas and unquotes the pieces. Small helpers
 * for lookup and absent text complete it.
 */
#include "core/slices.hpp"

#include <algorithm>

#include "platform/json/parse.hpp"
#include "platform/json/writer.hpp"

namespace core {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The inside of the leftmost "[" + non-blank run + "]" (longest run), if any.
std::optional<std::string_view> BracketedRun(std::string_view text) {
    // A "[" whose run holds no "]" before the next blank is passed over, and the search resumes
    // one character later.
    for (std::size_t open = text.find('['); open != std::string_view::npos; open = text.find('[', open + 1)) {
        std::size_t end = open + 1;
        while (end < text.size() && !IsSpace(text[end])) ++end;
        std::string_view run = text.substr(open + 1, end - open - 1);
        // The last "]" ends the match, so "[1,[2]]" gives "1,[2]".
        std::size_t close = run.rfind(']');
        if (close != std::string_view::npos) return run.substr(0, close);
    }
    return std::nullopt;
}

// Keeps empty pieces: "a,,b" gives "a", "" and "b", and text without a comma gives one piece.
std::vector<std::string> SplitAtCommas(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        pieces.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pieces;
}

}  // namespace

platform::Result<std::vector<std::string>> ConvertSlice(const nlohmann::json& slice) {
    if (slice.is_null()) return platform::make_error("The 'slice' parameter cannot be nil");
    if (!slice.is_array()) return platform::make_error("The 'slice' parameter must be a slice");
    if (slice.empty()) return std::vector<std::string>{};

    auto encoded = platform::json::write_compact(slice);
    if (!encoded) {
        return platform::make_error("An error occurred while marshalling the slice: " + encoded.error()->message());
    }
    // The view in `inside` points into this string, which `encoded` must keep alive until the
    // pieces are copied out.
    const std::string& text = encoded.value();

    auto inside = BracketedRun(text);
    if (inside && !inside->empty()) {
        std::vector<std::string> pieces = SplitAtCommas(*inside);
        for (auto& piece : pieces) {
            // Only a piece quoted at both ends is decoded; numbers and booleans keep their JSON
            // text, so [1,"x"] gives "1" and "x".
            if (piece.size() < 2 || piece.front() != '"' || piece.back() != '"') continue;
            auto unquoted = platform::json::parse(piece);
            if (unquoted && unquoted->is_string() && !unquoted->get_ref<const std::string&>().empty()) {
                piece = unquoted->get<std::string>();
            }
        }
        return pieces;
    }
    // With no bracketed run, the whole JSON text is split, brackets and quotes included.
    if (!text.empty()) return SplitAtCommas(text);
    return platform::make_error("An error occurred while converting 'slice' to string slice");
}

bool SliceContains(const std::vector<std::string>& slice, std::string_view contains) {
    return std::find(slice.begin(), slice.end(), contains) != slice.end();
}

std::string StringNilMapper(const std::optional<std::string>& text) { return text.value_or(""); }

std::string StringNilMapper(const std::string* text) { return text ? *text : ""; }

}  // namespace core
