// How long the program's database work takes through unixODBC and FreeTDS
// against the stand-in on loopback: connecting, reading registered database
// lists of growing size, and one log shrink batch. Prints a table; the stand-in
// answers instantly, so the figures are the client side's own cost.
#include "Batches.h"
#include "ConnectionText.h"
#include "Data.h"
#include "DatabaseList.h"
#include "LogShrinkJob.h"

#include "sqlstandin/Server.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class VectorList : public NameList {
public:
    void clear() override { names.clear(); }
    void append(const std::string& name) override { names.push_back(name); }
    std::vector<std::string> names;
};

class NoProgress : public ProgressSink {
public:
    void stepStarted(MaintenanceStep, std::optional<int>) override {}
};

// Median of `runs` timings of `work`, in milliseconds.
double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

sqlstandin::Fixture fixture(std::size_t names) {
    sqlstandin::Fixture f;
    f.version = {9, 0, 5000};
    f.logins = {{"sa", "bench", true, "master"}};
    sqlstandin::Table ymzt{"ymzt", {"dbname"}, {}};
    for (std::size_t i = 0; i < names; ++i)
        ymzt.rows.push_back({"  账套" + std::to_string(i) + " "});
    f.databases = {{"master", {ymzt}}, {"ERP2024", {}}};
    return f;
}

} // namespace

int main() {
    std::printf("%-34s %12s %14s\n", "operation", "median ms", "peak RSS KiB");
    {
        sqlstandin::Server server(fixture(10));
        TDM dm;
        dm.conn1.setConnectionString(sqlServerAuthConnectionText(server.dataSource(), "sa", "bench"));
        const double ms = medianMs(20, [&] {
            dm.conn1.setConnected(false);
            dm.conn1.setConnected(true);
        });
        std::printf("%-34s %12.2f %14ld\n", "connect (login)", ms, peakRssKiB());

        NoProgress progress;
        const double batch = medianMs(20, [&] { LogShrinkJob(dm, "ERP2024").run(progress); });
        std::printf("%-34s %12.2f %14ld\n", "log shrink batch", batch, peakRssKiB());
    }
    for (std::size_t names : {100u, 10'000u, 100'000u}) {
        sqlstandin::Server server(fixture(names));
        TDM dm;
        dm.conn1.setConnectionString(sqlServerAuthConnectionText(server.dataSource(), "sa", "bench"));
        dm.conn1.setConnected(true);
        VectorList list;
        const double ms = medianMs(names > 10'000 ? 3 : 10, [&] { readRegisteredDatabases(dm, list); });
        const std::string label = "read list of " + std::to_string(names) + " names";
        std::printf("%-34s %12.2f %14ld\n", label.c_str(), ms, peakRssKiB());
    }
    return 0;
}
