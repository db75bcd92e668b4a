/*
 * Splits the bytes a file server sends into packets, checks and acts on them, and builds the
 * packets that go back. Received bytes pass from Receive through Dispatch to a handler in the
 * table; a false from there makes the server not ready and starts a new selection. File data
 * gathers in the one shared transfer, which goes to the request bookkeeping once complete. The
 * sequence byte in each packet header times round trips, and these times size the receive window,
 * the count of bytes after which an ack is due.
 */
#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Net/FileCli/FcLocal.h"
#include "Net/FileCli/FcSrvLocal.h"

using namespace IFcSrv;

namespace {

constexpr unsigned FCSRV_CYCLE_MS[2] = {10000, 500}; // a cycle up to this long is fast, from twice it slow
constexpr unsigned FCSRV_ACK_BYTES = 8;
constexpr unsigned FCSRV_SET_WINDOW_BYTES = 12;
constexpr uint32_t FCSRV_SET_WINDOW_KIND = 4;

// A handler's false is a protocol error.
using PacketProc = bool (*)(FcServer* server, const uint8_t* packet, unsigned bytes);

// minBytes includes the four header bytes and covers the fixed offsets the handler reads, so
// handlers don't check for them again.
struct PacketHandler {
    PacketProc proc;
    unsigned minBytes;
    bool currentOnly;
};

// The sequence is taken at the moment of writing, so BeginCycle has to run before a packet that
// should carry the new number.
void Header(uint8_t* packet, const FcServer* server, uint8_t type, unsigned bytes) {
    packet[0] = server->sendSeq;
    packet[1] = type;
    WriteLe16(packet + 2, (uint16_t)bytes);
}

void Send(FcServer* server, const uint8_t* data, unsigned bytes) {
    if (server->sock) io->send(server->sock, data, bytes);
}

// Uses up the count: a caller that doesn't send the packet leaves those bytes unacknowledged.
unsigned AckPacket(FcServer* server, uint8_t* packet) {
    Header(packet, server, FCSRV_MSG_DATA_ACK, FCSRV_ACK_BYTES);
    WriteLe32(packet + 4, server->bytesSinceAck);
    server->bytesSinceAck = 0;
    return FCSRV_ACK_BYTES;
}

bool Ignore(FcServer*, const uint8_t*, unsigned) {
    return true;
}

bool ServerHello(FcServer* server, const uint8_t* packet, unsigned) {
    uint32_t programFileId = ReadLe32(packet + 28);
    // The id at offset 28 wins; zero there falls back to the one at offset 12, and only two zeros
    // mean no program file.
    server->programFileId = programFileId ? programFileId : ReadLe32(packet + 12);
    server->depTableFileId = ReadLe32(packet + 8);
    server->rtt = ExeTimeGetMs() - server->lastAttempt;
    server->flags |= FCSRV_FLAG_HELLO;
    server->failures = 0;
    if (!server->programFileId) {
        // It never becomes current: the others are tried, and once every known server said so, none is left.
        LogMsgA(LOG_TYPE_ERROR, "FcSrv: a file server named no program file");
        server->flags |= FCSRV_FLAG_NO_PROGRAM;
        io->disconnect(server->sock);
        return false;
    }
    server->flags = (server->flags & ~FCSRV_FLAG_NO_PROGRAM) | FCSRV_FLAG_READY;
    Select();
    return true;
}

bool FileHeader(FcServer*, const uint8_t* packet, unsigned) {
    FcTransfer& transfer = s.transfer;
    if (transfer.fileId) {
        LogMsgA(LOG_TYPE_ERROR, "FcSrv: a second file header (%#x) while %#x is in transfer", ReadLe32(packet + 4),
                transfer.fileId);
        // Clearing only the id keeps the buffer and its capacity for the next header.
        transfer.fileId = 0;
        return false;
    }
    uint32_t fileId = ReadLe32(packet + 4);
    unsigned outputBytes = ReadLe32(packet + 8);
    unsigned compressedBytes = ReadLe32(packet + 12);
    // Subtracting 1 makes zero wrap to the largest value, so one comparison refuses both 0 and
    // sizes above the limit; 66060288 itself still passes.
    if (!fileId || outputBytes - 1 >= FCSRV_MAX_FILE_BYTES || compressedBytes - 1 >= FCSRV_MAX_FILE_BYTES) {
        LogMsgA(LOG_TYPE_ERROR, "FcSrv: file header %#x refused: %u bytes, %u compressed", fileId, outputBytes,
                compressedBytes);
        return false;
    }
    if (transfer.capacity < compressedBytes) {
        MemFree(transfer.buffer);
        transfer.buffer = (uint8_t*)ALLOC(compressedBytes);
        transfer.capacity = compressedBytes;
    }
    transfer.fileId = fileId;
    transfer.outputBytes = outputBytes;
    transfer.compressedBytes = compressedBytes;
    transfer.crc = ReadLe32(packet + 16);
    transfer.received = 0;
    return true;
}

bool FileData(FcServer* server, const uint8_t* packet, unsigned bytes) {
    FcTransfer& transfer = s.transfer;
    unsigned body = bytes - FCSRV_HEADER_BYTES;
    // received never exceeds compressedBytes, so the subtraction can't wrap. With 900 of 1000
    // bytes there, a body of 100 completes the file and 101 is refused.
    if (!transfer.fileId || body > transfer.compressedBytes - transfer.received) {
        LogMsgA(LOG_TYPE_ERROR, "FcSrv: %u data bytes refused for file %#x (%u of %u there)", body, transfer.fileId,
                transfer.received, transfer.compressedBytes);
        return false;
    }
    MemCopy(transfer.buffer + transfer.received, packet + FCSRV_HEADER_BYTES, body);
    transfer.received += body;
    server->bytesSinceAck += body;
    s.totalBytes += body;
    bool completed = transfer.received == transfer.compressedBytes;
    if (completed) {
        FcTransfer done = transfer;
        // Cleared before the lock is released, so other threads see no file in transfer and can't
        // touch the buffer now being handed over. The next header finds capacity 0 and allocates
        // anew.
        transfer = {};
        s.lock.Leave();
        unsigned accepted =
            report->onFileReceived(done.fileId, done.crc, done.outputBytes, done.compressedBytes, done.buffer);
        s.lock.Enter();
        if (!accepted) {
            LogMsgA(LOG_TYPE_ERROR, "FcSrv: file %#x arrived unrequested", done.fileId);
            return false;
        }
    }
    // Read after the lock is retaken, so it reflects requests made meanwhile. With none
    // outstanding, no request packet is coming that could carry the ack, so it goes out at once.
    if (completed && !s.requestsOutstanding) {
        SendAck(server);
    } else if (server->bytesSinceAck >= server->window[s.windowMode]) {
        // The new cycle starts first so that the ack carries its number; the server's first packet
        // with that number then ends the cycle.
        BeginCycle(server);
        SendAck(server);
    }
    return true;
}

bool CancelReply(FcServer*, const uint8_t* packet, unsigned) {
    uint32_t fileId = ReadLe32(packet + 4);
    s.lock.Leave();
    report->onCancelReply(fileId);
    s.lock.Enter();
    return true;
}

// Indexed by packet type; an empty entry has no proc, and Dispatch refuses that type.
const PacketHandler kHandlers[FCSRV_MSG_TYPES] = {
    {},
    {Ignore, 8, false},
    {ServerHello, FCSRV_SERVER_HELLO_BYTES, false},
    {},
    {},
    {FileHeader, 20, true},
    {FileData, 5, true},
    {},
    {},
    {Ignore, 4, true},
    {},
    {},
    {},
    {},
    {},
    {CancelReply, 8, true},
};

bool Dispatch(FcServer* server, const uint8_t* packet, unsigned bytes) {
    uint8_t type = packet[1];
    const PacketHandler* handler = type < FCSRV_MSG_TYPES ? &kHandlers[type] : nullptr;
    if (!handler || !handler->proc) {
        LogMsgA(LOG_TYPE_ERROR, "FcSrv: packet type %u refused", type);
        return false;
    }
    if (bytes < handler->minBytes || (handler->currentOnly && server != s.curr)) {
        LogMsgA(LOG_TYPE_ERROR, "FcSrv: packet type %u of %u bytes refused%s", type, bytes,
                server != s.curr ? " from a server not current" : "");
        return false;
    }
    return handler->proc(server, packet, bytes);
}

// The elapsed time of a cycle moves the window of the current mode after four fast or four slow ones in a row.
void EndCycle(FcServer* server, uint8_t sequence) {
    server->recvSeq = sequence;
    unsigned elapsed = ExeTimeGetMs() - server->cycleStart;
    unsigned mode = s.windowMode;
    unsigned limit = FCSRV_CYCLE_MS[mode];
    // A reference, so a change here also moves the threshold at which FileData acknowledges.
    unsigned& window = server->window[mode];
    if (elapsed <= limit) {
        // A cycle against the trend only clears the counts and isn't counted itself. In mode 1,
        // 500 ms is fast, 501 to 999 ms clears both counts, and 1000 ms is slow; four fast ones in
        // a row take 512 to 1024.
        if (server->slowCycles) {
            server->fastCycles = server->slowCycles = 0;
        } else if (++server->fastCycles == FCSRV_CYCLES_TO_CHANGE) {
            window = window * 2 < FCSRV_WINDOW_MAX ? window * 2 : FCSRV_WINDOW_MAX;
            Advertise(server, window);
            server->fastCycles = server->slowCycles = 0;
        }
    } else if (elapsed < 2 * limit) {
        server->fastCycles = server->slowCycles = 0;
    } else if (server->fastCycles) {
        server->fastCycles = server->slowCycles = 0;
    } else if (++server->slowCycles == FCSRV_CYCLES_TO_CHANGE) {
        window = window / 2 > FCSRV_WINDOW_MIN ? window / 2 : FCSRV_WINDOW_MIN;
        Advertise(server, window);
        server->fastCycles = server->slowCycles = 0;
    }
}

} // namespace

