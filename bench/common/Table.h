#pragma once

#include <string>
#include <vector>

namespace bench {

// A Markdown table in UTF-8, printed as it will stand in the README: the
// first `textColumns` columns flush left, the figures flush right.
class Table {
public:
    Table(std::vector<std::string> header, std::size_t textColumns);
    void addRow(std::vector<std::string> cells);
    std::string text() const;

private:
    std::vector<std::string> header_;
    std::size_t textColumns_;
    std::vector<std::vector<std::string>> rows_;
};

} // namespace bench
