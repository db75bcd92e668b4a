#include <algorithm>
#include <cstring>

#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

namespace {

constexpr unsigned SND_STREAM_MIN_BYTES = 0x40000; // larger files are streamed
constexpr unsigned SND_AMP_HEADER_BYTES = 11;
constexpr unsigned SND_DECODE_INTERVAL_MS = 1;
constexpr unsigned SND_STREAM_INTERVAL_MS = 166;
constexpr unsigned SND_FADE_INTERVAL_MS = 50;
constexpr unsigned SND_PCM_RESERVE_FACTOR = 16; // PCM bytes reserved per MP3 byte
constexpr unsigned SND_PCM_MAX_RESERVE = 0x4000000;
// A decoded sound is cut here: the heap refuses blocks near 2 GB.
constexpr unsigned SND_PCM_MAX_BYTES = 0x40000000;
constexpr unsigned SND_STREAM_RING_FRAMES = 152;
constexpr unsigned SND_STREAM_GUARD = 32; // bytes kept free before the play cursor
constexpr unsigned SND_ADD_ON_RING_MS = 4000;
constexpr unsigned SND_ADD_ON_RING_CHUNKS = 100;
// Four seconds of more than this would not fit the sound engine device's silence buffer.
constexpr unsigned SND_ADD_ON_MAX_BYTES_PER_SEC = 352800;

struct AmpTrims {
    uint32_t start = 0; // samples
    uint32_t end = 0;
};

// An MP3 file may start with 'A', 'M', 'P' and two little-endian trims.
bool ReadAmpHeader(const void* data, unsigned bytes, AmpTrims* trims) {
    if (bytes < SND_AMP_HEADER_BYTES || memcmp(data, "AMP", 3)) return false;
    trims->start = ReadLe32((const uint8_t*)data + 3);
    trims->end = ReadLe32((const uint8_t*)data + 7);
    return true;
}

uint64_t RoundDown(uint64_t value, unsigned unit) {
    return value / unit * unit;
}

// Decodes a whole MP3 file into one buffer, a few frames a pass.
class CDecodeFileTask final : public CDecodeTask {
public:
    CDecodeFileTask(HFile source, const void* data, unsigned bytes, uint32_t taskFlags, CSndFilter* levels)
        : CDecodeTask(taskFlags) {
        file = source ? (HFile)HandleDuplicate(source) : nullptr;
        m_opened = Mp3Open(&m_stream, data, bytes, &format) != 0;
        m_pcm.SetCount((unsigned)std::min<uint64_t>((uint64_t)bytes * SND_PCM_RESERVE_FACTOR, SND_PCM_MAX_RESERVE), 0);
        unsigned sourceBytes = bytes;
        if (ReadAmpHeader(data, bytes, &m_trims)) sourceBytes -= SND_AMP_HEADER_BYTES;
        if (levels) {
            filter = levels;
            filter->AddRef();
            FilterInit(filter, &format, sourceBytes);
        }
        m_steps = s_snd.row.decodeSteps;
        ++s_snd.decodesInProgress;
    }
    ~CDecodeFileTask() override { --s_snd.decodesInProgress; }

    bool Step() override {
        for (unsigned i = 0; i < m_steps; ++i) {
            if (!DecodeFrame()) {
                Finish();
                return false;
            }
        }
        return true;
    }
    unsigned IntervalMs() const override { return SND_DECODE_INTERVAL_MS; }

private:
    bool DecodeFrame() {
        unsigned count = m_pcm.Count();
        if (!m_opened) return false;
        if (count > SND_PCM_MAX_BYTES) {
            LogMsgA(LOG_TYPE_ERROR, "Sound: decoded data cut at %u bytes", count);
            return false;
        }
        m_pcm.SetCount(count + MP3_MAX_FRAME_PCM);
        uint8_t* dst = m_pcm.Ptr() + count;
        uint32_t left = MP3_MAX_FRAME_PCM;
        int result = Mp3DecodeNext(&m_stream, &dst, &left);
        m_pcm.Trunc(count + MP3_MAX_FRAME_PCM - left);
        return result > 0;
    }

    // The trims count 16-bit samples; both are kept within the PCM and to whole sample frames, so that the
    // channels of stereo data stay in place.
    void ApplyTrims() {
        unsigned total = m_pcm.Count();
        unsigned frame = std::max<unsigned>(format.blockAlign, 1);
        uint64_t sampleBytes = format.bitsPerSample / 8;
        uint64_t cut =
            std::min<uint64_t>(RoundDown(((uint64_t)m_trims.start + m_trims.end) * sampleBytes, frame), total);
        uint64_t shift = std::min<uint64_t>(RoundDown(m_trims.start * sampleBytes, frame), cut);
        if (!cut) return;
        if (cut == total)
            LogMsgA(LOG_TYPE_ERROR, "Sound: trims of %u and %u samples leave nothing of %u bytes", m_trims.start,
                    m_trims.end, total);
        memmove(m_pcm.Ptr(), m_pcm.Ptr() + shift, total - cut);
        m_pcm.Trunc(total - (unsigned)cut);
    }