unsigned IFcSrv::Receive(FcServer* server, IoSockRead* read) {
    unsigned now = ExeTimeGetMs();
    server->lastReceive = now;
    server->lastKeepAlive = now;
    const uint8_t* data = read->data;
    unsigned bytes = read->bytes;
    unsigned at = 0;
    bool ok = true;
    while (ok && at < bytes) {
        if (server->msgEnd) {
            unsigned take = bytes - at < server->msgEnd - server->msgPos ? bytes - at : server->msgEnd - server->msgPos;
            MemCopy(server->msgAlloc + server->msgPos, data + at, take);
            at += take;
            server->msgPos += take;
            if (server->msgPos < server->msgEnd) break;
            unsigned length = server->msgEnd;
            // Cleared before the dispatch so that the next pass reads a header again.
            server->msgEnd = 0;
            ok = Dispatch(server, server->msgAlloc, length);
            continue;
        }
        if (bytes - at < FCSRV_HEADER_BYTES) break;
        uint8_t sequence = data[at];
        // The cast makes 0x00 follow 0xFF; without it the sum would be 256 and never match.
        if (sequence == (uint8_t)(server->recvSeq + 1)) {
            EndCycle(server, sequence);
        } else if (sequence != server->recvSeq) {
            LogMsgA(LOG_TYPE_ERROR, "FcSrv: sequence %#x where %#x was due", sequence, server->recvSeq);
            ok = false;
            break;
        }
        unsigned length = ReadLe16(data + at + 2);
        if (length < FCSRV_HEADER_BYTES || length > FCSRV_MAX_PACKET_BYTES) {
            LogMsgA(LOG_TYPE_ERROR, "FcSrv: packet length %u refused", length);
            ok = false;
            break;
        }
        if (length > FCSRV_IN_PLACE_BYTES) {
            if (!server->msgAlloc) server->msgAlloc = (uint8_t*)ALLOC(FCSRV_MAX_PACKET_BYTES);
            server->msgPos = 0;
            server->msgEnd = length;
            // Nothing is consumed yet, so the next pass copies the header too and handlers see the
            // same layout as in place. A 3000-byte packet with 1460 bytes there waits for the
            // other 1540.
            continue;
        }
        // The packet stays unprocessed until it is whole. Its sequence may already be recorded,
        // but then equals recvSeq on the next look, so the cycle isn't ended twice.
        if (bytes - at < length) break;
        ok = Dispatch(server, data + at, length);
        at += length;
    }
    read->bytesProcessed = at;
    if (ok) return 1;
    SetNotReady(server);
    Select();
    return 0;
}

