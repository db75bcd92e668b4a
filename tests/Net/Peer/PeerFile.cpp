/*
 * Plays a file server on one connection, records what the client sends, and prepares the files it
 * serves. PeerFileLoadArchive fills a PeerFileServer, compressing and checksumming streams through
 * PeerFileServed, and PeerFileRole wraps server and result in a callable that runs a
 * CPeerFileSession. The session sends from its queue while the window has room and reads the
 * client's packets otherwise. It does not change the server; the result is shared with another
 * thread, so its members are reached under its lock.
 */
#include "Net/Peer/PeerFile.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>

#include "Base/Compress/Cmp.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"

namespace {

constexpr unsigned PEER_FILE_HEADER_BYTES = 4;
constexpr unsigned PEER_FILE_MAX_PACKET = 32772;
constexpr unsigned PEER_FILE_WINDOW = 16384; // the client's first window

void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = (uint8_t)(value >> (8 * i));
}

// The file servers' reserved base ids.
constexpr uint32_t BASE_ID_DEP_TABLE = 4097;
constexpr uint32_t BASE_ID_PROGRAM = 4102;

// Gives an empty vector when the stream cannot be opened. The wait for readiness polls without a
// pause or a limit, and the bytes are copied out because the archive's buffer is released before
// the return.
std::vector<uint8_t> ReadStream(ExeFileArchive* archive, uint32_t fileId) {
    unsigned opened = 0;
    if (!ExeFileOpen(archive, fileId, 0, FILE_OPEN_READ, &opened) || !opened) return {};
    while (!ExeFileIsReady(archive, fileId, 0)) {
    }
    unsigned bytes = 0;
    const uint8_t* data = (const uint8_t*)ExeFileRead(archive, fileId, 0, &bytes);
    std::vector<uint8_t> copy(data, data + bytes);
    ExeFileBufferRelease(data);
    ExeFileClose(archive, fileId, 0, &opened);
    return copy;
}

uint32_t Get32(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | (uint32_t)at[3] << 24;
}

} // namespace

bool PeerFileLoadArchive(const char* path, PeerFileServer* server) {
    // The archive code takes whole paths only.
    std::error_code failed;
    const std::string whole = std::filesystem::absolute(path, failed).string();
    std::vector<char16_t> widePath(whole.size() + 1);
    StrAnsiToUnicode(widePath.data(), whole.c_str(), (unsigned)widePath.size());
    unsigned error = 0;
    ExeFileArchive* archive = ExeFileOpenArchive(widePath.data(), FILE_OPEN_READ | FILE_OPEN_READONLY, &error, nullptr);
    if (!archive) return false;
    TArray<FileRecord> records;
    ExeFileEnumIds(archive, &records);
    for (unsigned i = 0; i < records.Count(); ++i) {
        const FileRecord& record = records[i];
        if (record.stream) continue;
        // The highest id names the file and the lowest is kept as its base id. The same fileId
        // must be the map key and go into the CRC, which covers it.
        uint32_t fileId = record.highestId;
        server->files[fileId] = PeerFileServed(ReadStream(archive, fileId), fileId, record.lowestId);
        if (record.lowestId == BASE_ID_DEP_TABLE) server->depTableFileId = fileId;
        if (record.lowestId == BASE_ID_PROGRAM) server->programFileId = fileId;
    }
    ExeFileArchiveRelease(archive);
    return true;
}

// File id 0x01020304 is appended as 04 03 02 01, so equal contents under different ids get
// different CRCs.
uint32_t PeerFileCrc(const std::vector<uint8_t>& output, uint32_t fileId) {
    std::vector<uint8_t> bytes = output;
    for (int i = 0; i < 4; ++i)
        bytes.push_back((uint8_t)(fileId >> (8 * i)));
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // mixed in only when a 1 is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

PeerFile PeerFileServed(const std::vector<uint8_t>& output, uint32_t fileId, uint32_t baseId) {
    PeerFile file;
    file.baseId = baseId;
    file.outputBytes = (uint32_t)output.size();
    // Room for the uncompressed size, then cut to what the compressor reports. deltaFileId stays
    // 0, so this form goes to every request for the file.
    file.compressed.resize(output.size());
    unsigned bytes = 0;
    CmpCompress(file.compressed.data(), &bytes, output.data(), (unsigned)output.size(), nullptr, 0, 0);
    file.compressed.resize(bytes);
    file.crc = PeerFileCrc(output, fileId);
    return file;
}

std::vector<PeerFileRequest> CPeerFileResult::Requests() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}
std::vector<uint32_t> CPeerFileResult::Acks() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_acks;
}
std::vector<uint32_t> CPeerFileResult::Windows() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_windows;
}
unsigned CPeerFileResult::Keepalives() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_keepalives;
}
unsigned CPeerFileResult::Cancels() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cancels;
}
uint64_t CPeerFileResult::DataBytesSent() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dataBytes;
}
unsigned CPeerFileResult::PacketsSent() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_packets;
}
std::string CPeerFileResult::Error() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_error;
}
bool CPeerFileResult::Done() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_done;
}

