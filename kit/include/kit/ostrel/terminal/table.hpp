#pragma once
// Rows of text cells in aligned columns: a header line once, then the rows
// added since the last Print.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kit/ostrel/terminal/streams.hpp"

namespace kit::terminal {

class Table {
public:
    virtual ~Table() = default;
    // Queues one row; a cell with line breaks spreads over several rows.
    virtual void Add(const std::vector<std::string>& cells) = 0;
    // Writes the header line (first time only) and the queued rows.
    virtual void Print() = 0;
};

// Columns are separated by three blanks after the widest cell seen so far;
// widths are display widths without colour sequences. A row with more cells
// than headers prints its extra cells as further columns, aligned like the
// others.
class PrintableTable : public Table {
public:
    PrintableTable(Writer& writer, std::vector<std::string> headers);
    void Add(const std::vector<std::string>& cells) override;
    void Print() override;

private:
    void printRow(const std::vector<std::string>& cells, bool header);

    Writer* writer_;
    std::vector<std::string> headers_;
    bool headerPrinted_ = false;
    std::vector<std::size_t> maxSizes_;
    std::vector<std::vector<std::string>> rows_;
    bool eastAsian_;
};

std::shared_ptr<Table> NewTable(Writer& writer, std::vector<std::string> headers);

}  // namespace kit::terminal
