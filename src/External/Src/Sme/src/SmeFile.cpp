// The buffered file base: the window, the block buffer and its hand-over to the file thread, byte swapping and
// descrambling. The buffer is a ring of whole blocks: the byte at device position p lies at p mod buffer size, and
// every fill reads from the end of the buffered data up to the next block boundary, so a fill never wraps.
#include <cstring>

#include "SmeFile.h"
#include "SmeOs.h"
#include "SmeString.h"

namespace {

// Swaps halves, then pairs, then neighbouring bits, which mirrors the byte: 0x01 becomes 0x10,
// then 0x40, then 0x80.
unsigned char ReverseBits(unsigned char b) {
    b = (unsigned char)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (unsigned char)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return (unsigned char)((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Sizes other than 2 and 4 pass through unchanged, and an incomplete element at the end is left as
// it is: of 7 bytes in fours, only the first four are reversed.
void SwapElements(unsigned char* bytes, uint32_t count, uint32_t elementSize) {
    if (elementSize == 2) {
        for (uint32_t i = 0; i + 1 < count; i += 2) {
            const unsigned char t = bytes[i];
            bytes[i] = bytes[i + 1];
            bytes[i + 1] = t;
        }
    } else if (elementSize == 4) {
        for (uint32_t i = 0; i + 3 < count; i += 4) {
            unsigned char t = bytes[i];
            bytes[i] = bytes[i + 3];
            bytes[i + 3] = t;
            t = bytes[i + 1];
            bytes[i + 1] = bytes[i + 2];
            bytes[i + 2] = t;
        }
    }
}

} // namespace

SmeFile::~SmeFile() {
    SME_MEM_FREE(buffer);
}

SmeResult SmeFile::GetTags(SmeTagList** list) {
    if (list) *list = nullptr;
    return SME_ERR_TAG_NOT_FOUND;
}

SmeResult SmeFile::GetSize(uint32_t* size) {
    if (!size) return SME_ERR_INVALID_PARAM;
    *size = length;
    return SME_OK;
}

SmeResult SmeFile::DeviceOpen(const void*, uint32_t* size) {
    *size = length;
    return SME_OK;
}

// Success with zero bytes is how a device without data answers; FillBlock takes it as the end of
// the data.
SmeResult SmeFile::DeviceRead(void*, uint32_t, uint32_t* read) {
    *read = 0;
    return SME_OK;
}

// The sum is made in 64 bits because start plus length can pass the 32-bit range. An unknown
// length gives the largest value, so range checks against it do not cut anything.
uint64_t SmeFile::WindowEnd() const {
    return length == SME_FILE_LENGTH_UNKNOWN ? UINT64_MAX : (uint64_t)start + length;
}

SmeResult SmeFile::Open(const void* fileName, uint32_t windowStart, uint32_t windowLength, bool wide,
                        const char* keyText) {
    // Only the lasting properties survive a reopen; the cancel flag left by an earlier Close is
    // dropped, as it would stop every fill.
    flags = (flags & (SME_FILE_SEEKABLE | SME_FILE_KEEP_NAME | SME_FILE_BIG_ENDIAN)) |
            (wide ? (uint32_t)SME_FILE_WIDE_NAME : 0u);
    start = windowStart;
    // Set before DeviceOpen, because the base and memory devices take their size from length.
    length = lengthAtOpen = windowLength;
    position = bufferedStart = bufferedEnd = devicePosition = 0;
    fillPending = false;
    lastFillResult = SME_OK;
    percentBuffered = 0;
    keyLength = keyPosition = 0;
    for (; keyText && keyLength < SME_FILE_KEY_BYTES && keyText[keyLength]; ++keyLength)
        key[keyLength] = (unsigned char)keyText[keyLength];
    if (!buffer && blockSize) {
        buffer = (unsigned char*)SME_MEM_ALLOC(blockSize);
        if (!buffer) return SME_ERR_MEMORY;
        bufferSize = blockSize;
    }
    uint32_t size = 0;
    SmeResult result = DeviceOpen(fileName, &size);
    if (result != SME_OK) {
        SME_MEM_FREE(buffer);
        buffer = nullptr;
        bufferSize = 0;
        return result;
    }
    open = true;
    deviceLength = size;
    // Tested after DeviceOpen, since a disk file turns this flag on while it opens.
    if ((flags & SME_FILE_KEEP_NAME) && fileName) {
        if (wide) {
            // 16-bit characters, as given, in the same 256 bytes.
            const char16_t* from = (const char16_t*)fileName;
            char16_t* to = (char16_t*)name;
            int i = 0;
            for (; i < SME_FILE_NAME_CHARS / 2 - 1 && from[i]; ++i)
                to[i] = from[i];
            to[i] = 0;
        } else {
            SmeStrCopyN(name, (const char*)fileName, SME_FILE_NAME_CHARS - 1);
            name[SME_FILE_NAME_CHARS - 1] = 0;
        }
    }
    // A window length of 0 means up to the end of the device: size 1000 with start 200 gives 800,
    // and a start beyond the end gives an empty window. If the device does not know its size, the
    // length stays unknown until a fill meets the end.
    if (length == 0 && size != SME_FILE_LENGTH_UNKNOWN) length = size > start ? size - start : 0;
    if (length == 0 && size == SME_FILE_LENGTH_UNKNOWN) length = SME_FILE_LENGTH_UNKNOWN;
    position = start;
    return SME_OK;
}

// Moves the window without touching the buffer or the device; the next Read notices whether the
// new position is buffered. The key restarts too, because it is counted from the window's start.
SmeResult SmeFile::SetWindow(uint32_t windowStart) {
    start = windowStart;
    if (deviceLength != SME_FILE_LENGTH_UNKNOWN) length = deviceLength > windowStart ? deviceLength - windowStart : 0;
    position = start;
    keyPosition = 0;
    return SME_OK;
}

SmeResult SmeFile::Close() {
    // The order matters. The flag and DeviceCancel make a running fill give up, TakeOverFill waits
    // until it has, and only then are the thread detached, the device closed, and the semaphore
    // and buffer freed, all of which a fill uses.
    flags |= SME_FILE_CANCEL;
    DeviceCancel();
    TakeOverFill();
    SmeFileDetachThread(this);
    SmeResult result = SME_OK;
    if (open) result = DeviceClose();
    open = false;
    if (fillSignal) SmeSemaphoreClose(fillSignal);
    fillSignal = nullptr;
    SME_MEM_FREE(buffer);
    buffer = nullptr;
    bufferSize = 0;
    return result;
}

// The key is applied first and the bits are mirrored after it. keyPosition carries over between
// calls, so data read in pieces comes out the same as in one read: with a key of 3 bytes, a read
// of 4 leaves it at 1.
void SmeFile::Descramble(unsigned char* bytes, uint32_t count) {
    if (!keyLength) return;
    for (uint32_t i = 0; i < count; ++i) {
        bytes[i] = ReverseBits((unsigned char)(bytes[i] ^ key[keyPosition]));
        keyPosition = (keyPosition + 1) % keyLength;
    }
}

SmeResult SmeFile::ReadDirect(unsigned char* to, uint32_t bytes, uint32_t* got) {
    *got = 0;
    // The device may stand elsewhere, as position also moves by Seek and SetWindow. The seek is
    // skipped when both agree, so sequential reads also work on devices that cannot seek.
    if (devicePosition != position) {
        SmeResult result = DeviceSeek(position);
        if (result != SME_OK) return result;
        devicePosition = position;
    }
    SmeResult result = DeviceRead(to, bytes, got);
    position += *got;
    devicePosition += *got;
    return result;
}

// Reads elements at the position, directly or through the block buffer, then descrambles and swaps
// in the caller's memory. A request that crosses the window's end is shortened and answers
// SME_ERR_FILE_EOF along with the data: with 10 bytes left, five elements of 4 bytes give a count
// of 2, while the position moves by all 10 bytes.
SmeResult SmeFile::Read(void* out, uint32_t elementSize, uint32_t count, uint32_t* countRead) {
    if (countRead) *countRead = 0;
    const uint64_t wanted = (uint64_t)elementSize * count;
    if (!out || wanted > INT32_MAX) return SME_ERR_INVALID_PARAM;
    const uint64_t end = WindowEnd();
    if (position > end) return SME_ERR_FILE_BAD;
    uint32_t bytes = (uint32_t)wanted;
    bool cut = false;
    if (position + (uint64_t)bytes > end) {
        bytes = (uint32_t)(end - position);
        cut = true;
    }
    unsigned char* to = (unsigned char*)out;
    uint32_t done = 0;
    SmeResult failure = SME_OK;
    if (!blockSize) {
        failure = ReadDirect(to, bytes, &done);
    } else {
        const bool inBuffer = position >= bufferedStart && position < bufferedEnd;
        // Only for the single-block buffer; with a ring, the file thread may own the device. For
        // blocks of 2048, an aligned request of 5000 takes 4096 bytes directly and the last 904
        // through the buffer.
        if (bufferSize == blockSize && bytes > blockSize && !inBuffer && position % blockSize == 0 &&
            (flags & SME_FILE_SEEKABLE)) {
            // Whole blocks straight into the caller's buffer; the buffer is empty from here on.
            failure = ReadDirect(to, bytes - bytes % blockSize, &done);
            bufferedStart = bufferedEnd = devicePosition;
        }
        while (failure == SME_OK && done < bytes) {
            if (position < bufferedStart || position >= bufferedEnd) {
                SmeResult result = Service();
                // The end of data is no failure yet, because the fill that met it may still have
                // delivered bytes. Whether the position is now buffered decides.
                if (result != SME_OK && result != SME_ERR_FILE_EOF) {
                    failure = result;
                    break;
                }
                if (position < bufferedStart || position >= bufferedEnd) {
                    failure = SME_ERR_FILE_EOF;
                    break;
                }
            }
            const uint32_t offset = position % bufferSize;
            // The copy is limited by the buffered data, by the request and by the end of the ring.
            // In a ring of 4096, 500 bytes from position 4000 are copied as 96 bytes from offset
            // 4000 and then 404 from offset 0.
            uint32_t chunk = bufferedEnd - position;
            if (chunk > bytes - done) chunk = bytes - done;
            if (chunk > bufferSize - offset) chunk = bufferSize - offset;
            std::memcpy(to + done, buffer + offset, chunk);
            done += chunk;
            position += chunk;
        }
    }
    // The key runs over the bytes in file order, so descrambling has to come before swapping.
    Descramble(to, done);
    if (flags & SME_FILE_BIG_ENDIAN) SwapElements(to, done, elementSize);
    if (countRead) *countRead = elementSize ? done / elementSize : 0;
    if (failure != SME_OK) return failure;
    return cut ? SME_ERR_FILE_EOF : SME_OK;
}

// Moves the position, held within the window, and leaves buffered data alone; a buffered file
// reads nothing until the next Read or Service. Origins 0, 1 and 2 count from the window's start,
// the current position and the window's end.
SmeResult SmeFile::Seek(int64_t offset, int origin) {
    int64_t target;
    switch (origin) {
    case 0: target = (int64_t)start + offset; break;
    case 1: target = (int64_t)position + offset; break;
    case 2:
        if (length == SME_FILE_LENGTH_UNKNOWN) return SME_ERR_FILE_COULD_NOT_SEEK;
        target = (int64_t)WindowEnd() + offset;
        break;
    default: return SME_ERR_INVALID_PARAM;
    }
    // The lower limit comes first: a negative target would look huge in the unsigned comparison
    // that follows.
    if (target < (int64_t)start) target = start;
    if ((uint64_t)target > WindowEnd()) target = (int64_t)WindowEnd();
    if (target > (int64_t)UINT32_MAX) target = UINT32_MAX;
    if (!(flags & SME_FILE_SEEKABLE) && blockSize) {
        // A stream that cannot seek reaches only what its buffer holds, or the block after it.
        const int64_t e = bufferedEnd;
        if (bufferedEnd == bufferedStart && !fillPending) {
            if (target - (int64_t)start >= (int64_t)blockSize) return SME_ERR_FILE_COULD_NOT_SEEK;
        } else if (bufferSize == blockSize && (target < e - (int64_t)blockSize || target >= e + (int64_t)blockSize)) {
            return SME_ERR_FILE_COULD_NOT_SEEK;
        }
    }
    position = (uint32_t)target;
    // The key is brought to where reading straight through from the window's start would have left
    // it.
    keyPosition = keyLength ? (int)((position - start) % (uint32_t)keyLength) : 0;
    if (!blockSize) {
        SmeResult result = DeviceSeek(position);
        if (result != SME_OK) return result;
        devicePosition = position;
    }
    return SME_OK;
}

SmeResult SmeFile::Tell(uint32_t* offset) const {
    if (!offset) return SME_ERR_INVALID_PARAM;
    *offset = position - start;
    return SME_OK;
}

SmeResult SmeFile::GetStart(uint32_t* offset) const {
    if (!offset) return SME_ERR_INVALID_PARAM;
    *offset = start;
    return SME_OK;
}

// Turns the single block into a ring of two larger blocks, one to read from while the file thread
// fills the other, and fills the first data before returning. An unbuffered file is left as it is.
SmeResult SmeFile::SetStreamBuffer(uint32_t bytes, bool keepData) {
    if (!blockSize) return SME_OK;
    if (!fillSignal) {
        if (SmeSemaphoreCreate(&fillSignal) != SME_OK) return SME_ERR_MEMORY;
        // The semaphore is a token for the right to fill: free while no fill runs, taken by
        // whoever starts one and given back at the end of FillBlock.
        SmeSemaphoreSignal(fillSignal); // no fill runs
    }
    // A fill still running writes into the old buffer, so it must end before that buffer is
    // replaced.
    TakeOverFill();
    if (bytes < SME_FILE_BLOCK) bytes = SME_FILE_BLOCK;
    // The size is rounded down to whole old blocks, with at least one: 5000 bytes over blocks of
    // 2048 give a block of 4096 and a ring of 8192.
    const uint32_t block = blockSize * ((bytes > blockSize ? bytes : blockSize) / blockSize);
    const uint32_t size = 2 * block;
    if (size != bufferSize || !buffer) {
        unsigned char* ring = (unsigned char*)SME_MEM_ALLOC(size);
        if (!ring) return SME_ERR_MEMORY;
        if (keepData && buffer) {
            // The buffered bytes move to their places in the larger ring; they fit, it is at least as large.
            for (uint32_t p = bufferedStart; p < bufferedEnd; ++p)
                ring[p % size] = buffer[p % bufferSize];
        } else {
            bufferedStart = bufferedEnd = devicePosition;
        }
        SME_MEM_FREE(buffer);
        buffer = ring;
        bufferSize = size;
    }
    // Changed only once the ring exists, so a failed allocation leaves the old buffer and block
    // size matching.
    blockSize = block;
    SmeResult result = SmeFileAttachThread(this);
    if (result != SME_OK) return result;
    result = Service();
    return result == SME_ERR_FILE_EOF ? SME_OK : result;
}

// Empties the buffer at the start of the block that holds the position: 5000 with blocks of 2048
// goes to 4096. If the device seek fails, devicePosition still differs, and FillBlock seeks again
// and reports the result.
void SmeFile::SeekToBlock() {
    const uint32_t aligned = position - position % blockSize;
    bufferedStart = bufferedEnd = aligned;
    lastFillResult = SME_OK;
    fillEndedData = false;
    if (devicePosition != aligned && DeviceSeek(aligned) == SME_OK) devicePosition = aligned;
}

// Reads up to the next block boundary but does not move bufferedEnd; the outcome goes into
// fillEnd, fillEndedData and lastFillResult for the reader to apply. `wait` takes the token here;
// without it the caller must have taken the token already, as Service does before it wakes the
// thread.
SmeResult SmeFile::FillBlock(bool wait) {
    if (wait && fillSignal) SmeSemaphoreWait(fillSignal);
    flags |= SME_FILE_FILLING;
    const uint32_t from = bufferedEnd;
    const uint32_t want = blockSize - from % blockSize;
    unsigned char* into = buffer + from % bufferSize;
    uint32_t got = 0;
    SmeResult result = SME_OK;
    if (devicePosition != from) {
        result = DeviceSeek(from);
        if (result == SME_OK) devicePosition = from;
    }
    // A device may deliver less than asked, so reading goes on until the block is full, the device
    // fails or gives nothing, or Close cancels.
    while (result == SME_OK && got < want && !(flags & SME_FILE_CANCEL)) {
        uint32_t n = 0;
        result = DeviceRead(into + got, want - got, &n);
        got += n;
        devicePosition += n;
        if (n == 0) break;
    }
    fillEnd = from + got;
    // A short block means the end of the data only if nobody cancelled; otherwise an interrupted
    // stream would be taken for a finished one.
    fillEndedData = result == SME_ERR_FILE_EOF || (result == SME_OK && got < want && !(flags & SME_FILE_CANCEL));
    lastFillResult = result;
    flags &= ~(SME_FILE_FILLING | SME_FILE_FILL_BY_THREAD);
    // The reader waits on this for the hand-over; it is the last touch of the file on the file thread.
    if (fillSignal) SmeSemaphoreSignal(fillSignal);
    return result;
}

// Makes a finished fill visible to the reader. The new block took the place of the oldest bytes,
// so bufferedStart moves past them: with blocks of 2048 in a ring of 4096, a fill from 4096 leaves
// 2048 as the first valid byte. The test comes first because the unsigned subtraction would wrap
// early in the file.
void SmeFile::ApplyFill(uint32_t from) {
    if ((uint64_t)from + blockSize > bufferSize) {
        const uint32_t kept = from + blockSize - bufferSize;
        if (bufferedStart < kept) bufferedStart = kept;
    }
    bufferedEnd = fillEnd;
    // A stream of unknown length ends where its data ended.
    if (fillEndedData && length == SME_FILE_LENGTH_UNKNOWN) length = fillEnd - start;
}

void SmeFile::TakeOverFill() {
    if (!fillPending) return;
    // Taking the token waits for the fill to finish, and giving it back at once leaves it free for
    // the next one.
    SmeSemaphoreWait(fillSignal);
    SmeSemaphoreSignal(fillSignal);
    fillPending = false;
    // bufferedEnd has not moved since the fill was started, so it still tells where that fill
    // began.
    ApplyFill(bufferedEnd);
}

// Brings the position into the buffer, then hands the next block to the file thread if there is a
// ring. It first takes over any pending fill, so the thread is not using the device or these
// fields during the rest.
SmeResult SmeFile::Service() {
    TakeOverFill();
    // A device error is kept and returned again on later calls, before anything more is read.
    if (lastFillResult != SME_OK && lastFillResult != SME_ERR_FILE_EOF) return lastFillResult;
    SmeResult result = SME_OK;
    if (position < bufferedStart || position >= bufferedEnd) {
        if (!(flags & SME_FILE_SEEKABLE)) {
            if (position < bufferedStart) return SME_ERR_FILE_COULD_NOT_SEEK;
        } else if (position < bufferedStart || position - position % blockSize != bufferedEnd) {
            SeekToBlock();
        }
        // A stream that cannot seek reads on until it reaches the position.
        while (position >= bufferedEnd) {
            const uint32_t from = bufferedEnd;
            result = FillBlock(true);
            ApplyFill(from);
            // Stops on an error or when a fill added nothing, as the loop would otherwise not end
            // at the end of the data.
            if (result != SME_OK || bufferedEnd == from) break;
        }
    }
    // Measured while no fill runs, since the file thread moves devicePosition: 2048 bytes ahead in
    // a ring of 8192 is 25 percent.
    const int64_t ahead = (int64_t)devicePosition - position;
    percentBuffered = ahead > 0 ? (int)(ahead * 100 / bufferSize) : 0;
    // With two halves, the file thread reads the next block while the reader is in the last one.
    const bool inBuffer = position >= bufferedStart && position < bufferedEnd;
    const bool dataLeft = !fillEndedData && bufferedEnd < WindowEnd() && lastFillResult == SME_OK;
    if (inBuffer && dataLeft && thread && bufferSize >= 2 * blockSize && bufferedEnd - position <= blockSize &&
        bufferedEnd % blockSize == 0) {
        // The token is taken here on the thread's behalf, so from this moment a reader that needs
        // the fill has to wait for it.
        SmeSemaphoreWait(fillSignal);
        // The block about to be overwritten is given up before the thread wakes. The reader is
        // within the last buffered block and the ring holds at least two, so its own bytes are not
        // touched.
        const uint32_t kept = bufferedEnd + blockSize - bufferSize;
        if (bufferedStart < kept) bufferedStart = kept;
        fillPending = true;
        flags |= SME_FILE_FILLING | SME_FILE_FILL_BY_THREAD;
        SmeFileWakeThread(this);
    }
    return result;
}

// The kinds.

SmeResult SmeDiskFile::DeviceOpen(const void* fileName, uint32_t* size) {
    const bool wide = flags & SME_FILE_WIDE_NAME;
    // The name is tested in its own character width, as the first byte of a 16-bit character may
    // be zero.
    if (!fileName || (wide ? *(const char16_t*)fileName == 0 : *(const char*)fileName == 0))
        return SME_ERR_FILE_NOT_FOUND;
    SmeResult result = SmeOsFileFullPathFits(fileName, wide, SME_FILE_PATH_CHARS);
    if (result != SME_OK) return result;
    flags |= SME_FILE_KEEP_NAME;
    return SmeOsFileOpen(fileName, 0, wide, size, &handle);
}

SmeResult SmeDiskFile::DeviceClose() {
    SmeResult result = handle ? SmeOsFileClose(handle) : SME_OK;
    handle = nullptr;
    return result;
}

SmeResult SmeDiskFile::DeviceRead(void* to, uint32_t bytes, uint32_t* read) {
    // Reads made beside a file thread wait their turn, so that disk reads run one at a time.
    SmeCriticalSectionScope disk(thread && !SmeFileOnOwnThread(this) ? SmeFileDiskLock() : nullptr);
    return SmeOsFileRead(handle, to, bytes, read);
}

SmeResult SmeDiskFile::DeviceSeek(uint32_t offset) {
    return SmeOsFileSeek(handle, offset);
}

// The name is the address of the data itself, and the length given to Open is its size. Only the
// pointer is kept, so the memory must stay valid while the file is read.
SmeResult SmeMemoryFile::DeviceOpen(const void* fileName, uint32_t* size) {
    data = (const unsigned char*)fileName;
    dataSize = length;
    dataPosition = 0;
    *size = dataSize;
    return SME_OK;
}

SmeResult SmeMemoryFile::DeviceRead(void* to, uint32_t bytes, uint32_t* read) {
    // Cannot wrap, because DeviceRead and DeviceSeek keep dataPosition at or below dataSize.
    const uint32_t left = dataSize - dataPosition;
    *read = bytes < left ? bytes : left;
    if (*read) std::memcpy(to, data + dataPosition, *read);
    dataPosition += *read;
    return *read < bytes ? SME_ERR_FILE_EOF : SME_OK;
}

SmeResult SmeMemoryFile::DeviceSeek(uint32_t offset) {
    dataPosition = offset < dataSize ? offset : dataSize;
    return SME_OK;
}

SmeResult SmeUserDataFile::DeviceOpen(const void*, uint32_t* size) {
    dataPosition = 0;
    *size = 0;
    return SME_OK;
}

// Only counts; nothing is written to the caller's buffer. With a declared length of 100 and 90
// used, a request for 20 answers 10 with the end of file, and the next one answers 0 with an
// invalid parameter.
SmeResult SmeUserDataFile::DeviceRead(void*, uint32_t bytes, uint32_t* read) {
    const uint32_t declared = length == SME_FILE_LENGTH_UNKNOWN ? 0 : length;
    const uint32_t left = declared > dataPosition ? declared - dataPosition : 0;
    *read = bytes < left ? bytes : left;
    dataPosition += *read;
    if (*read == bytes) return SME_OK;
    // A stream reads ahead past the declared length: a read that began inside it has met the end of the data.
    return *read ? SME_ERR_FILE_EOF : SME_ERR_INVALID_PARAM;
}

SmeResult SmeUserDataFile::DeviceSeek(uint32_t offset) {
    const uint32_t declared = length == SME_FILE_LENGTH_UNKNOWN ? 0 : length;
    dataPosition = offset < declared ? offset : declared;
    return SME_OK;
}

// Opening needs a callback, while closing without one counts as success; reading or seeking
// without one is an error.
SmeResult SmeCallbackFile::DeviceOpen(const void* fileName, uint32_t* size) {
    if (!openCallback) return SME_ERR_INVALID_PARAM;
    return openCallback(fileName, (flags & SME_FILE_WIDE_NAME) ? 1 : 0, size, &userHandle, &userData);
}

SmeResult SmeCallbackFile::DeviceClose() {
    return closeCallback ? closeCallback(userHandle, userData) : SME_OK;
}

SmeResult SmeCallbackFile::DeviceRead(void* to, uint32_t bytes, uint32_t* read) {
    *read = 0;
    return readCallback ? readCallback(userHandle, to, bytes, read, userData) : SME_ERR_FILE_BAD;
}

SmeResult SmeCallbackFile::DeviceSeek(uint32_t offset) {
    return seekCallback ? seekCallback(userHandle, offset, userData) : SME_ERR_FILE_COULD_NOT_SEEK;
}

// Close has to run before the destructor, which only frees the buffer and could no longer reach
// the derived class's DeviceClose. The file must come from the engine heap.
void SmeFileRelease(SmeFile* file) {
    if (!file) return;
    file->Close();
    file->~SmeFile();
    SME_MEM_FREE(file);
}

namespace {

// Compares a name's start with an ASCII prefix, ignoring the case of A-Z.
template <class Char> bool StartsWith(const Char* name, const char* prefix) {
    for (; *prefix; ++name, ++prefix) {
        const uint32_t c = (uint32_t)*name;
        // Values from 0x80 up are refused before the cast to char, which would turn the 16-bit
        // character 0x0168 into 'h'. A name shorter than the prefix fails at its terminating zero,
        // so nothing beyond it is read.
        if (c >= 0x80 || SmeCharLower((char)c) != SmeCharLower(*prefix)) return false;
    }
    return true;
}

} // namespace

// Judges by the prefix alone, with either kind of slash and in either character width; a null name
// is not a net name.
bool SmeFileIsNetName(const void* fileName, bool wide) {
    static const char* const PREFIXES[] = {"http://", "http:\\\\", "https://", "https:\\\\", "mms://", "mms:\\\\"};
    if (!fileName) return false;
    for (const char* prefix : PREFIXES) {
        if (wide ? StartsWith((const char16_t*)fileName, prefix) : StartsWith((const char*)fileName, prefix))
            return true;
    }
    return false;
}
