// The loopback test peer as a program: the file, authentication and game servers behind the first-byte router
// on one port, and the web portal on another, all on 127.0.0.1, serving the files of a content archive.
//
//   vdpeer <archive> [port] [portal port]      (a port of 0, or none: the system picks one)
//
// Every stored file of the archive is served under its file id; the base id linked to it (the lowest id of its
// record) names the dependency table (4097) and the program file (4102). The message servers answer the key
// exchange and then wait for the client to close. Once listening it prints "vdpeer <port> <portal port>" and
// runs until its standard input ends.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Base/Compress/Cmp.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Net/Peer/PeerFile.h"
#include "Net/Peer/PeerMsg.h"
#include "Net/Peer/PeerPortal.h"

namespace {

constexpr uint32_t VDPEER_BASE_DEP_TABLE = 4097;
constexpr uint32_t VDPEER_BASE_PROGRAM = 4102;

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

// The archive's files, compressed as they travel.
bool LoadContent(const char* path, PeerFileServer* server) {
    std::vector<char16_t> widePath(4096);
    StrAnsiToUnicode(widePath.data(), path, (unsigned)widePath.size());
    unsigned error = 0;
    ExeFileArchive* archive = ExeFileOpenArchive(widePath.data(), FILE_OPEN_READ | FILE_OPEN_READONLY, &error, nullptr);
    if (!archive) {
        std::fprintf(stderr, "vdpeer: %s is no archive (%u)\n", path, error);
        return false;
    }
    TArray<FileRecord> records;
    ExeFileEnumIds(archive, &records);
    for (unsigned i = 0; i < records.Count(); ++i) {
        const FileRecord& record = records[i];
        if (record.stream) continue;
        uint32_t fileId = record.highestId;
        std::vector<uint8_t> output = ReadStream(archive, fileId);
        PeerFile file;
        file.baseId = record.lowestId;
        file.outputBytes = (uint32_t)output.size();
        file.compressed.resize(output.size());
        unsigned bytes = 0;
        CmpCompress(file.compressed.data(), &bytes, output.data(), (unsigned)output.size(), nullptr, 0, 0);
        file.compressed.resize(bytes);
        file.crc = PeerFileCrc(output, fileId);
        server->files[fileId] = std::move(file);
        if (record.lowestId == VDPEER_BASE_DEP_TABLE) server->depTableFileId = fileId;
        if (record.lowestId == VDPEER_BASE_PROGRAM) server->programFileId = fileId;
    }
    ExeFileArchiveRelease(archive);
    return true;
}

// The key exchange, then nothing until the client closes.
void MessageServer(CPeerConn& conn) {
    PeerHandshakeResult result;
    if (PeerMsgHandshake(conn, {}, &result)) conn.WaitClientClose();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: vdpeer <archive> [port] [portal port]\n");
        return 2;
    }
    auto server = std::make_shared<PeerFileServer>();
    if (!LoadContent(argv[1], server.get())) return 1;
    uint16_t port = argc > 2 ? (uint16_t)std::strtoul(argv[2], nullptr, 10) : 0;
    uint16_t portalPort = argc > 3 ? (uint16_t)std::strtoul(argv[3], nullptr, 10) : 0;
    CPeer peer(port);
    CPeerPortal portal(portalPort);
    if (!peer.Port() || !portal.Listening()) {
        std::fprintf(stderr, "vdpeer: cannot listen\n");
        return 1;
    }
    peer.SetRole(PEER_PROTOCOL_FILE, PeerFileRole(server, std::make_shared<CPeerFileResult>()));
    peer.SetRole(PEER_PROTOCOL_AUTH, MessageServer);
    peer.SetRole(PEER_PROTOCOL_GAME, MessageServer);
    std::printf("vdpeer %u %u\n", peer.Port(), portal.Port());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
