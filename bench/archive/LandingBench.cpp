// 10,000 small received files landed by the file client's background lane (decompress, CRC, write, link; one
// file a pass), against the bare work on the same files: CmpDecompress, the CRC, and plain archive writes and
// links in a loop.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Base/Compress/Cmp.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeFileLocal.h"
#include "Base/Rtl/Mem.h"
#include "Bench.h"
#include "Net/FileCli/FcLocal.h"

namespace {

const unsigned LANDING_FILES = BenchSize(10000, 500);
// With 10,000 files the base ids run from 0x4000 to 0x670F, well below the first file id, so no
// base id can coincide with a file id.
constexpr uint32_t LANDING_FIRST_BASE = 0x4000;
constexpr uint32_t LANDING_FIRST_FILE = 0x100000;

// One file as the client would receive it. The CRC covers the uncompressed bytes and the file id,
// so it can be checked only after decompression.
struct Received {
    uint32_t fileId;
    uint32_t baseId;
    uint32_t crc;
    unsigned outputBytes;
    std::vector<uint8_t> compressed;
};

struct Corpus {
    std::string folder;
    std::vector<Received> files;
    // Shared by both sides, so no two runs in a process open the same path.
    unsigned runs = 0;
};
Corpus s_corpus;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "LandingBench: %s\n", what);
    std::exit(1);
}

// The CRC of the contents is carried on over the id's four little-endian bytes, so the same
// contents under another id give a different value.
uint32_t FileCrc(const uint8_t* data, unsigned bytes, uint32_t fileId) {
    uint8_t id[4];
    WriteLe32(id, fileId);
    return Crc32(Crc32(0, data, bytes), id, sizeof id);
}

// Files of 200 to 2,200 bytes that compress as content does: words and some noise.
void Build() {
    // Both sides call this at the start of each run; a filled list means the corpus exists
    // already.
    if (!s_corpus.files.empty()) return;
    char folder[] = "/tmp/vd-landing-XXXXXX";
    if (!mkdtemp(folder)) Fail("mkdtemp");
    s_corpus.folder = folder;
    // rmdir takes only an empty folder, so this relies on each run having unlinked its own
    // archive.
    std::atexit([] { rmdir(s_corpus.folder.c_str()); });
    static const char* const kWords[] = {"agent ", "map ", "sound ", "texture ", "model ", "zone "};
    std::mt19937 random(7);
    for (unsigned i = 0; i < LANDING_FILES; ++i) {
        std::vector<uint8_t> output;
        unsigned bytes = 200 + random() % 2000;
        while (output.size() < bytes) {
            uint32_t r = random();
            // The low two bits choose: three values in four append a word, the fourth a single
            // byte from the top bits. For example, 0x00000501 leaves 1, and 5 % 6 picks "zone ";
            // 0x41000004 leaves 0 and appends 0x41.
            if (r % 4) {
                const char* word = kWords[(r >> 8) % 6];
                output.insert(output.end(), word, word + strlen(word));
            } else {
                output.push_back((uint8_t)(r >> 24));
            }
        }
        // The last word may overshoot the drawn size, so the surplus is cut off.
        output.resize(bytes);
        Received file;
        file.fileId = LANDING_FIRST_FILE + i;
        file.baseId = LANDING_FIRST_BASE + i;
        file.outputBytes = bytes;
        file.crc = FileCrc(output.data(), bytes, file.fileId);
        file.compressed.resize(bytes);
        unsigned packed = 0;
        CmpCompress(file.compressed.data(), &packed, output.data(), bytes, nullptr, 0, 0);
        file.compressed.resize(packed);
        s_corpus.files.push_back(std::move(file));
    }
}

// A new archive for each run, removed once its writes are done.
ExeFileArchive* OpenFresh(std::string* path) {
    *path = s_corpus.folder + "/land" + std::to_string(s_corpus.runs++) + ".dat";
    std::u16string wide(path->begin(), path->end());
    unsigned error = 0;
    ExeFileArchive* archive = ExeFileOpenArchive(wide.c_str(), FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) Fail("open archive");
    return archive;
}

// Polls until the caller's reference is the only one left and no I/O is pending, then releases and
// unlinks. The lock is dropped before each sleep so that other threads can take it. Both sides
// call this inside their run, so the wait for outstanding writes counts for each.
void CloseAndRemove(ExeFileArchive* archive, const std::string& path) {
    for (;;) {
        ExeFileLock.Enter();
        bool idle = archive->refs == 1 && !archive->ioCount;
        ExeFileLock.Leave();
        if (idle) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ExeFileArchiveRelease(archive);
    unlink(path.c_str());
}

void Ours() {
    Build();
    std::string path;
    ExeFileArchive* archive = OpenFresh(&path);
    FcArchiveInit(archive, nullptr, nullptr);
    FcDepSortContext* sortContext = nullptr;
    for (const Received& file : s_corpus.files) {
        uint32_t deltaId;
        bool dataAtHand;
        // In a fresh archive no file can be present yet, so a true result ends the benchmark. The
        // sort context is carried from call to call and freed after the loop.
        if (FcArchiveCheckFile(&sortContext, 0, file.fileId, file.baseId, &deltaId, &dataAtHand)) Fail("present");
        // Each file gets its own heap copy, which is handed over and not freed here; the corpus
        // stays intact for the next run.
        uint8_t* data = (uint8_t*)ALLOC((unsigned)file.compressed.size());
        MemCopy(data, file.compressed.data(), (unsigned)file.compressed.size());
        FcArchiveReceive(file.fileId, 0, file.crc, file.outputBytes, (unsigned)file.compressed.size(), data);
    }
    // The shut-down lands whatever the lanes still hold before it returns, as when a player quits mid-download.
    FcArchiveShutdown();
    FcDepFreeContext(sortContext);
    CloseAndRemove(archive, path);
}

// The same files handled one after another on the calling thread, with one output buffer reused
// throughout. The CRC is computed only when decompression succeeded.
void Theirs() {
    Build();
    std::string path;
    ExeFileArchive* archive = OpenFresh(&path);
    std::vector<uint8_t> output;
    for (const Received& file : s_corpus.files) {
        output.resize(file.outputBytes);
        if (!CmpDecompress(output.data(), file.outputBytes, file.compressed.data(), (unsigned)file.compressed.size(),
                           nullptr, 0) ||
            FileCrc(output.data(), file.outputBytes, file.fileId) != file.crc)
            Fail("decompress");
        unsigned opened = 0;
        ExeFileOpen(archive, file.fileId, 0, FILE_OPEN_WRITE, &opened);
        ExeFileWrite(archive, file.fileId, 0, output.data(), file.outputBytes, 0, &opened);
        ExeFileClose(archive, file.fileId, 0, &opened);
        if (!ExeFileLink(archive, file.baseId, file.fileId)) Fail("link");
    }
    CloseAndRemove(archive, path);
}

} // namespace

BENCH_REGISTER(Landing) {
    // Each run lands the whole corpus, hence LANDING_FILES units a run.
    BenchLimit("land_10000_files", "decompress_write", LANDING_FILES, "files", Ours, Theirs);
}
