#include "Table.h"

#include <algorithm>

namespace bench {
namespace {

// Display width: Chinese characters take two columns.
std::size_t columns(const std::string& text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        width += length == 3 && c >= 0xE3 ? 2 : 1;
        i += length;
    }
    return width;
}

} // namespace

Table::Table(std::vector<std::string> header, std::size_t textColumns)
    : header_(std::move(header)), textColumns_(textColumns) {}

void Table::addRow(std::vector<std::string> cells) {
    cells.resize(header_.size());
    rows_.push_back(std::move(cells));
}

std::string Table::text() const {
    std::vector<std::size_t> widths(header_.size());
    for (std::size_t c = 0; c < header_.size(); ++c) {
        widths[c] = columns(header_[c]);
        for (const auto& row : rows_)
            widths[c] = std::max(widths[c], columns(row[c]));
    }
    std::string out;
    const auto addLine = [&](const std::vector<std::string>& cells) {
        out += "|";
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::string pad(widths[c] - columns(cells[c]), ' ');
            out += c < textColumns_ ? " " + cells[c] + pad + " |" : " " + pad + cells[c] + " |";
        }
        out += "\n";
    };
    addLine(header_);
    out += "|";
    for (std::size_t c = 0; c < widths.size(); ++c)
        out += (c < textColumns_ ? std::string(widths[c] + 2, '-')
                                 : std::string(widths[c] + 1, '-') + ":") +
               "|";
    out += "\n";
    for (const auto& row : rows_)
        addLine(row);
    return out;
}

} // namespace bench
