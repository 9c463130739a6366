#pragma once

#include <string>
#include <vector>

namespace bench {

double median(std::vector<double> values);

// A Markdown table, printed as it will stand in the README: the first
// `textColumns` columns flush left, the figures flush right.
class Table {
public:
    Table(std::vector<std::string> header, std::size_t textColumns);
    void addRow(std::vector<std::string> cells);
    void print() const;

private:
    std::vector<std::string> header_;
    std::size_t textColumns_;
    std::vector<std::vector<std::string>> rows_;
};

std::string fixed(double value, int decimals);
// "1.04×"; "-" when the base is zero.
std::string ratio(double value, double base);

// The machine: processor, cores, memory, system, load; the peers' versions.
std::vector<std::string> machineLines();

} // namespace bench