    void Finish() {
        ApplyTrims();
        bufferSize = m_pcm.Count();
        if (bufferSize) {
            buffer = SndGetDevice()->CreateSound(flags, &format, bufferSize, m_pcm.Ptr());
            if (filter) FilterProcess(filter, m_pcm.Ptr(), bufferSize);
        }
        m_pcm.Free();
        done.store(true, std::memory_order_release);
    }

    Mp3Stream m_stream;
    TArray<uint8_t> m_pcm;
    AmpTrims m_trims;
    unsigned m_steps;
    bool m_opened;
};

// Keeps a looping ring buffer ahead of its play cursor with data from a source.
class CStreamTask : public CDecodeTask {
public:
    using CDecodeTask::CDecodeTask;

    // Without a buffer the task opens, and is done as far as polling goes: the ring (or no buffer) is handed
    // out. It goes on until the ring was told to stop, or its owner let go.
    bool Step() override {
        bool ok;
        if (!buffer) {
            ok = Open() && CreateRing();
            done.store(true, std::memory_order_release);
        } else {
            ok = Refill();
        }
        return ok && OwnerWantsMore();
    }
    unsigned IntervalMs() const override { return SND_STREAM_INTERVAL_MS; }
    bool IsStream() const override { return true; }

protected:
    // Sets the format, the ring and the chunk size.
    virtual bool Open() = 0;
    // Fills what it can of the span and returns the bytes filled; the end of the source sets m_ended.
    virtual unsigned Read(uint8_t* dst, unsigned bytes) = 0;

    unsigned m_ring = 0;
    unsigned m_chunk = 0;
    bool m_ended = false;

private:
    unsigned Fill(void* span, unsigned bytes) {
        unsigned got = m_ended ? 0 : Read((uint8_t*)span, bytes);
        if (filter && got) FilterProcess(filter, span, got);
        memset((uint8_t*)span + got, 0, bytes - got);
        return got;
    }

    bool CreateRing() {
        ISndDevice* device = SndGetDevice();
        buffer = device->CreateSound(flags, &format, m_ring, nullptr);
        if (!buffer) return false;
        bufferSize = m_ring;
        if (filter) FilterInit(filter, &format, m_ring);
        void* span;
        unsigned spanBytes;
        if (!device->LockSound(buffer, 0, m_ring, &span, &spanBytes, nullptr, nullptr)) {
            device->ReleaseSound(buffer);
            buffer = nullptr;
            return false;
        }
        unsigned got = Fill(span, spanBytes);
        device->UnlockSound(buffer, span, spanBytes, nullptr, 0, got);
        m_write = got % m_ring;
        return true;
    }

    // Refills whole chunks up to a guard before the play cursor. Once the source has ended, the rest of the
    // ring is silence up to its end, where the buffer is told to stop.
    bool Refill() {
        ISndDevice* device = SndGetDevice();
        unsigned play;
        if (!device->GetPlayPosition(buffer, &play)) return true;
        unsigned free = (play % m_ring + m_ring - m_write) % m_ring;
        if (free <= m_chunk + SND_STREAM_GUARD) return true;
        unsigned n = (free - SND_STREAM_GUARD) / m_chunk * m_chunk;
        if (!n || n > m_ring) return true;
        void* spans[2];
        unsigned spanBytes[2];
        if (!device->LockSound(buffer, m_write, n, &spans[0], &spanBytes[0], &spans[1], &spanBytes[1])) return false;
        unsigned got = 0;
        bool short1 = false;
        for (unsigned i = 0; i < 2; ++i) {
            if (!spans[i] || !spanBytes[i]) continue;
            if (short1) {
                memset(spans[i], 0, spanBytes[i]); // nothing more came: no stale data behind the new
                continue;
            }
            unsigned spanGot = Fill(spans[i], spanBytes[i]);
            got += spanGot;
            short1 = spanGot < spanBytes[i];
        }
        device->UnlockSound(buffer, spans[0], spanBytes[0], spans[1], spanBytes[1], got);
        if (!m_ended) {
            m_write = (m_write + got) % m_ring;
            return true;
        }
        if (m_write + n < m_ring) {
            m_write += n;
            return true;
        }
        device->StopLooping(buffer);
        return false;
    }

    unsigned m_write = 0;
};

class CMp3StreamTask final : public CStreamTask {
public:
    CMp3StreamTask(HFile source, const void* data, unsigned bytes, uint32_t taskFlags, CSndFilter* levels)
        : CStreamTask(taskFlags), m_data(data), m_bytes(bytes) {
        file = source ? (HFile)HandleDuplicate(source) : nullptr;
        if (levels) {
            filter = levels;
            filter->AddRef();
        }
    }

protected:
    bool Open() override {
        if (!Mp3Open(&m_stream, m_data, m_bytes, &format)) return false;
        flags |= SND_FLAG_STREAMING;
        m_chunk = Mp3GetFrameBytes((int)format.samplesPerSec, format.channels, format.bitsPerSample / 8);
        m_ring = m_chunk * SND_STREAM_RING_FRAMES;
        return true;
    }

