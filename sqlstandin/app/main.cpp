// sqlstandin: serves a fixture as a SQL Server over TDS until SIGINT/SIGTERM.

#include "JournalEcho.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "sqlstandin/Server.h"

namespace {

// Exit statuses a start script can tell apart.
constexpr int kExitUsage = 2;
constexpr int kExitFixture = 3;
constexpr int kExitPortInUse = 4;
constexpr int kExitCannotListen = 5;

struct Options {
    std::string fixture;
    std::uint16_t port = 1433;
    std::string host = "127.0.0.1";
    std::string capture;
};

void usage(std::ostream& out) {
    out << "usage: sqlstandin --fixture FILE [--port N] [--host ADDR] [--capture FILE.pcap]\n"
           "  --port 0 lets the system pick a free port; the default is 1433.\n";
}

std::optional<std::uint16_t> parsePort(const std::string& text) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const long value = std::stol(text);
    if (value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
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
            const auto port = parsePort(value);
            if (!port) {
                std::cerr << "sqlstandin: --port wants a number from 0 to 65535, not \"" << value
                          << "\"\n";
                return std::nullopt;
            }
            options.port = *port;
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

    // Signals are taken synchronously below, so every thread must block them
    // from the start: block before the server starts its threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        sqlstandin::Server server(std::move(fixture), options->port, options->host);
        if (!options->capture.empty())
            server.captureTo(options->capture);
        std::cout << "sqlstandin listening on " << options->host << ":" << server.port()
                  << std::endl;
        // Tell what arrives, until a signal ends the run.
        JournalEcho echo;
        const timespec tick{0, 200'000'000};
        int received = -1;
        while (received < 0) {
            received = sigtimedwait(&signals, nullptr, &tick);
            echo.printNew(server.journal(), std::cout);
        }
        std::cout << "sqlstandin stopping on signal " << received << std::endl;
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
