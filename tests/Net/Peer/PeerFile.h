// The file server, played by the loopback peer (role of protocol 1): after the client's 21 opening bytes it
// sends its 32-byte hello, then serves file requests from its content: a file header and the data in packets
// whose lengths follow a list, holding back while the client's acknowledged bytes lag a whole receive window.
// Every packet it sends carries the sequence of the client's last packet, so a client cycle ends on the first
// reply. What the client sends (requests, acknowledgements, keep-alives, cancels, windows) lands in the result.
//
// Packets: {u8 sequence, u8 type, u16 length with the header}, little-endian. The content is prepared by the
// test (compressed as the client's archive expects); the CRC here is the peer's own.
#pragma once
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Net/FileCli/DepTableWriter.h"
#include "Net/Peer/Peer.h"

enum : uint8_t {
    PEER_FILE_HELLO = 2,
    PEER_FILE_REQUEST = 3,
    PEER_FILE_HEADER = 5,
    PEER_FILE_DATA = 6,
    PEER_FILE_ACK = 7,
    PEER_FILE_KEEPALIVE = 8,
    PEER_FILE_NOOP = 9, // length 4, no effect: what a data length of 4 becomes
    PEER_FILE_CANCEL = 15,
    PEER_FILE_SET_WINDOW = 16,
};

struct PeerFile {
    uint32_t baseId = 0;
    uint32_t outputBytes = 0;
    std::vector<uint8_t> compressed; // what travels
    uint32_t crc = 0;                // over the output bytes, then the file id
    // When not 0, compressed is a delta against this older file id and travels only to a request that names it
    // as its delta source; any other request gets whole, compressed without a source, as a server sends it.
    uint32_t deltaFileId = 0;
    std::vector<uint8_t> whole;
};

// CRC-32 (reflected, 0xEDB88320) of the data followed by the file id's four bytes.
uint32_t PeerFileCrc(const std::vector<uint8_t>& output, uint32_t fileId);
// The file as a server holds it: compressed whole by the program's own compressor, with its CRC.
PeerFile PeerFileServed(const std::vector<uint8_t>& output, uint32_t fileId, uint32_t baseId);

enum class PeerFileFault {
    NONE,
    CLOSE_BEFORE_HELLO,
    BAD_SEQUENCE,  // after the hello, a packet two sequences ahead
    BAD_LENGTH,    // after the hello, a header whose length is faultValue
    SECOND_HEADER, // a requested file's header, faultValue data bytes, then its header again
    UNREQUESTED,   // file faultValue sent right after the hello, unasked
    STALL,         // a requested file's header and faultValue data bytes, then silence
    FLOOD,         // after the hello, faultValue no-op packets as fast as the socket takes them
};

struct PeerFileServer {
    uint32_t depTableFileId = 0;
    uint32_t programFileId = 0;
    uint32_t programFileIdAt28 = 0; // the hello's second program id, 0 for none
    std::map<uint32_t, PeerFile> files;
    std::vector<unsigned> lengths = {1460}; // data packet lengths in turn, header included; 4 is a no-op packet
    PeerFileFault fault = PeerFileFault::NONE;
    unsigned faultValue = 0;
    std::shared_future<void> holdHello; // when valid, the hello waits for it (at most PEER_TIMEOUT_MS)
};

struct PeerFileRequest {
    uint32_t fileId;
    uint32_t deltaFileId;
};

// Written by the peer's thread, read by the test's.
class CPeerFileResult {
public:
    std::vector<PeerFileRequest> Requests();
    std::vector<uint32_t> Acks();
    std::vector<uint32_t> Windows(); // values of SET_WINDOW in order
    unsigned Keepalives();
    unsigned Cancels();
    uint64_t DataBytesSent();
    unsigned PacketsSent();
    std::string Error();
    bool Done();

private:
    friend class CPeerFileSession;
    std::mutex m_lock;
    std::vector<PeerFileRequest> m_requests;
    std::vector<uint32_t> m_acks;
    std::vector<uint32_t> m_windows;
    unsigned m_keepalives = 0;
    unsigned m_cancels = 0;
    uint64_t m_dataBytes = 0;
    unsigned m_packets = 0;
    std::string m_error;
    bool m_done = false;
};

PeerRole PeerFileRole(std::shared_ptr<const PeerFileServer> server, std::shared_ptr<CPeerFileResult> result);
// Every stored file of a content archive, compressed as it travels; the files linked from the base ids 4097 and
// 4102 become the dependency table and the program file. False when the archive cannot be opened.
bool PeerFileLoadArchive(const char* path, PeerFileServer* server);