    // Frame by frame; a looping or timed sound starts over at the end of its data, unless the data gave no PCM
    // since the last start, which would loop without end.
    unsigned Read(uint8_t* dst, unsigned bytes) override {
        uint8_t* cursor = dst;
        uint32_t left = bytes;
        while (left) {
            uint32_t before = left;
            int result = Mp3DecodeNext(&m_stream, &cursor, &left);
            if (left != before) m_pcmSinceOpen = true;
            if (result > 0) continue;
            if (result == MP3_DECODE_END && (flags & SND_FLAG_TIMED_LOOP) && m_pcmSinceOpen) {
                Mp3Open(&m_stream, m_data, m_bytes, nullptr);
                m_pcmSinceOpen = false;
                continue;
            }
            m_ended = true;
            break;
        }
        return bytes - left;
    }

private:
    Mp3Stream m_stream;
    const void* m_data;
    unsigned m_bytes;
    bool m_pcmSinceOpen = false;
};

// The music add-on's PCM, in a ring of four seconds.
class CAddOnTask final : public CStreamTask {
public:
    explicit CAddOnTask(unsigned context) : CStreamTask(SND_FLAG_STREAMING), m_context(context) { ASSERT(m_context); }

protected:
    // A format outside what the devices take is refused, and music plays from files.
    bool Open() override {
        if (!AddOnGetFormat(m_context, &format)) return false;
        unsigned block = format.blockAlign;
        bool usable = (format.channels == 1 || format.channels == 2) &&
                      (format.bitsPerSample == 8 || format.bitsPerSample == 16) && block && format.avgBytesPerSec &&
                      format.avgBytesPerSec <= SND_ADD_ON_MAX_BYTES_PER_SEC;
        if (usable) m_ring = (unsigned)RoundDown((uint64_t)format.avgBytesPerSec * SND_ADD_ON_RING_MS / 1000, block);
        if (!usable || !m_ring) {
            LogMsgA(LOG_TYPE_ERROR,
                    "Sound: music add-on format refused (%u channels, %u bits, block %u, %u bytes a second)",
                    format.channels, format.bitsPerSample, block, format.avgBytesPerSec);
            return false;
        }
        m_chunk = std::max(block, (unsigned)RoundDown(m_ring / SND_ADD_ON_RING_CHUNKS, block));
        return true;
    }

    unsigned Read(uint8_t* dst, unsigned bytes) override {
        unsigned got = AddOnGetData(m_context, dst, bytes);
        if (!got) m_ended = true;
        return got;
    }

private:
    unsigned m_context;
};

// Moves a buffer's volume from its start down to silence; it holds a reference meanwhile.
class CFadeTask final : public CDecodeTask {
public:
    CFadeTask(CSndBuffer* sound, unsigned ms, int volume)
        : CDecodeTask(0), m_durationMs(ms), m_startMs(ExeTimeGetMs()), m_volume(volume) {
        buffer = sound;
        SndGetDevice()->AddRefSound(buffer);
    }

    // A fade of 0 ms is silent at once.
    bool Step() override {
        float f = 0;
        if (m_durationMs) f = std::max(1 - (float)(ExeTimeGetMs() - m_startMs) / (float)m_durationMs, 0.0f);
        SndGetDevice()->SetVolume(buffer, SndVolumeToHundredthsDb(f) + m_volume);
        return f > 0;
    }
    unsigned IntervalMs() const override { return SND_FADE_INTERVAL_MS; }

private:
    unsigned m_durationMs;
    unsigned m_startMs;
    int m_volume; // hundredths of a decibel
};

} // namespace

HDecodeTask ISnd::DecodeStart(HFile file, const void* data, unsigned bytes, uint32_t flags, CSndFilter* filter) {
    const void* fileDataPtr = data;
    ASSERT(fileDataPtr);
    CDecodeTask* task;
    if (flags & SND_FLAG_STREAMING)
        task = new CMp3StreamTask(file, data, bytes, flags, filter);
    else
        task = new CDecodeFileTask(file, data, bytes, flags, filter);
    return ThreadSubmit(task, true);
}

// A trimmed file is streamed only when it plays once: a stream ignores the trims, which would break a loop.
bool ISnd::DecodeIsStreamed(const void* data, unsigned bytes, uint32_t flags) {
    if (bytes <= SND_STREAM_MIN_BYTES) return false;
    AmpTrims trims;
    if (ReadAmpHeader(data, bytes, &trims) && (trims.start || trims.end)) return !(flags & SND_FLAG_TIMED_LOOP);
    return true;
}

HDecodeTask ISnd::DecodeStartAddOn(unsigned context) {
    return ThreadSubmit(new CAddOnTask(context), true);
}

void ISnd::DecodeFadeOut(CSndBuffer* buffer, unsigned ms, int volume) {
    ASSERT(buffer);
    ThreadSubmit(new CFadeTask(buffer, ms, volume), false);
}