// One connection of the file role.
class CPeerFileSession {
public:
    CPeerFileSession(CPeerConn& conn, const PeerFileServer& server, CPeerFileResult& result)
        : m_conn(conn), m_server(server), m_result(result), m_sequence(conn.Preamble()[5]) {}

    void Serve() {
        Run();
        // Set after Run has ended for whatever reason; this session changes nothing in the result
        // afterwards.
        std::lock_guard<std::mutex> guard(m_result.m_lock);
        m_result.m_done = true;
    }

private:
    // False once the connection ended or a fault finished the script.
    bool Run() {
        if (m_server.fault == PeerFileFault::CLOSE_BEFORE_HELLO) return false;
        // A future that was never assigned must not be waited on. The outcome of the wait is
        // ignored, so the hello goes out after the timeout too.
        if (m_server.holdHello.valid()) m_server.holdHello.wait_for(std::chrono::milliseconds(PEER_TIMEOUT_MS));
        uint8_t hello[32] = {};
        Put32(hello + 8, m_server.depTableFileId);
        Put32(hello + 12, m_server.programFileId);
        Put32(hello + 28, m_server.programFileIdAt28);
        // hello uses offsets from the start of the packet; Packet writes the first 4 bytes itself,
        // so the body starts after them.
        if (!Packet(PEER_FILE_HELLO, hello + 4, sizeof hello - 4)) return false;
        if (!AfterHello()) return false;
        for (;;) {
            // The window is tested before a packet without regard to its size, so the last one may
            // overshoot: with 16384 and bodies of 1456, 11 packets make 16016 and a 12th still
            // goes. Requests and cancels are not read until sending is blocked.
            bool blocked = m_queue.empty() || m_sent - m_acked >= m_window;
            if (blocked) {
                if (!ReadOne()) return false;
                continue;
            }
            if (!SendNext()) return false;
        }
    }

    // A nonzero length is written to the header in place of the real one, while the bytes sent
    // stay the same. Takes the result's lock, which is not recursive, so the caller must not hold
    // it.
    bool Packet(uint8_t type, const uint8_t* body, size_t bytes, size_t length = 0) {
        std::vector<uint8_t> packet(PEER_FILE_HEADER_BYTES + bytes);
        packet[0] = m_sequence;
        packet[1] = type;
        size_t stated = length ? length : packet.size();
        packet[2] = (uint8_t)stated;
        packet[3] = (uint8_t)(stated >> 8);
        if (bytes) std::copy(body, body + bytes, packet.begin() + PEER_FILE_HEADER_BYTES);
        std::lock_guard<std::mutex> guard(m_result.m_lock);
        ++m_result.m_packets;
        if (type == PEER_FILE_DATA) m_result.m_dataBytes += bytes;
        return m_conn.WriteRaw(packet.data(), packet.size());
    }

    bool FileHeader(uint32_t fileId, const PeerFile& file, const std::vector<uint8_t>& data) {
        uint8_t body[16];
        Put32(body, fileId);
        Put32(body + 4, file.outputBytes);
        Put32(body + 8, (uint32_t)data.size());
        Put32(body + 12, file.crc);
        return Packet(PEER_FILE_HEADER, body, sizeof body);
    }

    bool AfterHello() {
        uint8_t noop[4] = {};
        switch (m_server.fault) {
        case PeerFileFault::BAD_SEQUENCE:
            m_sequence += 2;
            Packet(1, noop, sizeof noop);
            return Hold();
        // A faultValue of 0 would state the true length, since Packet takes 0 to mean that.
        case PeerFileFault::BAD_LENGTH: Packet(1, noop, sizeof noop, m_server.faultValue); return Hold();
        case PeerFileFault::UNREQUESTED: {
            auto found = m_server.files.find(m_server.faultValue);
            if (found == m_server.files.end()) return Fail("no such file to send unasked");
            m_queue.push_back({found->first, 0});
            return true;
        }
        case PeerFileFault::FLOOD:
            for (unsigned i = 0; i < m_server.faultValue; ++i) {
                if (!Packet(PEER_FILE_NOOP, nullptr, 0)) return false;
            }
            return true;
        default: return true;
        }
    }

    // Keeps the connection open until the client closes it.
    bool Hold() {
        m_conn.WaitClientClose();
        return false;
    }

    bool Fail(const std::string& why) {
        std::lock_guard<std::mutex> guard(m_result.m_lock);
        // The first error is kept. This takes the lock too, so ReadOne sets m_error itself once it
        // holds it.
        if (m_result.m_error.empty()) m_result.m_error = why;
        return false;
    }

