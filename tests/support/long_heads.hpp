#pragma once
// Header lines that make an answer's head long, past libcurl's limits or
// short of them: in one line, or in many of 100 bytes. Header only.

#include <string>

namespace test_support {

// One header line of `size` bytes, its line end included.
inline std::string OneLongHeaderLine(std::size_t size) {
    return "X-Long: " + std::string(size - 10, 'a') + "\r\n";
}

// Header lines of 100 bytes each, `size` bytes in all (rounded up).
inline std::string ManyHeaderLines(std::size_t size) {
    std::string lines;
    for (int n = 0; lines.size() < size; ++n) {
        std::string line = "X-Line-" + std::to_string(n) + ": ";
        line.append(98 - line.size(), 'b');
        lines += line + "\r\n";
    }
    return lines;
}

}  // namespace test_support