void IFcSrv::BeginCycle(FcServer* server) {
    // While the server's answer to the current number is due, further calls change neither the
    // number nor the start time. From 0xF1 on both sides, the first call moves sendSeq to 0xF2,
    // and the next waits for 0xF2 to arrive.
    if (server->sendSeq != server->recvSeq) return;
    ++server->sendSeq;
    server->cycleStart = ExeTimeGetMs();
}

void IFcSrv::Advertise(FcServer* server, unsigned window) {
    // Also keeps a window already at its limit from being announced again.
    if (window == server->lastWindow) return;
    server->lastWindow = window;
    uint8_t packet[FCSRV_SET_WINDOW_BYTES];
    Header(packet, server, FCSRV_MSG_SET_WINDOW, sizeof packet);
    WriteLe32(packet + 4, FCSRV_SET_WINDOW_KIND);
    WriteLe32(packet + 8, window);
    Send(server, packet, sizeof packet);
}

void IFcSrv::SendSimple(FcServer* server, uint8_t type) {
    uint8_t packet[FCSRV_HEADER_BYTES];
    Header(packet, server, type, sizeof packet);
    Send(server, packet, sizeof packet);
}

void IFcSrv::SendAck(FcServer* server) {
    uint8_t packet[FCSRV_ACK_BYTES];
    Send(server, packet, AckPacket(server, packet));
}