    // The next packet of the file at the head of the queue.
    bool SendNext() {
        uint32_t fileId = m_queue.front().fileId;
        // at finds the file because ids enter the queue only after a lookup in files.
        const PeerFile& file = m_server.files.at(fileId);
        // True also for a file without a delta. With deltaFileId 7, a request naming 7 gets
        // compressed and one naming 0 gets whole.
        bool delta = !file.deltaFileId || m_queue.front().deltaFileId == file.deltaFileId;
        const std::vector<uint8_t>& data = delta ? file.compressed : file.whole;
        if (!m_headerSent) {
            m_headerSent = true;
            m_offset = 0;
            return FileHeader(fileId, file, data);
        }
        size_t left = data.size() - m_offset;
        // The list is cycled across files. It must not be empty, and its entries must be at least
        // 4 or the subtraction below wraps.
        unsigned length = m_server.lengths[m_lengthAt++ % m_server.lengths.size()];
        if (length == PEER_FILE_HEADER_BYTES) return Packet(PEER_FILE_NOOP, nullptr, 0);
        size_t body = std::min<size_t>(length - PEER_FILE_HEADER_BYTES, left);
        if (m_server.fault == PeerFileFault::SECOND_HEADER || m_server.fault == PeerFileFault::STALL)
            body = std::min<size_t>(body, m_server.faultValue - m_offset);
        if (!Packet(PEER_FILE_DATA, data.data() + m_offset, body)) return false;
        m_offset += body;
        m_sent += body;
        if (m_server.fault == PeerFileFault::SECOND_HEADER && m_offset == m_server.faultValue) {
            FileHeader(fileId, file, data);
            return Hold();
        }
        if (m_server.fault == PeerFileFault::STALL && m_offset == m_server.faultValue) return Hold();
        if (m_offset == data.size()) {
            m_queue.pop_front();
            m_headerSent = false;
        }
        return true;
    }

    bool ReadOne() {
        uint8_t header[PEER_FILE_HEADER_BYTES];
        if (!m_conn.ReadRaw(header, sizeof header)) {
            if (!m_queue.empty()) Fail("the client sent nothing while its window was full");
            return false;
        }
        unsigned length = header[2] | header[3] << 8;
        if (length < PEER_FILE_HEADER_BYTES || length > PEER_FILE_MAX_PACKET)
            return Fail("client packet of length " + std::to_string(length));
        std::vector<uint8_t> body(length - PEER_FILE_HEADER_BYTES);
        if (!body.empty() && !m_conn.ReadRaw(body.data(), body.size())) return Fail("client packet cut");
        m_sequence = header[0];
        // Locked after the reads, so a wait for the client does not hold up the getters.
        std::lock_guard<std::mutex> guard(m_result.m_lock);
        switch (header[1]) {
        case PEER_FILE_REQUEST:
            if (body.empty() || body.size() % 8 || body.size() > 128) {
                m_result.m_error = "request of " + std::to_string(body.size()) + " bytes";
                return false;
            }
            for (size_t at = 0; at < body.size(); at += 8) {
                PeerFileRequest request = {Get32(&body[at]), Get32(&body[at + 4])};
                m_result.m_requests.push_back(request);
                // An unknown id is recorded but gets no answer.
                if (m_server.files.count(request.fileId)) m_queue.push_back(request);
            }
            return true;
        case PEER_FILE_ACK:
            if (body.size() != 4) break;
            m_result.m_acks.push_back(Get32(body.data()));
            // An acknowledgement is an amount to add, not a running total. m_acked must stay at or
            // below m_sent, or the unsigned difference in Run would wrap.
            m_acked += Get32(body.data());
            if (m_acked > m_sent) m_result.m_error = "acknowledged more than was sent";
            return m_acked <= m_sent;
        case PEER_FILE_KEEPALIVE:
            if (!body.empty()) break;
            ++m_result.m_keepalives;
            return true;
        case PEER_FILE_CANCEL: {
            if (!body.empty()) break;
            ++m_result.m_cancels;
            uint8_t reply[4];
            // The reply names the file in transfer, or 0, so it is built before the queue is
            // cleared.
            Put32(reply, m_queue.empty() ? 0 : m_queue.front().fileId);
            m_queue.clear();
            m_headerSent = false;
            // Packet locks the same mutex; it is taken again because guard unlocks it on return.
            m_result.m_lock.unlock();
            bool ok = Packet(PEER_FILE_CANCEL, reply, sizeof reply);
            m_result.m_lock.lock();
            return ok;
        }
        case PEER_FILE_SET_WINDOW:
            if (body.size() != 8 || Get32(body.data()) != 4) break;
            m_window = Get32(&body[4]);
            m_result.m_windows.push_back(m_window);
            return true;
        default: break;
        }
        m_result.m_error = "client packet type " + std::to_string(header[1]) + " of length " + std::to_string(length);
        return false;
    }

    CPeerConn& m_conn;
    const PeerFileServer& m_server;
    CPeerFileResult& m_result;
    uint8_t m_sequence;
    std::deque<PeerFileRequest> m_queue; // files to send, the one in transfer first
    bool m_headerSent = false;
    size_t m_offset = 0;
    size_t m_lengthAt = 0;
    uint64_t m_sent = 0; // data bytes, as the client counts them
    uint64_t m_acked = 0;
    uint64_t m_window = PEER_FILE_WINDOW;
};

PeerRole PeerFileRole(std::shared_ptr<const PeerFileServer> server, std::shared_ptr<CPeerFileResult> result) {
    // The captured shared pointers keep server and result alive while the session holds references
    // to them. A new connection gets a new session but the same result, so its counts add up.
    return [server, result](CPeerConn& conn) { CPeerFileSession(conn, *server, *result).Serve(); };
}
