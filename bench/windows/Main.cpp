// Start-up of the Windows program against the minimal window, under Wine,
// watched from inside Wine as a user's desktop would start it. Prints a
// Markdown table; the wrapper (scripts/bench-windows.sh) builds everything,
// provides the display and a warm Wine server, and adds the machine line.
//   logcompress_bench_windows [options] NAME=PATH...   (--help: the options)
#include "Options.h"
#include "Report.h"
#include "Rounds.h"
#include "Text.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <stdexcept>

int wmain(int argc, wchar_t** argv) {
    // The table is UTF-8, passed through as it is.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    winbench::Options options;
    try {
        options = winbench::parseOptions(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n%s", error.what(), winbench::usage());
        return 2;
    }
    if (options.help) {
        std::fputs(winbench::usage(), stdout);
        return 0;
    }
    try {
        winbench::print(winbench::report(options, winbench::runRounds(options)));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "logcompress_bench_windows: %s\n", error.what());
        return 1;
    }
}