// The capacity is reset with the buffer, so the next header allocates. Data still arriving for the
// dropped file is refused by FileData.
void IFcSrv::AbandonTransfer() {
    MemFree(s.transfer.buffer);
    s.transfer = {};
}

void FcSrvSendRequests(unsigned count, const FcRequestEntry* entries) {
    ASSERT(count && count <= FC_MAX_REQUESTS_PER_PACKET);
    CCritSectScope scope(s.lock);
    FcServer* server = s.curr;
    // Nothing is queued here: without a current server the entries are dropped.
    if (!server) return;
    BeginCycle(server);
    uint8_t packet[FCSRV_ACK_BYTES + FCSRV_HEADER_BYTES + 8 * FC_MAX_REQUESTS_PER_PACKET];
    // A pending ack shares the send. With three entries that is 8 + 28 = 36 bytes, and each of the
    // two headers gives its own length.
    unsigned bytes = server->bytesSinceAck ? AckPacket(server, packet) : 0;
    unsigned requestBytes = FCSRV_HEADER_BYTES + 8 * count;
    Header(packet + bytes, server, FCSRV_MSG_FILE_REQUEST, requestBytes);
    for (unsigned i = 0; i < count; ++i) {
        WriteLe32(packet + bytes + FCSRV_HEADER_BYTES + 8 * i, entries[i].fileId);
        WriteLe32(packet + bytes + FCSRV_HEADER_BYTES + 8 * i + 4, entries[i].deltaFileId);
    }
    Send(server, packet, bytes + requestBytes);
}

void FcSrvSendCancel() {
    CCritSectScope scope(s.lock);
    if (s.curr) SendSimple(s.curr, FCSRV_MSG_CANCEL);
}

void FcSrvSetRequestsOutstanding(bool outstanding) {
    CCritSectScope scope(s.lock);
    s.requestsOutstanding = outstanding;
    if (!outstanding || !s.curr) return;
    unsigned now = ExeTimeGetMs();
    // Idle time is counted afresh, because the limit with requests outstanding is 30 s instead of
    // 360 s and a long quiet connection could already be past it.
    s.curr->lastReceive = now;
    s.curr->lastKeepAlive = now;
}

void FcSrvSetWindowMode(unsigned mode) {
    ASSERT(mode < 2);
    CCritSectScope scope(s.lock);
    s.windowMode = mode;
    // Each server keeps a window per mode, so switching back resumes the size reached before.
    if (s.curr) Advertise(s.curr, s.curr->window[mode]);
}
