// An archive owner over a real file with synchronous I/O: flushes and markers are queued and delivered by Pump,
// as the executive's workers would deliver them. Each write and flush is one numbered event, so a test can kill
// the process, or fail the call, at any of them.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/ExeArchiveLocal.h"

#include <gtest/gtest.h>

class CArchiveTestFile {
public:
    explicit CArchiveTestFile(const std::string& path, bool writable = true)
        : m_fd(open(path.c_str(), writable ? O_RDWR | O_CREAT : O_RDONLY, 0644)), m_writable(writable) {}
    ~CArchiveTestFile() {
        if (m_fd >= 0) close(m_fd);
    }

    uint64_t Size() const {
        struct stat st;
        return fstat(m_fd, &st) ? 0 : (uint64_t)st.st_size;
    }

    ExeArchive* Open() {
        ExeArchive* archive = ExeArchiveOpen(Size(), m_writable, Callbacks(), this);
        Pump(archive);
        return archive;
    }
    // Closes, cutting the file to the returned end when asked.
    void Close(ExeArchive* archive, bool cut = true) {
        Pump(archive);
        uint64_t end = ExeArchiveClose(archive);
        if (cut && m_writable) {
            EXPECT_EQ(ftruncate(m_fd, (off_t)end), 0);
        }
    }

    // Delivers queued completions until none is left.
    void Pump(ExeArchive* archive) {
        while (archive && !m_queue.empty()) {
            auto [code, error] = m_queue.front();
            m_queue.pop_front();
            ExeArchiveOnNotify(archive, code, error);
        }
    }

    std::vector<uint8_t> ReadAt(uint64_t offset, unsigned bytes) const {
        std::vector<uint8_t> data(bytes);
        if (bytes) {
            EXPECT_EQ(pread(m_fd, data.data(), bytes, (off_t)offset), (ssize_t)bytes);
        }
        return data;
    }

    unsigned m_events = 0; // writes and flushes so far
    unsigned m_killAt = 0; // the event before which the process dies; 0 never
    unsigned m_failAt = 0; // the event that fails with a full disk; 0 never
    unsigned m_reads = 0;
    std::vector<std::pair<uint64_t, unsigned>> m_writes; // offset and size of every write
    std::string m_trace; // one letter an event: 'h' a header write, 'w' another write, 'f' a flush

private:
    static const ArchiveCallbacks* Callbacks() {
        static const ArchiveCallbacks callbacks = {Flush, ReadIntoStream, Read, nullptr, Notify, Write, FixedWrite};
        return &callbacks;
    }
    static CArchiveTestFile* Self(void* owner) { return (CArchiveTestFile*)owner; }

    // True when the event is to fail.
    bool Event() {
        ++m_events;
        if (m_events == m_killAt) raise(SIGKILL);
        return m_events == m_failAt;
    }

    static void Flush(void* owner) {
        CArchiveTestFile* self = Self(owner);
        self->m_trace += 'f';
        bool fail = self->Event();
        if (!fail) fdatasync(self->m_fd);
        self->m_queue.push_back({NOTIFY_FILE_FLUSH, fail ? 4u : 0u});
    }
    static void ReadIntoStream(void* owner, uint64_t offset, void* buffer, unsigned bytes) {
        Read(owner, offset, buffer, bytes);
    }
    static bool Read(void* owner, uint64_t offset, void* buffer, unsigned bytes) {
        CArchiveTestFile* self = Self(owner);
        ++self->m_reads;
        return pread(self->m_fd, buffer, bytes, (off_t)offset) == (ssize_t)bytes;
    }
    static void Notify(void* owner) { Self(owner)->m_queue.push_back({NOTIFY_FILE_MARK, 0}); }
    static void Write(void* owner, uint64_t offset, const void* data, unsigned bytes) {
        CArchiveTestFile* self = Self(owner);
        self->m_writes.push_back({offset, bytes});
        self->m_trace += offset < IExeArchive::ARCHIVE_HEADER_BYTES ? 'h' : 'w';
        bool fail = self->Event();
        if (!fail) fail = pwrite(self->m_fd, data, bytes, (off_t)offset) != (ssize_t)bytes;
        if (fail) self->m_queue.push_back({NOTIFY_FILE_WRITE, 4});
    }
    static bool FixedWrite(void* owner, uint64_t offset, const void* data, unsigned bytes) {
        CArchiveTestFile* self = Self(owner);
        self->m_trace += offset < IExeArchive::ARCHIVE_HEADER_BYTES ? 'h' : 'w';
        return !self->Event() && pwrite(self->m_fd, data, bytes, (off_t)offset) == (ssize_t)bytes;
    }

    int m_fd;
    bool m_writable;
    std::deque<std::pair<unsigned, unsigned>> m_queue;
};
