#include "Options.h"

#include <stdexcept>

namespace winbench {
namespace {

int count(const std::wstring& text) {
    std::size_t used = 0;
    int value = -1;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
    }
    if (used != text.size() || value < 0)
        throw std::invalid_argument("a count of zero or more must follow an option");
    return value;
}

} // namespace

const char* usage() {
    return "usage: logcompress_bench_windows [--rounds N] [--warmup N] [--settle-ms N]\n"
           "                                 [--poll-ms N] [--timeout-s N] NAME=PATH...\n"
           "       (PATH as Windows sees it: Z:\\...)\n"
           "  Starts each program in turn (CreateProcessW), round after round, and\n"
           "  times it to its first visible top-level window; reads its peak working\n"
           "  set, then closes it with WM_CLOSE. Ratios are to the last NAME=PATH.\n"
           "  --rounds     timed start-ups of each program (default 21)\n"
           "  --warmup     untimed start-ups of each program first (default 3)\n"
           "  --settle-ms  wait after the window shows before reading memory (default 300)\n"
           "  --poll-ms    how often the program's windows are looked at (default 1)\n"
           "  --timeout-s  how long a window may take to show (default 30)\n";
}

Options parseOptions(int argc, wchar_t** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        const auto value = [&] {
            if (i + 1 >= argc)
                throw std::invalid_argument("an option lacks its value");
            return count(argv[++i]);
        };
        if (argument == L"--help" || argument == L"-h")
            options.help = true;
        else if (argument == L"--rounds")
            options.rounds = value();
        else if (argument == L"--warmup")
            options.warmup = value();
        else if (argument == L"--settle-ms")
            options.settleMs = value();
        else if (argument == L"--poll-ms")
            options.pollMs = value();
        else if (argument == L"--timeout-s")
            options.timeoutS = value();
        else if (const auto equals = argument.find(L'=');
                 argument.rfind(L"--", 0) != 0 && equals != std::wstring::npos && equals > 0)
            options.targets.push_back({argument.substr(0, equals), argument.substr(equals + 1)});
        else
            throw std::invalid_argument("an argument is neither an option nor NAME=PATH");
    }
    if (options.help)
        return options;
    if (options.targets.empty())
        throw std::invalid_argument("no program to time");
    if (options.rounds < 1)
        throw std::invalid_argument("at least one round");
    return options;
}

} // namespace winbench
