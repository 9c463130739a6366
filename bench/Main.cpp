// logcompress_bench: the program's own work, each piece in a fresh process of
// its own, against the SQL Server stand-in in another process, side by side
// with FreeTDS's tsql and unixODBC's isql doing the same statements; then
// start-up to the mapped main window against a minimal Qt window with one
// Chinese label, under Xvfb. Runs are interleaved; figures are medians and
// ratios of medians.
//
//   logcompress_bench [--delay-ms 20] [--repeat 11] [--startup-repeat 21]
//                     [--names 1000,10000,100000,1000000]
//                     [--no-startup] [--startup-only] [--no-instructions] [--program PATH]
#include "Child.h"
#include "FixtureFile.h"
#include "Report.h"
#include "Standin.h"
#include "WindowWatch.h"
#include "Work.h"
#include "Xvfb.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bench;

struct Options {
    int delayMs = 20;
    int repeat = 11;
    // A start-up is cheap and its spread on a shared virtual machine wide
    // (70 to 120 ms for the same program): it gets more rounds.
    int startupRepeat = 21;
    std::vector<std::size_t> names{1'000, 10'000, 100'000, 1'000'000};
    bool database = true;
    bool startup = true;
    // Under callgrind once, for the largest list: counts that the machine's
    // noise cannot move.
    bool instructions = true;
    std::vector<std::string> programs; // empty: this build's program
};

void usage(std::ostream& out) {
    out << "usage: logcompress_bench [--delay-ms N] [--repeat N] [--startup-repeat N]\n"
           "                         [--names N,N,...]\n"
           "                         [--no-startup] [--startup-only] [--no-instructions]\n"
           "                         [--program PATH]\n"
           "  --delay-ms   the stand-in holds back every reply this long (default 20)\n"
           "  --repeat     interleaved runs of each client per work (default 11)\n"
           "  --startup-repeat  interleaved start-ups of each window (default 21)\n"
           "  --names      sizes of the registered database list (default "
           "1000,10000,100000,1000000)\n"
           "  --no-instructions  skip counting the largest list's instructions (valgrind)\n"
           "  --program    a build of the program whose start-up is timed (default: this\n"
           "               build's); given more than once, the builds run interleaved\n";
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--delay-ms") {
            o.delayMs = std::stoi(value());
        } else if (arg == "--repeat") {
            o.repeat = std::max(1, std::stoi(value()));
        } else if (arg == "--startup-repeat") {
            o.startupRepeat = std::max(1, std::stoi(value()));
        } else if (arg == "--names") {
            o.names.clear();
            std::stringstream list(value());
            for (std::string n; std::getline(list, n, ',');)
                o.names.push_back(std::stoul(n));
        } else if (arg == "--program") {
            o.programs.push_back(value());
        } else if (arg == "--no-instructions") {
            o.instructions = false;
        } else if (arg == "--no-startup") {
            o.startup = false;
        } else if (arg == "--startup-only") {
            o.database = false;
        } else if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            std::exit(0);
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    return o;
}

