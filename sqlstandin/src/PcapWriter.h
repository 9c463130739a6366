#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "Socket.h"

namespace sqlstandin {

// Writes connections' bytes to a pcap file with made-up Ethernet, IPv4 and
// TCP framing (handshake, consistent sequence numbers, closing FINs), so a
// protocol analyser can read the TDS inside without capture privileges.
class PcapWriter {
public:
    explicit PcapWriter(const std::string& path); // throws std::runtime_error

    // One TCP conversation. Thread-safe through the writer it came from.
    class Flow {
    public:
        Flow(PcapWriter& writer, Endpoint client, Endpoint server);
        ~Flow(); // closes, if not done yet
        Flow(const Flow&) = delete;
        Flow& operator=(const Flow&) = delete;

        void fromClient(std::span<const std::uint8_t> bytes);
        void fromServer(std::span<const std::uint8_t> bytes);
        void close();

    private:
        struct Side {
            Endpoint endpoint;
            std::uint32_t next = 0; // next sequence number to send
        };
        void send(Side& from, Side& to, std::uint8_t flags, std::span<const std::uint8_t> bytes);

        PcapWriter& writer_;
        Side client_;
        Side server_;
        bool closed_ = false;
    };

    std::unique_ptr<Flow> openFlow(Endpoint client, Endpoint server);

private:
    void writeFrame(const std::vector<std::uint8_t>& frame);

    std::mutex mutex_;
    std::ofstream out_;
};

} // namespace sqlstandin
