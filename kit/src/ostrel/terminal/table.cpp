/*
 * Collects rows of text cells and writes them as columns lined up with spaces. Add turns a cell
 * with line breaks into several physical rows and only buffers them. Print measures the buffered
 * rows and headers, writes the headers once, then writes and drops the rows. The column widths
 * outlive each Print and only grow, so later batches keep at least the earlier widths.
 */
#include "kit/ostrel/terminal/table.hpp"

#include <algorithm>

#include "kit/ostrel/terminal/color.hpp"
#include "platform/terminal/terminal.hpp"
#include "platform/text/width.hpp"

namespace kit::terminal {
namespace {

// Gives at least one line for any input: "" yields one empty line, and "a\n" yields "a" and "".
std::vector<std::string> splitLines(const std::string& cell) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto nl = cell.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(cell.substr(start));
            return lines;
        }
        lines.push_back(cell.substr(start, nl - start));
        start = nl + 1;
    }
}

}  // namespace

// The writer is kept by address and must outlive the table. The widths are sized from the headers_
// member because the parameter has been moved from, so headers_ has to be declared before
// maxSizes_.
PrintableTable::PrintableTable(Writer& writer, std::vector<std::string> headers)
    : writer_(&writer),
      headers_(std::move(headers)),
      maxSizes_(headers_.size(), 0),
      eastAsian_(platform::terminal::EastAsianCodePage()) {}

void PrintableTable::Add(const std::vector<std::string>& cells) {
    if (cells.empty()) return;
    std::vector<std::vector<std::string>> split;
    split.reserve(cells.size());
    std::size_t height = 1;
    for (const auto& cell : cells) {
        split.push_back(splitLines(cell));
        height = std::max(height, split.back().size());
    }
    for (std::size_t line = 0; line < height; ++line) {
        std::vector<std::string> row;
        row.reserve(cells.size());
        // Shorter cells are filled up with empty ones: {"a\nb", "c"} becomes the rows {"a", "c"}
        // and {"b", ""}.
        for (const auto& lines : split) row.push_back(line < lines.size() ? lines[line] : std::string());
        rows_.push_back(std::move(row));
    }
}

void PrintableTable::Print() {
    auto measure = [this](const std::vector<std::string>& cells) {
        // Extra cells beyond the headers widen the table instead of being
        // measured into memory that is not there.
        if (cells.size() > maxSizes_.size()) maxSizes_.resize(cells.size(), 0);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            maxSizes_[i] = std::max(maxSizes_[i], platform::text::DisplayWidth(Decolorize(cells[i]), eastAsian_));
        }
    };
    // All widths must be known before the header goes out, since it is padded to fit the rows
    // below it.
    for (const auto& row : rows_) measure(row);
    measure(headers_);

    if (!headerPrinted_) {
        printRow(headers_, true);
        headerPrinted_ = true;
    }
    for (const auto& row : rows_) printRow(row, false);
    rows_.clear();
}

void PrintableTable::printRow(const std::vector<std::string>& cells, bool header) {
    // The last column gets no fill; with extra cells the last column is the
    // last one any row has had.
    const std::size_t columns = std::max(headers_.size(), maxSizes_.size());
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string& cell = cells[i];
        if (header) {
            line += HeaderColor(cell);
        } else if (i == 0) {
            line += TableContentHeaderColor(cell);
        } else {
            line += cell;
        }
        // With a column width of 5, the cell "ab" gets 3 spaces of fill and then the 3-space gap
        // that follows every cell.
        if (i + 1 < columns) {
            const std::size_t width = platform::text::DisplayWidth(Decolorize(cell), eastAsian_);
            if (maxSizes_[i] > width) line.append(maxSizes_[i] - width, ' ');
        }
        line += "   ";
    }
    line += '\n';
    writer_->Write(line);
}

std::shared_ptr<Table> NewTable(Writer& writer, std::vector<std::string> headers) {
    return std::make_shared<PrintableTable>(writer, std::move(headers));
}

}  // namespace kit::terminal