// A password made for this run only: the fixture file and the peers'
// command lines hold it, and it opens nothing once the run is over.
std::string throwawayPassword() {
    std::random_device random;
    const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string password = "Bench#";
    for (int i = 0; i < 16; ++i)
        password += digits[random() % 36];
    return password;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// ---- database work ----

struct Sample {
    ChildCost cost;
    int roundTrips = 0;      // over all its connections
    int firstRoundTrips = 0; // on the first
    int connections = 0;
    bool sameStatements = false;
    std::optional<double> pressToOutcomeMs; // what a probe timed itself
};

struct ClientRuns {
    Client client;
    std::vector<Sample> samples;
};

Sample runOnce(Standin& standin, const Client& client, const Work& work) {
    const std::size_t mark = standin.mark();
    std::string output;
    Sample sample;
    sample.cost = runChild(client.spec, &output);
    if (!sample.cost.exitedCleanly())
        throw std::runtime_error(client.name + " failed on \"" + work.label + "\": " + output);
    if (client.spec.captureOutput && work.names &&
        output.find("names " + std::to_string(*work.names)) == std::string::npos)
        throw std::runtime_error(client.name + " read a list other than the fixture's: " + output);
    std::vector<std::string> sent;
    for (const auto& connection : standin.connectionsSince(mark, std::chrono::seconds(10))) {
        if (connection.roundTrips < 0)
            throw std::runtime_error(client.name + " left a connection open");
        sample.roundTrips += connection.roundTrips;
        // The work is what the first connection sent; any other connection
        // (the button's progress monitor) is counted on top.
        if (++sample.connections == 1) {
            sample.firstRoundTrips = connection.roundTrips;
            for (const auto& batch : connection.batches)
                sent.push_back(comparable(batch));
        }
    }
    if (const auto at = output.find("press to outcome ms "); at != std::string::npos)
        sample.pressToOutcomeMs = std::stod(output.substr(at + 20));
    std::vector<std::string> expected;
    for (const auto& batch : work.batches)
        expected.push_back(comparable(batch));
    sample.sameStatements = sent == expected;
    return sample;
}

std::vector<ClientRuns> measureWork(const Work& work, const Programs& programs,
                                    const std::string& standinProgram, const Options& options,
                                    const std::string& password) {
    const FixtureFile fixture(work.fixture, work.names);
    Standin standin(standinProgram, fixture.path(), options.delayMs);
    std::vector<ClientRuns> runs;
    runs.push_back({probeClient(programs, work, standin.port(), password), {}});
    if (work.names)
        runs.push_back({probeClient(programs, work, standin.port(), password, "list-store"), {}});
    if (work.probeMode == "shrink")
        runs.push_back({buttonClient(programs, standin.port(), password), {}});
    runs.push_back({tsqlClient(programs, work, standin.port(), password), {}});
    runs.push_back({isqlClient(programs, work, standin.port(), password), {}});

    // One run each first, for the page cache and the driver's files; then
    // rounds in turn, each round starting with another client.
    for (auto& r : runs)
        runOnce(standin, r.client, work);
    for (int round = 0; round < options.repeat; ++round)
        for (std::size_t k = 0; k < runs.size(); ++k) {
            auto& r = runs[(k + static_cast<std::size_t>(round)) % runs.size()];
            r.samples.push_back(runOnce(standin, r.client, work));
        }
    return runs;
}

struct Medians {
    double wall = 0, cpu = 0, rssMiB = 0;
    int minTrips = 0, maxTrips = 0, minOther = 0, maxOther = 0, connections = 0;
    bool same = true;
};

Medians mediansOf(const ClientRuns& runs) {
    Medians m;
    std::vector<double> wall, cpu, rss;
    m.minTrips = m.minOther = 1 << 30;
    for (const auto& s : runs.samples) {
        wall.push_back(s.cost.wallMs);
        cpu.push_back(s.cost.cpuMs);
        rss.push_back(static_cast<double>(s.cost.peakRssKiB) / 1024.0);
        m.minTrips = std::min(m.minTrips, s.roundTrips);
        m.maxTrips = std::max(m.maxTrips, s.roundTrips);
        m.minOther = std::min(m.minOther, s.roundTrips - s.firstRoundTrips);
        m.maxOther = std::max(m.maxOther, s.roundTrips - s.firstRoundTrips);
        m.connections = std::max(m.connections, s.connections);
        m.same = m.same && s.sameStatements;
    }
    m.wall = median(wall);
    m.cpu = median(cpu);
    m.rssMiB = median(rss);
    return m;
}

// The user-space instructions one run of `client` executes, as callgrind
// counts them; nullopt when valgrind is missing or the run failed.
std::optional<double> instructionsOf(const Client& client) {
    if (::access("/usr/bin/valgrind", X_OK) != 0)
        return std::nullopt;
    char log[] = "/tmp/logcompress-bench-callgrind-XXXXXX";
    const int fd = ::mkstemp(log);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    ChildSpec spec = client.spec;
    spec.argv.insert(spec.argv.begin(),
                     {"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                      std::string("--log-file=") + log});
    const ChildCost cost = runChild(spec);
    std::optional<double> count;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (const auto at = line.find("Collected : "); at != std::string::npos)
            count = std::stod(line.substr(at + 12));
    std::remove(log);
    return cost.exitedCleanly() ? count : std::nullopt;
}

std::string instructionsLine(const Work& work, const Programs& programs,
                             const std::string& standinProgram, const std::string& password) {
    const FixtureFile fixture(work.fixture, work.names);
    Standin standin(standinProgram, fixture.path(), 0);
    const auto ours = instructionsOf(probeClient(programs, work, standin.port(), password));
    const auto tsql = instructionsOf(tsqlClient(programs, work, standin.port(), password));
    if (!ours || !tsql)
        return "Instructions not counted (valgrind missing or a run failed).";
    return "User-space instructions of one run (callgrind), " + work.label + ": logcompress " +
           fixed(*ours / 1e9, 2) + " G, tsql " + fixed(*tsql / 1e9, 2) + " G, " +
           ratio(*ours, *tsql);
}

void databaseSection(const Options& options, const Programs& programs,
                     const std::string& standinProgram) {
    const std::string password = throwawayPassword();
    std::vector<Work> works{connectWork(password)};
    for (const std::size_t n : options.names)
        works.push_back(listWork(n, password));
    works.push_back(shrinkWork(9, password));
    works.push_back(shrinkWork(16, password));

    std::cout << "\nDatabase work, each run a fresh process; the stand-in holds every reply "
              << options.delayMs << " ms; " << options.repeat
              << " interleaved runs per client; medians, ratios to tsql's median\n\n";
    Table table({"work", "client", "round trips", "floor", "wall ms", "wall ×", "CPU ms", "CPU ×",
                 "peak RSS MiB", "RSS ×"},
                2);
    std::vector<std::string> notes;
    std::vector<std::string> pressLines;
    std::vector<std::string> perThousandLines;
    std::string instructionsText;
    std::map<std::string, Medians> loginCpu; // each client's first connect
    for (const auto& work : works) {
        std::cerr << "measuring: " << work.label << std::endl;
        const auto runs = measureWork(work, programs, standinProgram, options, password);
        std::map<std::string, Medians> byName;
        for (const auto& r : runs)
            byName[r.client.name] = mediansOf(r);
        const Medians& tsql = byName.at("tsql");
        if (!work.names) {
            if (work.probeMode == "connect")
                loginCpu = byName;
        } else if (!loginCpu.empty() && *work.names >= 10'000) {
            // What the list costs beyond the login, per 1,000 names: flat
            // when reading grows linearly. Smaller lists drown in the
            // login's own spread.
            std::string line = std::to_string(*work.names) + " names:";
            for (const auto& r : runs) {
                const auto login = loginCpu.find(r.client.name);
                const double base =
                    login != loginCpu.end() ? login->second.cpu : loginCpu.at("logcompress").cpu;
                line += " " + r.client.name + " " +
                        fixed((byName.at(r.client.name).cpu - base) * 1000.0 /
                                  static_cast<double>(*work.names),
                              3) +
                        ";";
            }
            line.pop_back();
            perThousandLines.push_back(line);
        }
        for (const auto& r : runs) {
            const Medians& m = byName.at(r.client.name);
            const auto range = [](int least, int most) {
                return std::to_string(least) + (most != least ? "–" + std::to_string(most) : "");
            };
            std::string trips = range(m.minTrips, m.maxTrips);
            if (m.maxOther > 0)
                trips += " (" + range(m.minOther, m.maxOther) + " on another connection)";
            table.addRow({&r == &runs.front() ? work.label : "", r.client.name, trips,
                          std::to_string(work.floorRoundTrips()), fixed(m.wall, 1),
                          ratio(m.wall, tsql.wall), fixed(m.cpu, 1), ratio(m.cpu, tsql.cpu),
                          fixed(m.rssMiB, 1), ratio(m.rssMiB, tsql.rssMiB)});
            std::vector<double> press;
            for (const auto& sample : r.samples)
                if (sample.pressToOutcomeMs)
                    press.push_back(*sample.pressToOutcomeMs);
            if (!press.empty())
                pressLines.push_back(work.label + ", " + r.client.name + ": " +
                                     fixed(median(press), 1) + " ms");
            if (!m.same)
                notes.push_back(r.client.name + " on \"" + work.label +
                                "\" sent other statements than the work's");
        }
    }
    table.print();
    if (options.instructions && !options.names.empty()) {
        std::cerr << "counting instructions" << std::endl;
        const std::size_t largest = *std::max_element(options.names.begin(), options.names.end());
        instructionsText =
            instructionsLine(listWork(largest, password), programs, standinProgram, password);
    }
    std::cout << "\nEvery client sent exactly the work's statements"
              << (notes.empty() ? "" : ", except where noted")
              << ", as the stand-in received them.\n";
    for (const auto& note : notes)
        std::cout << "NOTE: " << note << "\n";
    if (!perThousandLines.empty()) {
        std::cout << "CPU ms per 1,000 names beyond the first connect's:\n";
        for (const auto& line : perThousandLines)
            std::cout << "  " << line << "\n";
    }
    if (!instructionsText.empty())
        std::cout << instructionsText << "\n";
    if (!pressLines.empty()) {
        std::cout << "From the press to the outcome, timed inside the process (medians):\n";
        for (const auto& line : pressLines)
            std::cout << "  " << line << "\n";
    }
}

// ---- start-up ----

// The main window's size in its design (main.ui): the label window gets it too.
constexpr int mainWindowWidth = 328;
constexpr int mainWindowHeight = 343;

struct StartupSample {
    double mappedMs = 0, drawnMs = 0, cpuMs = 0, rssMiB = 0;
};

StartupSample startOnce(WindowWatch& watch, const ChildSpec& spec, const std::string& name) {
    Child child(spec);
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

void startupSection(const Options& options, const std::string& labelProgram) {
    Xvfb xvfb;
    WindowWatch watch(xvfb.display());
    const std::vector<std::string> env{"DISPLAY=" + xvfb.display(), "QT_QPA_PLATFORM=xcb"};
    struct Window {
        std::string name;
        ChildSpec spec;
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
        startOnce(watch, w.spec, w.name); // the font caches and the page cache
    for (int round = 0; round < options.startupRepeat; ++round)
        for (std::size_t k = 0; k < windows.size(); ++k) {
            auto& w = windows[(k + static_cast<std::size_t>(round)) % windows.size()];
            w.samples.push_back(startOnce(watch, w.spec, w.name));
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
    table.print();
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse(argc, argv);
        const std::string folder = ownFolder();
        const Programs programs{folder + "/logcompress_bench_client",
                                folder + "/logcompress_bench_button", "/usr/bin/tsql",
                                "/usr/bin/isql"};
        for (const auto& line : machineLines())
            std::cout << line << "\n";
        std::cout << "load average at the start: " << loadAverage() << "\n";
        if (options.database)
            databaseSection(options, programs, LOGCOMPRESS_BENCH_STANDIN);
        if (options.startup)
            startupSection(options, folder + "/logcompress_bench_label");
        std::cout << "\nload average at the end: " << loadAverage() << "\n";
    } catch (const std::invalid_argument& error) {
        std::cerr << "logcompress_bench: " << error.what() << "\n";
        usage(std::cerr);
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "logcompress_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
