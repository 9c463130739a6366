#include "Report.h"
#include "common/Figures.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

namespace bench {
namespace {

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
