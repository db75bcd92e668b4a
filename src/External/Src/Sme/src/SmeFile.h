// Every sound reads its data through a file: a disk file, a block of memory, a placeholder for user-made data, a
// file served by the caller's callbacks, or a network stream. The base class buffers the device in blocks inside a
// logical window (a start offset and a length), swaps the bytes of big-endian data and can descramble with a key.
// A stream's file gets a double buffer whose second half a background "SME file thread" fills while the reader
// reads the first (SmeFileThread.cpp). Positions here are device positions; Tell answers them from the window
// start. The reader is one thread at a time; the file thread touches only the half it fills.
#pragma once
#include <atomic>
#include <cstdint>
#include <new>

#include "MeteredSection.h"
#include "SmeList.h"
#include "SmeMemory.h"
#include "SmeResult.h"

class SmeFileThread;
class SmeSystem;
class SmeTagList;

enum : uint32_t {
    SME_FILE_SEEKABLE = 0x1,
    SME_FILE_KEEP_NAME = 0x2,
    SME_FILE_WIDE_NAME = 0x4,
    SME_FILE_BIG_ENDIAN = 0x8, // 16- and 32-bit elements are swapped as they are read
    SME_FILE_FILLING = 0x10,
    SME_FILE_CANCEL = 0x40,
    SME_FILE_FILL_BY_THREAD = 0x80,
};

constexpr uint32_t SME_FILE_LENGTH_UNKNOWN = 0xFFFFFFFF;
constexpr uint32_t SME_FILE_BLOCK = 2048;
constexpr int SME_FILE_NAME_CHARS = 256;
constexpr int SME_FILE_KEY_BYTES = 32;
constexpr int SME_FILE_PATH_CHARS = 2047;

class SmeFile {
public:
    SmeFile() { SmeListInit(&link, this); }
    virtual ~SmeFile();
    SmeFile(const SmeFile&) = delete;
    SmeFile& operator=(const SmeFile&) = delete;

    // The device operations, which each kind implements; the base answers what a file without a device would.
    virtual SmeResult GetTags(SmeTagList** list); // 74: only the network file has tags
    virtual SmeResult GetSize(uint32_t* size);
    virtual SmeResult DeviceOpen(const void* name, uint32_t* size);
    virtual SmeResult DeviceClose() { return SME_OK; }
    // 22 when fewer bytes came than asked.
    virtual SmeResult DeviceRead(void* buffer, uint32_t bytes, uint32_t* read);
    virtual SmeResult DeviceSeek(uint32_t) { return SME_OK; }
    // Asks a blocking read to give up.
    virtual SmeResult DeviceCancel() { return SME_OK; }

    // Opens the device with a window from `start` of `length` bytes (0: what the device reports) and an optional
    // descrambling key, of which 32 bytes are kept. A buffer of one block is made unless the file is unbuffered.
    SmeResult Open(const void* name, uint32_t start, uint32_t length, bool wide, const char* key);
    // The window starts at `start` and runs to the device's end; the position goes to its start.
    SmeResult SetWindow(uint32_t start);
    // Cancels and waits for a background fill, leaves its file thread, closes the device and frees the buffers.
    SmeResult Close();
    // `count` elements of `elementSize` bytes; out = whole elements read. A start beyond the window's end: 19; a
    // request that passes it is cut and answers 22; null buffer or more than 2^31 bytes: 37.
    SmeResult Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* countRead);
    // Origin 0 the window start, 1 the position, 2 the window end (37 for others); the target is kept inside the
    // window. A file that cannot seek answers 20 for a target its buffer cannot reach.
    SmeResult Seek(int64_t offset, int origin);
    SmeResult Tell(uint32_t* offset) const;
    SmeResult GetStart(uint32_t* offset) const;
    // A stream's read-ahead: blocks of a whole multiple of the block size covering `bytes` (at least 2048), and
    // a buffer of two of them that the file thread fills ahead. Nothing for an unbuffered file.
    SmeResult SetStreamBuffer(uint32_t bytes, bool keepData);
    // Reads the block after the buffered data into its half of the buffer; the file thread's and the reader's.
    SmeResult FillBlock(bool wait);

    SmeListNode link; // in its file thread's list
    uint32_t length = SME_FILE_LENGTH_UNKNOWN;
    uint32_t lengthAtOpen = 0;
    uint32_t deviceLength = 0;
    void* userHandle = nullptr;
    void* userData = nullptr;
    char name[SME_FILE_NAME_CHARS] = {}; // as given; 16-bit names keep their 16-bit characters
    unsigned char key[SME_FILE_KEY_BYTES] = {};
    int keyLength = 0;
    int keyPosition = 0;
    uint32_t bufferSize = 0;
    uint32_t blockSize = SME_FILE_BLOCK; // 0: unbuffered
    uint32_t position = 0;               // the reader's, a device position
    uint32_t bufferedStart = 0;          // device positions of the data the buffer holds
    uint32_t bufferedEnd = 0;
    uint32_t devicePosition = 0; // of the next device read
    uint32_t start = 0;          // of the window
    int percentBuffered = 0;
    // What the last background fill reached and answered; the reader takes them over after waiting for it.
    uint32_t fillEnd = 0;
    bool fillEndedData = false;
    SmeResult lastFillResult = SME_OK;
    bool fillPending = false; // the reader handed a fill to the file thread and has not taken it over
    SmeFileThread* thread = nullptr;
    SmeSemaphore fillSignal = nullptr; // held while a fill runs
    std::atomic<uint32_t> flags{SME_FILE_SEEKABLE};
    SmeSystem* system = nullptr;
    unsigned char* buffer = nullptr;
    bool open = false; // the device is open

