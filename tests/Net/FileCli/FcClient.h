// The whole file client in a test, against the loopback peer's file role. The test's thread is the client's
// event context: an interactive context bound, before it is scheduled, to a worker number that no executive
// worker has, so only Step runs it (and FileCliPump with it). The archive lives in a temporary folder; archive
// file 1 holds the peer's port, and the twelve file-server names resolve to 127.0.0.1 through the test user
// folder. The clock is the injected one and follows real time, except where a test moves it on.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/Compress/Cmp.h"
#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Exe/ExeTimer.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Engine/Event/EvtLocal.h"
#include "Net/FileCli/FcLocal.h"
#include "Net/Peer/PeerFile.h"
#include "Support/ArchiveClose.h"
#include "Support/FakeClock.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

constexpr unsigned FC_TEST_WORKER = 0x10001;

// Compressed by the program's own compressor, against the old content when one is given.
inline std::vector<uint8_t> FcCompressed(const std::vector<uint8_t>& output, const std::vector<uint8_t>* old) {
    std::vector<uint8_t> compressed(output.size());
    unsigned bytes = 0;
    CmpCompress(compressed.data(), &bytes, output.data(), (unsigned)output.size(), old ? old->data() : nullptr,
                old ? (unsigned)old->size() : 0, 0);
    compressed.resize(bytes);
    return compressed;
}

// A served file as the test content is built: compressed by the program's own compressor, and also against the
// old content of file oldFileId when one is given (a delta, sent to a request that names that file).
inline PeerFile FcServed(const std::vector<uint8_t>& output, uint32_t fileId, uint32_t baseId,
                         const std::vector<uint8_t>* old = nullptr, uint32_t oldFileId = 0) {
    PeerFile file;
    file.baseId = baseId;
    file.outputBytes = (uint32_t)output.size();
    file.compressed = FcCompressed(output, old);
    if (old) {
        file.deltaFileId = oldFileId;
        file.whole = FcCompressed(output, nullptr);
    }
    file.crc = PeerFileCrc(output, fileId);
    return file;
}

// Content that compresses: words and some noise.
inline std::vector<uint8_t> FcContent(size_t bytes, unsigned seed) {
    static const char* const kWords[] = {"agent ", "map ", "sound ", "texture ", "model ", "zone "};
    std::vector<uint8_t> out;
    uint32_t state = seed * 2654435761u + 1;
    while (out.size() < bytes) {
        state = state * 1103515245 + 12345;
        if ((state >> 16) % 4) {
            const char* word = kWords[(state >> 8) % 6];
            out.insert(out.end(), word, word + strlen(word));
        } else {
            out.push_back((uint8_t)(state >> 24));
        }
    }
    out.resize(bytes);
    return out;
}

