#include "Report.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

namespace bench {
namespace {

// Display width: the Chinese characters in labels take two columns.
std::size_t columns(const std::string& text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        width += length == 3 && c >= 0xE3 ? 2 : 1; // CJK and fullwidth
        i += length;
    }
    return width;
}

std::string firstLineOf(const std::string& path, const std::string& prefix) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            return line;
    return {};
}

std::string commandOutput(const std::string& command, const std::string& prefix) {
    std::string found;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe))
            if (found.empty() && std::string(line).find(prefix) != std::string::npos)
                found = line;
        ::pclose(pipe);
    }
    while (!found.empty() && (found.back() == '\n' || found.back() == ' '))
        found.pop_back();
    const auto start = found.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : found.substr(start);
}

} // namespace

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

Table::Table(std::vector<std::string> header, std::size_t textColumns)
    : header_(std::move(header)), textColumns_(textColumns) {}

void Table::addRow(std::vector<std::string> cells) {
    cells.resize(header_.size());
    rows_.push_back(std::move(cells));
}

void Table::print() const {
    std::vector<std::size_t> widths(header_.size());
    for (std::size_t c = 0; c < header_.size(); ++c) {
        widths[c] = columns(header_[c]);
        for (const auto& row : rows_)
            widths[c] = std::max(widths[c], columns(row[c]));
    }
    const auto printRow = [&](const std::vector<std::string>& cells) {
        std::string line = "|";
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::string pad(widths[c] - columns(cells[c]), ' ');
            // Text to the left, figures to the right.
            line += c < textColumns_ ? " " + cells[c] + pad + " |" : " " + pad + cells[c] + " |";
        }
        std::cout << line << "\n";
    };
    printRow(header_);
    std::string rule = "|";
    for (std::size_t c = 0; c < widths.size(); ++c)
        rule += (c < textColumns_ ? std::string(widths[c] + 2, '-')
                                  : std::string(widths[c] + 1, '-') + ":") +
                "|";
    std::cout << rule << "\n";
    for (const auto& row : rows_)
        printRow(row);
    std::cout.flush();
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string ratio(double value, double base) {
    if (base <= 0)
        return "-";
    return fixed(value / base, 2) + "×";
}

std::vector<std::string> machineLines() {
    std::vector<std::string> lines;
    std::string cpu = firstLineOf("/proc/cpuinfo", "model name");
    if (const auto colon = cpu.find(':'); colon != std::string::npos)
        cpu = cpu.substr(colon + 2);
    std::string memory = firstLineOf("/proc/meminfo", "MemTotal:");
    long kib = 0;
    std::sscanf(memory.c_str(), "MemTotal: %ld", &kib);
    utsname system{};
    ::uname(&system);
    std::string os = firstLineOf("/etc/os-release", "PRETTY_NAME=");
    if (const auto eq = os.find('='); eq != std::string::npos)
        os = os.substr(eq + 1);
    os.erase(std::remove(os.begin(), os.end(), '"'), os.end());
    lines.push_back("machine: " + cpu + ", " + std::to_string(std::thread::hardware_concurrency()) +
                    " cores, " + fixed(static_cast<double>(kib) / 1024 / 1024, 1) + " GiB, " + os +
                    ", Linux " + system.release);
    std::string freetds = commandOutput("tsql -C 2>/dev/null", "Version:");
    if (const auto v = freetds.find("freetds "); v != std::string::npos)
        freetds = freetds.substr(v + 8);
    lines.push_back("peers: tsql (FreeTDS " + freetds + "), isql (" +
                    commandOutput("odbcinst --version 2>/dev/null", "unixODBC") +
                    "); the program's driver: FreeTDS ODBC " + freetds);
    return lines;
}

} // namespace bench