private:
    SmeResult Service();
    void SeekToBlock();
    // Waits for the fill handed to the file thread and takes over what it read.
    void TakeOverFill();
    void ApplyFill(uint32_t from);
    SmeResult ReadDirect(unsigned char* to, uint32_t bytes, uint32_t* got);
    void Descramble(unsigned char* bytes, uint32_t count);
    uint64_t WindowEnd() const;
};

// The kinds of file. Each is made on the engine heap by SmeFileCreate and freed by SmeFileRelease.
class SmeDiskFile : public SmeFile {
public:
    // Empty name: 23; a path the system cannot resolve within 2047 characters: 37.
    SmeResult DeviceOpen(const void* name, uint32_t* size) override;
    SmeResult DeviceClose() override;
    SmeResult DeviceRead(void* buffer, uint32_t bytes, uint32_t* read) override;
    SmeResult DeviceSeek(uint32_t offset) override;

    void* handle = nullptr;
};

// The name is the data's address; the window's length is the data's size.
class SmeMemoryFile : public SmeFile {
public:
    SmeResult DeviceOpen(const void* name, uint32_t* size) override;
    SmeResult DeviceRead(void* buffer, uint32_t bytes, uint32_t* read) override;
    SmeResult DeviceSeek(uint32_t offset) override;

    const unsigned char* data = nullptr;
    uint32_t dataSize = 0;
    uint32_t dataPosition = 0;
};

// The data of a user-made sound come from its read callback: the file only counts.
class SmeUserDataFile : public SmeFile {
public:
    SmeResult DeviceOpen(const void* name, uint32_t* size) override;
    // The count that fits in the declared length, nothing copied; cut at its end: 22; begun at or past it: 37.
    SmeResult DeviceRead(void* buffer, uint32_t bytes, uint32_t* read) override;
    SmeResult DeviceSeek(uint32_t offset) override;

    uint32_t dataPosition = 0;
};

// The caller's file access: open (name, is 16-bit, out size, out handle, out user data), close, read and seek.
typedef SmeResult (*SmeFileOpenCallback)(const void* name, int wide, uint32_t* size, void** handle, void** userData);
typedef SmeResult (*SmeFileCloseCallback)(void* handle, void* userData);
typedef SmeResult (*SmeFileReadCallback)(void* handle, void* buffer, uint32_t bytes, uint32_t* read, void* userData);
typedef SmeResult (*SmeFileSeekCallback)(void* handle, uint32_t position, void* userData);

class SmeCallbackFile : public SmeFile {
public:
    SmeResult DeviceOpen(const void* name, uint32_t* size) override;
    SmeResult DeviceClose() override;
    SmeResult DeviceRead(void* buffer, uint32_t bytes, uint32_t* read) override;
    SmeResult DeviceSeek(uint32_t offset) override;

    SmeFileOpenCallback openCallback = nullptr;
    SmeFileCloseCallback closeCallback = nullptr;
    SmeFileReadCallback readCallback = nullptr;
    SmeFileSeekCallback seekCallback = nullptr;
};

// A file object of kind T on the engine heap for `system`; null without memory.
template <class T> T* SmeFileCreate(SmeSystem* system);
// Closes the file and frees it; null does nothing.
void SmeFileRelease(SmeFile* file);
// True for the names of network streams: "http://", "https://" and "mms://", also with '\', in any case.
bool SmeFileIsNetName(const void* name, bool wide);

// One background thread that fills the files in its list: kind 3 serves one network file alone, kind 5 every
// other file of the process.
class SmeFileThread;
enum : int {
    SME_FILE_THREAD_NET = 3,
    SME_FILE_THREAD_SHARED = 5,
};
// Gives a file its thread: a name starting with "http://" gets one of its own, every other file the shared one.
SmeResult SmeFileAttachThread(SmeFile* file);
// Takes the file out of its thread's list; a thread of its own ends.
void SmeFileDetachThread(SmeFile* file);
// Wakes the file's thread for a fill it was handed.
void SmeFileWakeThread(SmeFile* file);
// True on the file's own thread.
bool SmeFileOnOwnThread(const SmeFile* file);
// The lock that lets one disk read run at a time; null until a file thread exists.
SmeCriticalSection* SmeFileDiskLock();
// Ends every file thread and frees the disk lock; files still open fill on their reader's thread afterwards.
void SmeFileShutdown();

template <class T> T* SmeFileCreate(SmeSystem* system) {
    void* memory = SME_MEM_ALLOC(sizeof(T));
    if (!memory) return nullptr;
    T* file = new (memory) T;
    file->system = system;
    return file;
}
