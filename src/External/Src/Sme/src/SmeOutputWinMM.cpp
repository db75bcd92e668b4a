/*
 * Plays the mixer's output through a looping ring buffer on a wave device and records from a
 * capture device into a second ring. Init opens the playback stream and allocates its ring. Start
 * runs the mixer thread and sets the device looping, and the position and lock calls tell a caller
 * where playback stands and where to write. Recording keeps a ring of short buffers: the device's
 * callback counts each finished one and wakes a record thread, which hands buffers back and so
 * moves the record position. Both directions share the device lists filled by Enumerate, and Close
 * ends a running capture before it releases playback.
 */
#include "SmeOutputWinMM.h"

#include <atomic>
#include <new>

#include "SmeAudio.h"
#include "SmeMemory.h"
#include "SmeMixerThread.h"
#include "SmeSound.h"
#include "SmeString.h"
#include "SmeSystem.h"
#include "SmeThread.h"

namespace {

constexpr int MAX_DRIVERS = 32;
// At 5 ms each, 100 buffers make a capture ring of about half a second.
constexpr uint32_t CAPTURE_BUFFERS = 100;
constexpr int PRODUCT_NAME_CHARS = 31; // a device's product name, as its capabilities carry it

// The "SME Record thread" and the counts that the device's callback and it share.
struct RecordThread {
    SmeThread thread;
    SmeAudioStream* waveIn = nullptr;
    std::atomic<bool> capturing{false};
    // Raised by BufferDone alone, while requeued is raised by RecordPass alone. The gap between
    // the two is the number of buffers still to hand back.
    std::atomic<uint32_t> completed{0};
    std::atomic<uint32_t> requeued{0};
};

// The playback stream and ring last from Init to Close, the capture members from RecordStart to
// RecordStop. The device lists stay valid for as long as the output's two enumerated flags are
// set.
struct WinMMFields {
    bool playing;
    SmeAudioStream* waveOut;
    unsigned char* ring;
    // Zero means there is no ring, and GetPosition and Lock then refuse the call.
    uint32_t ringBytes;
    uint32_t frameBytes;
    int playbackCount;
    SmeAudioEndpoint playback[MAX_DRIVERS];
    int captureCount;
    SmeAudioEndpoint capture[MAX_DRIVERS];
    // Capture.
    SmeAudioStream* waveIn;
    RecordThread* record;          // lives from the capture's open to its close, for the device's callback
    unsigned char* captureBuffers; // CAPTURE_BUFFERS buffers of 5 ms in one block
    uint32_t captureBufferBytes;
    uint32_t captureBufferFrames;
    // Bytes in one captured frame, for example 4 for 16-bit stereo.
    uint32_t blockAlign;
};

WinMMFields* Fields(SmeOutputState* state) {
    return SmeOutputFields<WinMMFields>(state);
}

// The default device first, then every other one of the flow.
int ListDevices(int flow, SmeAudioEndpoint* list) {
    int count = 0;
    // With no default device, count stays 0 and the first match from the full list takes slot 0.
    if (SmeAudioDefaultEndpoint(flow, &list[0])) ++count;
    SmeAudioEndpoint endpoints[MAX_DRIVERS];
    const int found = SmeAudioListEndpoints(endpoints, MAX_DRIVERS);
    for (int i = 0; i < found && count < MAX_DRIVERS; ++i) {
        if (!(endpoints[i].flows & flow)) continue;
        // The default device turns up in the full list too and must not appear twice. The count
        // test keeps the comparison away from a slot 0 that was not filled.
        if (count > 0 && SmeStrCompare(endpoints[i].device, list[0].device) == 0) continue;
        list[count++] = endpoints[i];
    }
    return count;
}

// Each flow has its own flag on the output, so clearing one makes the next call rebuild that list
// alone. The driver numbers callers pass are indexes into these lists, so a rebuild can change
// which device a number means.
void Enumerate(SmeOutputState* state) {
    SmeOutput* output = state->output;
    WinMMFields* fields = Fields(state);
    if (!output->driversEnumerated) {
        fields->playbackCount = ListDevices(SME_AUDIO_RENDER, fields->playback);
        output->driversEnumerated = true;
    }
    if (!output->recordDriversEnumerated) {
        fields->captureCount = ListDevices(SME_AUDIO_CAPTURE, fields->capture);
        output->recordDriversEnumerated = true;
    }
}

SmeAudioFormat WaveFormat(int rate, int channels, int format) {
    return {rate, channels, SmeSoundFormatBits(format), format == SME_SOUND_FORMAT_PCMFLOAT};
}

SmeResult GetNumDrivers(SmeOutputState* state, int* count) {
    if (!count) return SME_ERR_INVALID_PARAM;
    Enumerate(state);
    *count = Fields(state)->playbackCount;
    return SME_OK;
}

SmeResult GetDriverName(SmeOutputState* state, int driver, char* name, int capacity) {
    Enumerate(state);
    WinMMFields* fields = Fields(state);
    if (driver < 0 || driver >= fields->playbackCount) return SME_ERR_INVALID_PARAM;
    // The array is one character longer than the copy and starts zeroed, so a name cut at 31
    // characters still ends in a zero.
    char product[PRODUCT_NAME_CHARS + 1] = {};
    SmeStrCopyN(product, fields->playback[driver].name, PRODUCT_NAME_CHARS);
    if (name && capacity > 0) SmeStrCopyN(name, product, (size_t)capacity);
    return SME_OK;
}

// Each test format at 44100 Hz that the device opens adds its flag.
SmeResult GetDriverCaps(SmeOutputState* state, int driver, uint32_t* caps) {
    if (!caps) return SME_ERR_INVALID_PARAM;
    Enumerate(state);
    WinMMFields* fields = Fields(state);
    if (driver < 0 || driver >= fields->playbackCount) return SME_ERR_INVALID_PARAM;
    struct Probe {
        int channels;
        int format;
        uint32_t flag;
    };
    static const Probe PROBES[] = {
        {8, SME_SOUND_FORMAT_PCM16, 0x4},  {2, SME_SOUND_FORMAT_PCM8, 0x8},   {2, SME_SOUND_FORMAT_PCM16, 0x10},
        {2, SME_SOUND_FORMAT_PCM24, 0x20}, {2, SME_SOUND_FORMAT_PCM32, 0x40}, {2, SME_SOUND_FORMAT_PCMFLOAT, 0x80},
    };
    // Flags are added to whatever the caller's value already holds, and a format that fails to
    // open just leaves its flag out. A device that opens only 16-bit and float stereo adds 0x10
    // and 0x80, so 0x90.
    for (const Probe& probe : PROBES) {
        const SmeAudioFormat format = WaveFormat(44100, probe.channels, probe.format);
        if (SmeAudioProbe(fields->playback[driver].device, SME_AUDIO_RENDER, format) == SME_AUDIO_OK)
            *caps |= probe.flag;
    }
    return SME_OK;
}

SmeResult Close(SmeOutputState* state);

SmeResult Init(SmeOutputState* state, int driver, uint32_t, int* rate, int channels, int* format, uint32_t blockLength,
               int blockCount, void*) {
    Enumerate(state);
    WinMMFields* fields = Fields(state);
    if (fields->playbackCount == 0) return SME_ERR_OUTPUT_INIT;
    // A driver number out of range falls back to entry 0, which is the default device when there
    // is one.
    if (driver < 0 || driver >= fields->playbackCount) driver = 0;
    const SmeAudioFormat wave = WaveFormat(*rate, channels, *format);
    // A format without a fixed sample size can't give a frame size, so it is refused before a
    // device is opened.
    if (wave.bits == 0) return SME_ERR_UNSUPPORTED;
    const int opened = SmeAudioOpen(fields->playback[driver].device, SME_AUDIO_RENDER, wave, &fields->waveOut);
    if (opened == SME_AUDIO_BAD_FORMAT) return SME_ERR_UNSUPPORTED;
    if (opened == SME_AUDIO_BUSY) return SME_ERR_OUTPUT_ALLOCATED;
    if (opened != SME_AUDIO_OK) return SME_ERR_OUTPUT_INIT;
    fields->frameBytes = (uint32_t)(wave.bits / 8 * channels);
    // Multiplied in 64 bits so that an oversized ring is noticed instead of wrapping. Four blocks
    // of 1024 frames in 16-bit stereo give 1024 × 4 × 4 = 16384 bytes.
    const uint64_t bytes = (uint64_t)blockLength * (uint64_t)blockCount * fields->frameBytes;
    // A size of zero or one beyond 32 bits ends in the same memory error as a failed allocation.
    fields->ring = bytes && bytes <= 0xFFFFFFFFu ? (unsigned char*)SME_MEM_CALLOC((size_t)bytes) : nullptr;
    if (!fields->ring) {
        // The stream is already open here, so Close has to release it.
        Close(state);
        return SME_ERR_MEMORY;
    }
    fields->ringBytes = (uint32_t)bytes;
    return SME_OK;
}

SmeResult Start(SmeOutputState* state) {
    WinMMFields* fields = Fields(state);
    SmeResult result = SmeMixerThreadStart(static_cast<SmePolledOutput*>(state->output));
    if (result != SME_OK) return result;
    fields->playing = true;
    // The one looping header over the whole ring.
    SmeAudioLoop(fields->waveOut, fields->ring, fields->ringBytes / fields->frameBytes);
    if (SmeAudioStart(fields->waveOut) != SME_OK) {
        fields->playing = false;
        return SME_ERR_OUTPUT_DRIVERCALL;
    }
    return SME_OK;
}

// Keeps the stream and the ring, which only Close releases.
SmeResult Stop(SmeOutputState* state) {
    WinMMFields* fields = Fields(state);
    SmeMixerThreadStop(static_cast<SmePolledOutput*>(state->output));
    fields->playing = false;
    if (fields->waveOut) SmeAudioStop(fields->waveOut, true);
    return SME_OK;
}

// Frames played, counted in 64 bits: a 32-bit byte count would wrap off a ring boundary (and bytes × 8 overflow
// after 2^29 bytes), throwing the mixer's block out of step with what plays.
SmeResult GetPosition(SmeOutputState* state, uint64_t* frames) {
    if (!frames) return SME_ERR_INVALID_PARAM;
    WinMMFields* fields = Fields(state);
    if (!fields->waveOut || !fields->ringBytes) return SME_ERR_OUTPUT_DRIVERCALL;
    *frames = SmeAudioPlayed(fields->waveOut) % (fields->ringBytes / fields->frameBytes);
    return SME_OK;
}

// Describes a range of a ring as one or two pieces. In a ring of 16384 bytes, offset 15360 and
// length 2048 give 1024 bytes at the end and 1024 from the start. The offset must be below
// ringBytes and the length no greater than it, or a piece would reach outside the ring.
SmeResult SplitLock(unsigned char* ring, uint32_t ringBytes, uint32_t offset, uint32_t length, void** first,
                    void** second, uint32_t* firstLength, uint32_t* secondLength) {
    if (!first || !second || !firstLength || !secondLength || !ring || !ringBytes) return SME_ERR_INVALID_PARAM;
    *first = ring + offset;
    // Added in 64 bits, since a 32-bit sum could wrap and hide that the range crosses the end.
    if ((uint64_t)offset + length > ringBytes) {
        *firstLength = ringBytes - offset;
        *second = ring;
        *secondLength = length - *firstLength;
    } else {
        *firstLength = length;
        *second = nullptr;
        *secondLength = 0;
    }
    return SME_OK;
}

SmeResult Lock(SmeOutputState* state, uint32_t offset, uint32_t length, void** first, void** second,
               uint32_t* firstLength, uint32_t* secondLength) {
    WinMMFields* fields = Fields(state);
    if (!fields->ringBytes) return SME_ERR_INVALID_PARAM;
    // Offsets may run on past the ring's end: in a ring of 16384 bytes, 17408 is taken as 1024.
    return SplitLock(fields->ring, fields->ringBytes, offset % fields->ringBytes, length, first, second, firstLength,
                     secondLength);
}

SmeResult GetHandle(SmeOutputState* state, void** handle) {
    if (!handle) return SME_ERR_INVALID_PARAM;
    *handle = Fields(state)->waveOut;
    return SME_OK;
}

SmeResult RecordStop(SmeOutputState* state);

SmeResult Close(SmeOutputState* state) {
    WinMMFields* fields = Fields(state);
    fields->playing = false;
    RecordStop(state);
    // The stream closes before the ring it loops over is freed.
    SmeAudioClose(fields->waveOut);
    fields->waveOut = nullptr;
    SME_MEM_FREE(fields->ring);
    fields->ring = nullptr;
    fields->ringBytes = 0;
    return SME_OK;
}

SmeResult RecordGetNumDrivers(SmeOutputState* state, int* count) {
    if (!count) return SME_ERR_INVALID_PARAM;
    Enumerate(state);
    *count = Fields(state)->captureCount;
    return SME_OK;
}

SmeResult RecordGetDriverInfo(SmeOutputState* state, int driver, char* name, int capacity, SmeGuid*) {
    Enumerate(state);
    WinMMFields* fields = Fields(state);
    if (driver < 0 || driver >= fields->captureCount) return SME_ERR_INVALID_PARAM;
    if (name && capacity > 0) {
        char product[PRODUCT_NAME_CHARS + 1] = {};
        SmeStrCopyN(product, fields->capture[driver].name, PRODUCT_NAME_CHARS);
        // The last byte is set first and the copy limited to the rest, so the caller's text is
        // terminated even when it is cut.
        name[capacity - 1] = 0;
        SmeStrCopyN(name, product, (size_t)capacity - 1);
    }
    return SME_OK;
}

// On the device's thread: only counts and wakes the record thread.
void BufferDone(void* data) {
    RecordThread* record = (RecordThread*)data;
    // Once RecordStop clears the flag, a late callback neither counts nor wakes anything.
    if (!record->capturing.load()) return;
    // Counted before the wake, so that the woken pass finds the buffer.
    record->completed.fetch_add(1);
    SmeThreadWake(&record->thread);
}

// Hands every completed buffer back but the newest: the buffer before it returns to the device's queue, so 99
// stay queued while the one just completed is held back for reading.
SmeResult RecordPass(void* data) {
    RecordThread* record = (RecordThread*)data;
    // A loop rather than a single step, because several buffers may complete before the thread
    // runs.
    while (record->requeued.load() != record->completed.load()) {
        SmeAudioQueueBuffer(record->waveIn);
        // Raised after the buffer is queued, since RecordGetPosition reads this count.
        record->requeued.fetch_add(1);
    }
    return SME_OK;
}

SmeResult RecordStart(SmeOutputState* state, int driver, SmeSound* sound, bool) {
    if (!sound || !sound->length) return SME_ERR_INVALID_PARAM;
    Enumerate(state);
    WinMMFields* fields = Fields(state);
    if (driver < 0 || driver >= fields->captureCount) return SME_ERR_INVALID_PARAM;
    const int rate = (int)sound->defaultFrequency;
    const SmeAudioFormat wave = WaveFormat(rate, sound->channels, sound->format);
    fields->blockAlign = (uint32_t)(wave.bits * wave.channels / 8);
    // Rounded down to whole frames: 48000 Hz gives 240, and 44100 Hz gives 220 rather than 220.5.
    fields->captureBufferFrames = (uint32_t)rate * 5 / 1000;
    fields->captureBufferBytes = fields->captureBufferFrames * fields->blockAlign;
    const int opened = SmeAudioOpen(fields->capture[driver].device, SME_AUDIO_CAPTURE, wave, &fields->waveIn);
    if (opened == SME_AUDIO_BUSY) return SME_ERR_OUTPUT_ALLOCATED;
    if (opened == SME_AUDIO_BAD_FORMAT) return SME_ERR_OUTPUT_FORMAT;
    if (opened != SME_AUDIO_OK) return SME_ERR_OUTPUT_CREATEBUF;
    void* memory = SME_MEM_ALLOC(sizeof(RecordThread));
    // The memory comes from the engine's allocator, so the object is constructed in place and
    // RecordStop must call its destructor by hand.
    fields->record = memory ? new (memory) RecordThread : nullptr;
    fields->captureBuffers = (unsigned char*)SME_MEM_CALLOC((size_t)fields->captureBufferBytes * CAPTURE_BUFFERS);
    if (!fields->record || !fields->captureBuffers) {
        // From here on a failure goes through RecordStop, which copes with a capture that is only
        // partly set up.
        RecordStop(state);
        return SME_ERR_MEMORY;
    }
    SmeOutput* output = state->output;
    output->record.format = sound->format;
    output->record.rate = rate;
    // In frames, not bytes: at 48000 Hz, 240 × 100 = 24000.
    output->record.ringLength = fields->captureBufferFrames * CAPTURE_BUFFERS;
    RecordThread* record = fields->record;
    record->waveIn = fields->waveIn;
    SmeAudioCaptureBuffers(fields->waveIn, fields->captureBuffers, fields->captureBufferFrames, CAPTURE_BUFFERS,
                           CAPTURE_BUFFERS - 1, BufferDone, record);
    // Set before the device starts, or BufferDone would drop the first completed buffers and the
    // counts would lag behind the device. The thread also starts before the device, so that the
    // first callback has something to wake.
    record->capturing.store(true);
    SmeResult result = SmeThreadStart(&record->thread, "SME Record thread", RecordPass, record,
                                      SME_THREAD_PRIORITY_TIME_CRITICAL, 0, 0, true, 0);
    if (result != SME_OK) {
        RecordStop(state);
        return result;
    }
    if (SmeAudioStart(fields->waveIn) != SME_OK) {
        RecordStop(state);
        return SME_ERR_RECORD_START;
    }
    return SME_OK;
}

// Also serves as the cleanup for a failed RecordStart and runs on every Close, so any of the
// members may be null here.
SmeResult RecordStop(SmeOutputState* state) {
    WinMMFields* fields = Fields(state);
    if (fields->record) fields->record->capturing.store(false);
    // The device stops before the record thread, so that no callback wakes a thread that is gone.
    if (fields->waveIn) SmeAudioStop(fields->waveIn, true);
    // The thread's pass reads the record and its stream, so it ends before either is released.
    if (fields->record) SmeThreadStop(&fields->record->thread);
    SmeAudioClose(fields->waveIn);
    fields->waveIn = nullptr;
    if (fields->record) {
        fields->record->~RecordThread();
        SME_MEM_FREE(fields->record);
        fields->record = nullptr;
    }
    SME_MEM_FREE(fields->captureBuffers);
    fields->captureBuffers = nullptr;
    return SME_OK;
}

// Moves a whole buffer at a time, once the record thread has handed the completed one back.
SmeResult RecordGetPosition(SmeOutputState* state, uint32_t* frames) {
    if (!frames) return SME_ERR_INVALID_PARAM;
    WinMMFields* fields = Fields(state);
    if (!fields->blockAlign) return SME_ERR_INTERNAL;
    // Without a capture the count is taken as 0, so the position reads 0 after RecordStop.
    const uint32_t requeued = fields->record ? fields->record->requeued.load() : 0;
    *frames = requeued % CAPTURE_BUFFERS * fields->captureBufferBytes / fields->blockAlign;
    return SME_OK;
}

SmeResult RecordLock(SmeOutputState* state, uint32_t offset, uint32_t length, void** first, void** second,
                     uint32_t* firstLength, uint32_t* secondLength) {
    WinMMFields* fields = Fields(state);
    // The buffer size outlives RecordStop, so after a capture has ended it is the null ring test
    // in SplitLock that refuses the call.
    const uint32_t ringBytes = fields->captureBufferBytes * CAPTURE_BUFFERS;
    // Unlike Lock, this refuses an offset past the end rather than wrapping it, and it shortens a
    // length greater than the ring. If the ring size is zero, every offset is refused.
    if (offset >= ringBytes) return SME_ERR_INVALID_PARAM;
    if (length > ringBytes) length = ringBytes;
    return SplitLock(fields->captureBuffers, ringBytes, offset, length, first, second, firstLength, secondLength);
}

SmeOutputDesc Description() {
    SmeOutputDesc desc = {};
    desc.name = "SME WinMM Output";
    desc.version = 0x10100;
    desc.polling = 1;
    desc.getNumDrivers = GetNumDrivers;
    desc.getDriverName = GetDriverName;
    desc.getDriverCaps = GetDriverCaps;
    desc.init = Init;
    desc.close = Close;
    desc.getHandle = GetHandle;
    desc.getPosition = GetPosition;
    desc.lock = Lock;
    desc.type = SME_OUTPUT_WINMM;
    // Room for the fields behind a polled output, matching the polling flag above and the casts to
    // SmePolledOutput in Start and Stop.
    desc.objectSize = SmeOutputFieldsOffset(true) + sizeof(WinMMFields);
    desc.start = Start;
    desc.stop = Stop;
    desc.recordGetNumDrivers = RecordGetNumDrivers;
    desc.recordGetDriverInfo = RecordGetDriverInfo;
    desc.recordStart = RecordStart;
    desc.recordStop = RecordStop;
    desc.recordGetPosition = RecordGetPosition;
    desc.recordLock = RecordLock;
    return desc;
}

} // namespace

// The table is built on the first call and shared by later ones. The pointer stays valid until the
// program ends, and the caller must not free it.
const SmeOutputDesc* SmeWinMMOutputDescription() {
    static const SmeOutputDesc desc = Description();
    return &desc;
}