// A chunk file of the type: the signature "ffqm", the type byte, then one chunk.
inline std::vector<uint8_t> FcChunkFile(uint8_t type, size_t bytes = 64) {
    std::vector<uint8_t> file = {'f', 'f', 'q', 'm', type, 1, 0, 0, 0};
    std::vector<uint8_t> body = FcContent(bytes, type);
    uint8_t size[4];
    WriteLe32(size, (uint32_t)body.size());
    file.insert(file.end(), size, size + 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The least a downloaded map holds, which the map core expands: the Stripped Header and Map Parameters chunks.
inline std::vector<uint8_t> FcStrippedMap() {
    std::vector<uint8_t> map = {'f', 'f', 'q', 'm', 3};
    auto put32 = [&map](uint32_t value) {
        uint8_t bytes[4];
        WriteLe32(bytes, value);
        map.insert(map.end(), bytes, bytes + 4);
    };
    const uint32_t words[] = {0x10000000, 8, 0x39871124, 3, 0x1000000c, 41, 0x5943EEEF};
    for (uint32_t word : words)
        put32(word);
    map.push_back(2);
    for (float edge : {-3072.0f, -3072.0f, 3072.0f, 3072.0f}) {
        uint32_t word;
        memcpy(&word, &edge, 4);
        put32(word);
    }
    put32(0x03000000);
    for (uint32_t i = 0; i < 4; ++i)
        put32(i);
    return map;
}

class CFcClient {
public:
    explicit CFcClient(const CTempDir& dir, const char* name = "content.dat") : CFcClient(dir.FileW(name)) {}
    explicit CFcClient(std::u16string path) : m_path(std::move(path)) {
        m_sockets = ExeGetPerfCounter(EXE_PERF_SOCK_ALIVE);
        unsigned error = 0;
        m_archive = FileOpenArchiveFile(m_path.c_str(), FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_TRUE(m_archive) << error;
        FileSetDefaultArchive(m_archive);
        m_store = ExeFileOpenArchive(m_path.c_str(), FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_TRUE(m_store) << error;
        SavePort(m_peer.Port());
        m_last = std::chrono::steady_clock::now();
    }
    ~CFcClient() {
        Stop();
        FileSetDefaultArchive(nullptr);
        ExeFileArchiveRelease(m_store);
        CloseArchiveIdle(m_archive);
    }
    CFcClient(const CFcClient&) = delete;
    CFcClient& operator=(const CFcClient&) = delete;

    // Runs code on the client context's thread, as inside a step.
    template <typename Fn> auto Run(Fn fn) {
        PropContextSet(IEvt::ContextFind(m_context)->property);
        struct Leave {
            ~Leave() { PropContextSet(nullptr); }
        } leave;
        return fn();
    }

    // A new client context, and the file client started in it with the peer serving files.
    void Start(const PeerFileServer& server) {
        m_server = std::make_shared<PeerFileServer>(server);
        m_result = std::make_shared<CPeerFileResult>();
        m_peer.SetRole(PEER_PROTOCOL_FILE, PeerFileRole(m_server, m_result));
        m_context = IEvt::ContextCreateBoundForTest(OnCreate, FC_TEST_WORKER);
        Step();
        ExeFileArchive* store = m_store;
        Run([store] {
            EventRegister(EVENT_MSG, OnMsg, 0);
            FileCliSetArchives(store, nullptr, 0);
        });
        m_started = true;
    }
    // The client context ends (its quit parks what its lane holds), then the file client shuts down.
    void Stop() {
        if (!m_started) return;
        m_started = false;
        Quit();
        FileCliShutdown();
        EXPECT_TRUE(WaitReal([&] { return ExeGetPerfCounter(EXE_PERF_SOCK_ALIVE) == m_sockets; }));
    }
    void Quit() {
        if (!m_context) return;
        Run([] { EventContextQuit(); });
        for (unsigned i = 0; i < 100 && EventScheduler(TimeGetMsReal(), FC_TEST_WORKER) != 0xFFFFFFFF; ++i) {
        }
        m_context = nullptr;
        IEvt::ResetForTest();
    }
    bool Alive() const { return m_context != nullptr; }

    uint32_t Request(std::vector<uint32_t> baseIds, unsigned flags = 0) {
        return Run([&] { return FileCliRequest(baseIds.data(), (unsigned)baseIds.size(), flags); });
    }
    unsigned TaskState(uint32_t task) {
        return Run([task] { return FileCliGetTaskState(task); });
    }
    // One frame: the clock follows real time, the timers hear of it, the context steps and pumps.
    void Step() {
        auto now = std::chrono::steady_clock::now();
        unsigned elapsed = (unsigned)std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last).count();
        if (elapsed) {
            m_last += std::chrono::milliseconds(elapsed);
            Advance(elapsed);
        }
        EventScheduler(TimeGetMsReal(), FC_TEST_WORKER);
        if (m_started && m_context && m_pump) Run([] { FileCliPump(); });
    }
    // Whether each frame pumps the client context's lane.
    void SetPump(bool pump) { m_pump = pump; }
    static void Advance(unsigned ms) {
        FakeClock::Advance(ms);
        ExeTimerWakeForTest();
    }
    // Frames until cond holds, for up to 60 s of real time: a sanitizer build on a loaded machine is slow.
    template <typename Cond> bool PumpUntil(Cond cond) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Step();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    bool WaitTask(uint32_t task) {
        return PumpUntil([&] { return TaskState(task) == FC_STATE_DONE; });
    }
    template <typename Cond> static bool WaitReal(Cond cond) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    ExeFileArchive* Store() const { return m_store; }
    CPeerFileResult& Result() { return *m_result; }
    CPeer& Peer() { return m_peer; }
    // Task ids that the file client posted as message 0, in order.
    static inline std::vector<uint32_t> posted;

private:
    void SavePort(unsigned port) {
        HProfile profile = ProfileCreate();
        ProfileSetUnsigned(profile, u"File", u"ClientPort", port, 0);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(1, path);
        EXPECT_TRUE(ProfileSave(profile, path));
        HandleClose(profile);
    }
    static void OnCreate(const EventHdr*, const void*) {}
    static void OnMsg(const EventHdr*, const void* payload) {
        const uint8_t* bytes = (const uint8_t*)payload;
        if (ReadLe32(bytes) == 0 && ReadLe32(bytes + 4 + sizeof(void*)) == 4)
            posted.push_back(ReadLe32(bytes + EVENT_MSG_HEADER_BYTES));
    }

    FakeClock m_clock;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    ExeFileArchive* m_store = nullptr;
    CPeer m_peer;
    std::shared_ptr<PeerFileServer> m_server;
    std::shared_ptr<CPeerFileResult> m_result = std::make_shared<CPeerFileResult>();
    EventContext* m_context = nullptr;
    unsigned m_sockets = 0;
    bool m_started = false;
    bool m_pump = true;
    std::chrono::steady_clock::time_point m_last;
};

// The whole stream of an archived file, empty when it has none.
inline std::vector<uint8_t> FcStored(ExeFileArchive* archive, uint32_t fileId, unsigned stream = 0) {
    unsigned opened = 0;
    if (!ExeFileOpen(archive, fileId, stream, FILE_OPEN_READ, &opened) || !opened) return {};
    while (!ExeFileIsReady(archive, fileId, stream))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    unsigned bytes = 0;
    const uint8_t* data = (const uint8_t*)ExeFileRead(archive, fileId, stream, &bytes);
    std::vector<uint8_t> copy(data, data + bytes);
    ExeFileBufferRelease(data);
    ExeFileClose(archive, fileId, stream, &opened);
    return copy;
}

// Whether the base id shares the file id's data, as a landed file does.
inline bool FcLanded(ExeFileArchive* archive, uint32_t fileId, uint32_t baseId) {
    uint32_t lowest, highest;
    return ExeFileExists(archive, fileId, 0) && ExeFileGetLinkRange(archive, baseId, &lowest, &highest) &&
           lowest == baseId && highest == fileId;
}

// Whether a log line contains the text.
inline bool FcLogHas(const std::vector<std::u16string>& lines, const char* text) {
    std::u16string wide(text, text + strlen(text));
    for (const std::u16string& line : lines) {
        if (line.find(wide) != std::u16string::npos) return true;
    }
    return false;
}
