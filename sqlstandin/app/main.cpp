// sqlstandin: serves a fixture as a SQL Server over TDS until SIGINT/SIGTERM.

#include "JournalEcho.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "sqlstandin/Server.h"

namespace {

// Exit statuses a start script can tell apart.
constexpr int kExitUsage = 2;
constexpr int kExitFixture = 3;
constexpr int kExitPortInUse = 4;
constexpr int kExitCannotListen = 5;

// The program runs for days in front of people trying clients: it keeps
// little history, as the echo shows each entry as it arrives.
constexpr sqlstandin::JournalLimits kProgramJournal{
    .closedConnections = 64, .entries = 10'000, .requestBytes = 16u << 20};

struct Options {
    std::string fixture;
    std::uint16_t port = 1433;
    std::string host = "127.0.0.1";
    std::string capture;
    std::optional<long> replyDelayMs;
    std::size_t maxConnections = sqlstandin::ServerLimits{}.maxConnections;
};

void usage(std::ostream& out) {
    out << "usage: sqlstandin --fixture FILE [--port N] [--host ADDR] [--capture FILE.pcap]\n"
           "                  [--reply-delay-ms N] [--max-connections N]\n"
           "  --port 0 lets the system pick a free port; the default is 1433.\n"
           "  --reply-delay-ms holds back every reply by N ms, over the fixture's faults.\n"
           "  --max-connections closes at once any connection beyond N open ones; the\n"
           "  default is "
        << sqlstandin::ServerLimits{}.maxConnections << ".\n";
}

// A whole number from `least` to `most`, written in plain digits.
std::optional<long> parseWhole(const std::string& text, long least, long most) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const long value = std::stol(text);
    if (value < least || value > most)
        return std::nullopt;
    return value;
}

// nullopt after printing what was wrong.
std::optional<Options> parseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::cerr << "sqlstandin: " << arg << " needs a value\n";
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (arg == "--fixture") {
            options.fixture = value;
        } else if (arg == "--host") {
            options.host = value;
        } else if (arg == "--capture") {
            options.capture = value;
        } else if (arg == "--port") {
            const auto port = parseWhole(value, 0, 65535);
            if (!port) {
                std::cerr << "sqlstandin: --port wants a number from 0 to 65535, not \"" << value
                          << "\"\n";
                return std::nullopt;
            }
            options.port = static_cast<std::uint16_t>(*port);
        } else if (arg == "--reply-delay-ms") {
            options.replyDelayMs = parseWhole(value, 0, 3'600'000);
            if (!options.replyDelayMs) {
                std::cerr << "sqlstandin: --reply-delay-ms wants milliseconds from 0 to 3600000, "
                             "not \""
                          << value << "\"\n";
                return std::nullopt;
            }
        } else if (arg == "--max-connections") {
            const auto most = parseWhole(value, 1, 100'000);
            if (!most) {
                std::cerr << "sqlstandin: --max-connections wants a number from 1 to 100000, not \""
                          << value << "\"\n";
                return std::nullopt;
            }
            options.maxConnections = static_cast<std::size_t>(*most);
        } else {
            std::cerr << "sqlstandin: unknown option " << arg << "\n";
            return std::nullopt;
        }
    }
    if (options.fixture.empty()) {
        std::cerr << "sqlstandin: --fixture is required\n";
        return std::nullopt;
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const auto options = parseArguments(argc, argv);
    if (!options) {
        usage(std::cerr);
        return kExitUsage;
    }

    sqlstandin::Fixture fixture;
    try {
        fixture = sqlstandin::Fixture::fromFile(options->fixture);
    } catch (const sqlstandin::FixtureError& e) {
        std::cerr << "sqlstandin: " << e.what() << "\n";
        return kExitFixture;
    }
    if (options->replyDelayMs)
        fixture.faults.responseDelay = std::chrono::milliseconds(*options->replyDelayMs);

    // Signals are taken synchronously below, so every thread must block them
    // from the start: block before the server starts its threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        sqlstandin::Server server(std::move(fixture), options->port, options->host,
                                  {options->maxConnections, kProgramJournal});
        if (!options->capture.empty())
            server.captureTo(options->capture);
        std::cout << "sqlstandin listening on " << options->host << ":" << server.port()
                  << std::endl;
        // Tell what arrives as it arrives, until a signal ends the run.
        JournalEcho echo(server);
        {
            std::jthread echoing([&](std::stop_token stop) {
                while (!stop.stop_requested())
                    echo.printNew(std::cout, std::chrono::milliseconds(200));
            });
            int received = 0;
            while (sigwait(&signals, &received) != 0) {
            }
            echoing.request_stop();
            echoing.join();
            echo.printNew(std::cout);
            std::cout << "sqlstandin stopping on signal " << received << std::endl;
        }
    } catch (const sqlstandin::ListenError& e) {
        if (e.addressInUse()) {
            std::cerr << "sqlstandin: port " << options->port << " on " << options->host
                      << " is already in use; is another server running there?\n";
            return kExitPortInUse;
        }
        std::cerr << "sqlstandin: " << e.what() << "\n";
        return kExitCannotListen;
    } catch (const std::exception& e) {
        std::cerr << "sqlstandin: " << e.what() << "\n";
        return kExitCannotListen;
    }
    return 0;
}
