#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchiveLocal.h"
#include "Base/Rtl/Exe/ExeFileLocal.h"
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

// The archive checks every stream it reads, so the limit does too.
void ReadFlat(const std::vector<Item>& items) {
    Build();
    std::vector<uint8_t> buffer;
    uint32_t crc = 0;
    for (const Item& item : items) {
        buffer.resize(item.bytes);
        if (pread(s_corpus.flat, buffer.data(), item.bytes, (off_t)item.offset) != (ssize_t)item.bytes) abort();
        crc ^= Crc32(0, buffer.data(), item.bytes);
    }
    benchmark::DoNotOptimize(crc);
}

// Commits: one 4 KiB file written and made durable, over a small set of ids so that nothing grows; in a small
// archive, and in ones that hold 20,000 and 200,000 other files (a player's content archive is large, its tables
// too): a commit's cost should not grow with them.
constexpr unsigned COMMIT_BYTES = 4096;
constexpr unsigned COMMIT_IDS = 64;
constexpr unsigned FILLER_BYTES = 64;

struct Committer {
    const char* name;
    unsigned fillers;
    bool built = false;
    std::vector<uint8_t> data = std::vector<uint8_t>(COMMIT_BYTES);
    unsigned next = 0;
    ExeFileArchive* archive = nullptr;
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    int flat = -1;
};
Committer s_commit = {"commit", 0};
Committer s_bigCommit = {"commit-big", 20000};
Committer s_hugeCommit = {"commit-huge", BenchSize(200000, 20000)};

std::string CommitPath(const Committer& c, const char* suffix) {
    return s_corpus.folder + "/" + c.name + suffix;
}

void CommitCleanup(Committer& c) {
    ExeFileArchiveRelease(c.archive);
    sqlite3_finalize(c.insert);
    sqlite3_close(c.db);
    close(c.flat);
    for (const char* suffix : {".dat", ".db", ".db-wal", ".db-shm", ".bin"})
        unlink(CommitPath(c, suffix).c_str());
}

bool CommitDone(ExeFileArchive* archive) {
    ExeFileLock.Enter();
    bool done = !archive->ioCount && archive->archiveMgr->m_writeState == IExeArchive::STATE_READY &&
                !archive->archiveMgr->m_dirty;
    ExeFileLock.Leave();
    return done;
}

