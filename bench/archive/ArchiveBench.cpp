#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/Exe/ExeFile.h"
#include "Bench.h"

namespace {

struct Item {
    uint32_t id;
    uint64_t offset; // in the flat file
    unsigned bytes;
};

// The same files twice: in an archive, and back to back in a flat file. Stored as they are, so both sides move
// the same bytes and the archive's own work (look-up, buffers, asynchronous reads, checksums) is what differs.
struct Corpus {
    bool built = false;
    std::string folder;
    ExeFileArchive* archive = nullptr;
    int flat = -1;
    std::vector<Item> small, large;
};
Corpus s_corpus;

// Sizes only: registration runs in a static initialiser, before the file layer's own statics may exist.
void Plan() {
    std::mt19937 random(42);
    uint32_t id = 1;
    uint64_t offset = 0;
    for (int i = 0; i < 2004; ++i) {
        unsigned bytes = i < 2000 ? 1024 + random() % 7168 : 4 << 20;
        (i < 2000 ? s_corpus.small : s_corpus.large).push_back({id++, offset, bytes});
        offset += bytes;
    }
}

void Cleanup() {
    ExeFileArchiveRelease(s_corpus.archive);
    close(s_corpus.flat);
    unlink((s_corpus.folder + "/flat.bin").c_str());
    unlink((s_corpus.folder + "/content.dat").c_str());
    rmdir(s_corpus.folder.c_str());
}

// The files themselves, made on the first run.
void Build() {
    if (s_corpus.built) return;
    s_corpus.built = true;
    char folder[] = "/tmp/vandrel-archive-bench-XXXXXX";
    if (!mkdtemp(folder)) abort();
    s_corpus.folder = folder;
    std::string flatPath = s_corpus.folder + "/flat.bin";
    std::u16string archivePath;
    for (char c : s_corpus.folder + "/content.dat")
        archivePath += (char16_t)c;

    unsigned error;
    ExeFileArchive* archive = ExeFileOpenArchive(archivePath.c_str(), FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) abort();
    ExeFileSetAutoCommit(archive, false);
    FILE* flat = fopen(flatPath.c_str(), "wb");
    std::mt19937 random(7);
    for (const std::vector<Item>* list : {&s_corpus.small, &s_corpus.large}) {
        for (const Item& item : *list) {
            std::vector<uint8_t> data(item.bytes);
            for (uint8_t& b : data)
                b = (uint8_t)random();
            unsigned opened = 0;
            ExeFileWrite(archive, item.id, 0, data.data(), item.bytes, FILE_WRITE_AS_IS, &opened);
            ExeFileClose(archive, item.id, 0, &opened);
            fwrite(data.data(), 1, item.bytes, flat);
        }
    }
    fclose(flat);
    ExeFileSetAutoCommit(archive, true);
    s_corpus.archive = archive; // reads need no completed commit
    s_corpus.flat = open(flatPath.c_str(), O_RDONLY);
    if (s_corpus.flat < 0) abort();
    atexit(Cleanup); // before the executive's exit check, which wants every file closed
}

void ReadArchive(const std::vector<Item>& items) {
    Build();
    for (const Item& item : items) {
        unsigned opened = 0, bytes = 0;
        ExeFileOpen(s_corpus.archive, item.id, 0, FILE_OPEN_READ, &opened);
        const void* data = ExeFileRead(s_corpus.archive, item.id, 0, &bytes);
        if (bytes != item.bytes) abort();
        ExeFileBufferRelease(data);
        ExeFileClose(s_corpus.archive, item.id, 0, &opened);
    }
}

void ReadFlat(const std::vector<Item>& items) {
    Build();
    std::vector<uint8_t> buffer;
    for (const Item& item : items) {
        buffer.resize(item.bytes);
        if (pread(s_corpus.flat, buffer.data(), item.bytes, (off_t)item.offset) != (ssize_t)item.bytes) abort();
    }
}

int64_t TotalBytes(const std::vector<Item>& items) {
    int64_t total = 0;
    for (const Item& item : items)
        total += item.bytes;
    return total;
}

BENCH_REGISTER(Archive) {
    Plan();
    BenchPair(
        "archive-small-files", "flat-file", TotalBytes(s_corpus.small), "bytes", [] { ReadArchive(s_corpus.small); },
        [] { ReadFlat(s_corpus.small); });
    BenchPair(
        "archive-large-files", "flat-file", TotalBytes(s_corpus.large), "bytes", [] { ReadArchive(s_corpus.large); },
        [] { ReadFlat(s_corpus.large); });
}

} // namespace
