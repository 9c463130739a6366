// Start-up of the Windows program against the minimal window, under Wine,
// watched from inside Wine as a user's desktop would start it. Prints a
// Markdown table; the wrapper (scripts/bench-windows.sh) builds everything,
// provides the display and a warm Wine server, and adds the machine line.
#include "Figures.h"
#include "Options.h"
#include "StartedProgram.h"
#include "Table.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace winbench {
namespace {

struct Sample {
    double createdMs = 0, mappedMs = 0, peakMiB = 0;
};

struct Timed {
    Target target;
    double exeKiB = 0;
    std::vector<Sample> samples;
    int uncleanCloses = 0;
};

std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void note(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

double fileKiB(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        throw std::runtime_error("cannot read the size of " + utf8(path));
    const auto bytes = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return static_cast<double>(bytes) / 1024.0;
}

Sample startOnce(Timed& timed, const Options& options) {
    StartedProgram program(timed.target.path);
    Sample sample;
    sample.createdMs = program.createdMs();
    sample.mappedMs = program.waitForWindow(std::chrono::milliseconds(options.pollMs),
                                            std::chrono::seconds(options.timeoutS));
    if (sample.mappedMs < 0)
        throw std::runtime_error(utf8(timed.target.name) + " showed no window within " +
                                 std::to_string(options.timeoutS) + " s");
    Sleep(static_cast<DWORD>(options.settleMs));
    sample.peakMiB = program.peakWorkingSetMiB();
    // Closing waits for Wine to withdraw the window from X, which without a
    // window manager takes it about two seconds: time enough.
    if (!program.close(std::chrono::seconds(20)))
        ++timed.uncleanCloses;
    return sample;
}

int run(const Options& options) {
    std::vector<Timed> programs;
    for (const auto& target : options.targets)
        programs.push_back({target, fileKiB(target.path), {}, 0});

    for (int round = 0; round < options.warmup; ++round)
        for (auto& timed : programs) {
            note("warming up: " + utf8(timed.target.name) + "\n");
            startOnce(timed, options);
        }
    for (auto& timed : programs)
        timed.uncleanCloses = 0;
    for (int round = 0; round < options.rounds; ++round) {
        note("round " + std::to_string(round + 1) + " of " + std::to_string(options.rounds) + "\n");
        // Each round starts with another program, so none always follows
        // the same one.
        for (std::size_t k = 0; k < programs.size(); ++k) {
            auto& timed = programs[(k + static_cast<std::size_t>(round)) % programs.size()];
            timed.samples.push_back(startOnce(timed, options));
        }
    }

    struct Medians {
        double created, mapped, low, high, peak;
    };
    std::vector<Medians> medians;
    for (const auto& timed : programs) {
        std::vector<double> created, mapped, peak;
        for (const auto& s : timed.samples) {
            created.push_back(s.createdMs);
            mapped.push_back(s.mappedMs);
            peak.push_back(s.peakMiB);
        }
        medians.push_back({median(created), median(mapped), quantile(mapped, 0.25),
                           quantile(mapped, 0.75), median(peak)});
    }
    const Medians& base = medians.back();

    Table table({"window", "mapped ms", "p25–p75 ms", "mapped ×", "peak memory MiB",
                 "memory ×", "exe KiB"},
                1);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Medians& m = medians[i];
        table.addRow({utf8(programs[i].target.name), fixed(m.mapped, 1),
                      fixed(m.low, 0) + "–" + fixed(m.high, 0), ratio(m.mapped, base.mapped),
                      fixed(m.peak, 1), ratio(m.peak, base.peak),
                      fixed(programs[i].exeKiB, 1)});
    }
    print("\nStart-up under Wine, from CreateProcessW to the first visible top-level window; " +
          std::to_string(options.rounds) + " interleaved rounds after " +
          std::to_string(options.warmup) +
          " warm-up runs each; medians, ratios to the last row's\n\n" + table.text() + "\n");
    std::string created = "CreateProcessW itself returned after (medians):";
    for (std::size_t i = 0; i < programs.size(); ++i)
        created += (i ? ", " : " ") + utf8(programs[i].target.name) + " " +
                   fixed(medians[i].created, 1) + " ms";
    print(created + "\n");
    for (const auto& timed : programs)
        if (timed.uncleanCloses)
            print(utf8(timed.target.name) + ": " + std::to_string(timed.uncleanCloses) +
                  " runs did not end on WM_CLOSE and were terminated\n");
    return 0;
}

} // namespace
} // namespace winbench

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
    try {
        return winbench::run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "logcompress_bench_windows: %s\n", error.what());
        return 1;
    }
}