void BuildCommit(Committer& c) {
    Build();
    if (c.built) return;
    c.built = true;
    std::mt19937 random(11);
    for (uint8_t& b : c.data)
        b = (uint8_t)random();
    std::u16string path;
    for (char ch : CommitPath(c, ".dat"))
        path += (char16_t)ch;
    unsigned error;
    c.archive = ExeFileOpenArchive(path.c_str(), FILE_OPEN_WRITE, &error, nullptr);
    if (!c.archive) abort();
    if (sqlite3_open(CommitPath(c, ".db").c_str(), &c.db) != SQLITE_OK) abort();
    // WAL with a sync at every commit: each transaction is durable when it returns.
    sqlite3_exec(c.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    sqlite3_exec(c.db, "CREATE TABLE files(id INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(c.db, "INSERT OR REPLACE INTO files VALUES(?, ?)", -1, &c.insert, nullptr);
    c.flat = open(CommitPath(c, ".bin").c_str(), O_RDWR | O_CREAT, 0644);
    if (!c.insert || c.flat < 0) abort();
    // The other files, committed once on both sides.
    ExeFileSetAutoCommit(c.archive, false);
    sqlite3_exec(c.db, "BEGIN", nullptr, nullptr, nullptr);
    for (unsigned i = 0; i < c.fillers; ++i) {
        uint32_t id = COMMIT_IDS + 1 + i;
        unsigned opened = 0;
        ExeFileWrite(c.archive, id, 0, c.data.data(), FILLER_BYTES, FILE_WRITE_AS_IS, &opened);
        ExeFileClose(c.archive, id, 0, &opened);
        sqlite3_bind_int(c.insert, 1, (int)id);
        sqlite3_bind_blob(c.insert, 2, c.data.data(), FILLER_BYTES, SQLITE_STATIC);
        if (sqlite3_step(c.insert) != SQLITE_DONE) abort();
        sqlite3_reset(c.insert);
    }
    sqlite3_exec(c.db, "COMMIT", nullptr, nullptr, nullptr);
    ExeFileSetAutoCommit(c.archive, true);
    while (!CommitDone(c.archive))
        sched_yield();
    // Two commits more, so that both copies of each table hold it and a single run (--once) counts a commit as
    // every later one costs.
    for (uint32_t id = 1; id <= 2; ++id) {
        unsigned opened = 0;
        ExeFileWrite(c.archive, id, 0, c.data.data(), COMMIT_BYTES, FILE_WRITE_AS_IS, &opened);
        ExeFileClose(c.archive, id, 0, &opened);
        while (!CommitDone(c.archive))
            sched_yield();
    }
    // Before the archive corpus' own clean-up, which closes the folder.
    if (&c == &s_commit)
        atexit([] { CommitCleanup(s_commit); });
    else if (&c == &s_bigCommit)
        atexit([] { CommitCleanup(s_bigCommit); });
    else
        atexit([] { CommitCleanup(s_hugeCommit); });
}

void CommitArchive(Committer& c) {
    BuildCommit(c);
    unsigned opened = 0;
    uint32_t id = 1 + c.next++ % COMMIT_IDS;
    ExeFileWrite(c.archive, id, 0, c.data.data(), COMMIT_BYTES, FILE_WRITE_AS_IS, &opened);
    ExeFileClose(c.archive, id, 0, &opened);
    while (!CommitDone(c.archive))
        sched_yield();
}

void CommitSqlite(Committer& c) {
    BuildCommit(c);
    sqlite3_bind_int(c.insert, 1, (int)(1 + c.next++ % COMMIT_IDS));
    sqlite3_bind_blob(c.insert, 2, c.data.data(), COMMIT_BYTES, SQLITE_STATIC);
    if (sqlite3_step(c.insert) != SQLITE_DONE) abort();
    sqlite3_reset(c.insert);
}

void CommitFlat(Committer& c) {
    BuildCommit(c);
    off_t offset = (off_t)(c.next++ % COMMIT_IDS) * COMMIT_BYTES;
    if (pwrite(c.flat, c.data.data(), COMMIT_BYTES, offset) != COMMIT_BYTES) abort();
    if (fdatasync(c.flat)) abort();
}

int64_t TotalBytes(const std::vector<Item>& items) {
    int64_t total = 0;
    for (const Item& item : items)
        total += item.bytes;
    return total;
}

BENCH_REGISTER(Archive) {
    Plan();
    BenchLimit(
        "archive-small-files", "pread+crc32", TotalBytes(s_corpus.small), "bytes", [] { ReadArchive(s_corpus.small); },
        [] { ReadFlat(s_corpus.small); });
    BenchLimit(
        "archive-large-files", "pread+crc32", TotalBytes(s_corpus.large), "bytes", [] { ReadArchive(s_corpus.large); },
        [] { ReadFlat(s_corpus.large); });
    for (Committer* c : {&s_commit, &s_bigCommit, &s_hugeCommit}) {
        std::string kernel = c == &s_commit      ? "archive-commit"
                             : c == &s_bigCommit ? "archive-commit-20k-files"
                                                 : "archive-commit-200k-files";
        BenchPair(
            kernel, "sqlite-wal", COMMIT_BYTES, "bytes", [c] { CommitArchive(*c); }, [c] { CommitSqlite(*c); });
        BenchLimit(
            kernel, "write+fdatasync", COMMIT_BYTES, "bytes", [c] { CommitArchive(*c); }, [c] { CommitFlat(*c); });
    }
}

} // namespace
