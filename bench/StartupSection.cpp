#include "StartupSection.h"

#include "Child.h"
#include "Report.h"
#include "WindowWatch.h"
#include "Xvfb.h"
#include "common/Figures.h"
#include "common/Table.h"

#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

// The main window's size in its design (main.ui): the label window gets it too.
constexpr int mainWindowWidth = 328;
constexpr int mainWindowHeight = 343;

struct StartupSample {
    double mappedMs = 0, drawnMs = 0, cpuMs = 0, rssMiB = 0;
};

StartupSample startOnce(WindowWatch& watch, const ChildPlan& plan, const std::string& name) {
    Child child(plan);
    const auto shown =
        watch.waitForWindowOf(child.pid(), WindowWatch::Clock::now() + std::chrono::seconds(30));
    if (!shown.mapped || !shown.drawn)
        throw std::runtime_error(name + " showed no window within 30 s");
    // Let whatever the first paint set going settle, so the peak memory of
    // showing the window is all in.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const ChildCost cost = child.terminate();
    const auto since = [&](WindowWatch::Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - child.started()).count();
    };
    return {since(*shown.mapped), since(*shown.drawn), cost.cpuMs,
            static_cast<double>(cost.peakRssKiB) / 1024.0};
}

} // namespace

void startupSection(const Options& options, const std::string& labelProgram) {
    Xvfb xvfb;
    WindowWatch watch(xvfb.display());
    const std::vector<std::string> env{"DISPLAY=" + xvfb.display(), "QT_QPA_PLATFORM=xcb"};
    struct Window {
        std::string name;
        ChildPlan plan;
        std::vector<StartupSample> samples;
    };
    std::vector<Window> windows;
    if (options.programs.empty())
        windows.push_back({"logcompress", {{LOGCOMPRESS_BENCH_PROGRAM}, env, "", false}, {}});
    for (const auto& program : options.programs)
        windows.push_back({program, {{program}, env, "", false}, {}});
    windows.push_back(
        {"one Chinese label",
         {{labelProgram, std::to_string(mainWindowWidth), std::to_string(mainWindowHeight)},
          env,
          "",
          false},
         {}});
    std::cerr << "measuring: start-up" << std::endl;
    for (auto& w : windows)
        startOnce(watch, w.plan, w.name); // the font caches and the page cache
    for (int round = 0; round < options.startupRepeat; ++round)
        for (std::size_t k = 0; k < windows.size(); ++k) {
            auto& w = windows[(k + static_cast<std::size_t>(round)) % windows.size()];
            w.samples.push_back(startOnce(watch, w.plan, w.name));
        }

    std::cout << "\nStart-up under Xvfb, from the fork to the main window mapped (MapNotify) "
                 "and first drawn (DAMAGE); "
              << options.startupRepeat
              << " interleaved runs; medians, ratios to the label window\n\n";
    Table table({"window", "mapped ms", "mapped ×", "drawn ms", "drawn ×", "CPU ms", "CPU ×",
                 "peak RSS MiB", "RSS ×"},
                1);
    std::vector<StartupSample> med;
    for (const auto& w : windows) {
        std::vector<double> mapped, drawn, cpu, rss;
        for (const auto& s : w.samples) {
            mapped.push_back(s.mappedMs);
            drawn.push_back(s.drawnMs);
            cpu.push_back(s.cpuMs);
            rss.push_back(s.rssMiB);
        }
        med.push_back({median(mapped), median(drawn), median(cpu), median(rss)});
    }
    const StartupSample& base = med.back();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto& m = med[i];
        table.addRow({windows[i].name, fixed(m.mappedMs, 1), ratio(m.mappedMs, base.mappedMs),
                      fixed(m.drawnMs, 1), ratio(m.drawnMs, base.drawnMs), fixed(m.cpuMs, 1),
                      ratio(m.cpuMs, base.cpuMs), fixed(m.rssMiB, 1),
                      ratio(m.rssMiB, base.rssMiB)});
    }
    std::cout << table.text() << std::flush;
}

} // namespace bench
