#include "SmeAudio.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>
#include <vector>

#include "SmeAudioTest.h"
#include "SmeOs.h"
#include "SmeString.h"

struct SmeAudioStream {
    snd_pcm_t* pcm = nullptr; // null on a test device
    int flow = SME_AUDIO_RENDER;
    SmeAudioFormat format = {};
    uint32_t frameBytes = 0;
    snd_pcm_uframes_t period = 0; // frames the feeder moves at once
    snd_pcm_uframes_t buffer = 0; // the PCM's own buffer, the most the feeder runs ahead of the clock

    SmeCriticalSection lock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP}; // the counters and the rings
    unsigned char* loopRing = nullptr;
    std::vector<unsigned char> queueRing;
    uint32_t ringFrames = 0;
    uint64_t played = 0;
    uint64_t written = 0; // queue mode: written by the caller (render) or kept by the device (capture)
    uint64_t taken = 0;   // capture queue mode: taken by the caller
    std::vector<unsigned char> staging;
    // Capture buffer by buffer: the device fills the loop ring only up to `limit` frames and calls `done` as each
    // buffer fills.
    uint32_t bufferFrames = 0;
    uint64_t limit = 0;
    void (*done)(void*) = nullptr;
    void* doneData = nullptr;

    std::thread feeder;
    std::atomic<bool> running{false};
};

namespace {

#ifdef VANDREL_TEST_HOOKS
std::atomic<const SmeAudioTestDevice*> s_testDevices{nullptr};
std::atomic<int> s_testDeviceCount{0};
std::atomic<const char*> s_defaultPcm{nullptr};
std::atomic<SmeAudioStream*> s_lastOpened{nullptr};
#endif

void Quiet(const char*, int, const char*, int, const char*, ...) {}

// ALSA reports every failed open on standard error; a missing device is an answer here, not a message.
void SilenceAlsa() {
    static const bool silenced = (snd_lib_error_set_handler(Quiet), true);
    (void)silenced;
}

#ifdef VANDREL_TEST_HOOKS
const SmeAudioTestDevice* FindTestDevice(const char* device) {
    const SmeAudioTestDevice* devices = s_testDevices.load();
    for (int i = 0; i < s_testDeviceCount.load(); ++i)
        if (SmeStrCompare(devices[i].device, device) == 0) return &devices[i];
    return nullptr;
}
#endif

snd_pcm_format_t AlsaFormat(const SmeAudioFormat& format) {
    if (format.isFloat) return format.bits == 32 ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_UNKNOWN;
    switch (format.bits) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
    }
}

snd_pcm_stream_t AlsaStream(int flow) {
    return flow == SME_AUDIO_CAPTURE ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

int OpenPcm(const char* device, int flow, snd_pcm_t** pcm) {
    SilenceAlsa();
    int error = snd_pcm_open(pcm, device, AlsaStream(flow), SND_PCM_NONBLOCK);
    if (error == 0) return SME_AUDIO_OK;
    *pcm = nullptr;
    return error == -EBUSY || error == -EAGAIN ? SME_AUDIO_BUSY : SME_AUDIO_NO_DEVICE;
}

// The exact format, interleaved, with a buffer of about 40 ms in periods of 10 ms.
int SetFormat(snd_pcm_t* pcm, const SmeAudioFormat& format, snd_pcm_uframes_t* period, snd_pcm_uframes_t* buffer) {
    const snd_pcm_format_t alsaFormat = AlsaFormat(format);
    if (alsaFormat == SND_PCM_FORMAT_UNKNOWN || format.rate <= 0 || format.channels <= 0) return SME_AUDIO_BAD_FORMAT;
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    snd_pcm_uframes_t periodFrames = (snd_pcm_uframes_t)(format.rate / 100 > 0 ? format.rate / 100 : 1);
    snd_pcm_uframes_t bufferFrames = periodFrames * 4;
    int dir = 0;
    if (snd_pcm_hw_params_any(pcm, params) < 0 ||
        snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm, params, alsaFormat) < 0 ||
        snd_pcm_hw_params_set_channels(pcm, params, (unsigned)format.channels) < 0 ||
        snd_pcm_hw_params_set_rate(pcm, params, (unsigned)format.rate, 0) < 0 ||
        snd_pcm_hw_params_set_period_size_near(pcm, params, &periodFrames, &dir) < 0 ||
        snd_pcm_hw_params_set_buffer_size_near(pcm, params, &bufferFrames) < 0 || snd_pcm_hw_params(pcm, params) < 0)
        return SME_AUDIO_BAD_FORMAT;
    if (period) *period = periodFrames;
    if (buffer) *buffer = bufferFrames;
    return SME_AUDIO_OK;
}

// Endpoints among the hints: the default, each card's default and the sound servers; not the plug-in layers
// (hw, plughw, dmix, surround ...) nor "null", which is no device.
bool IsEndpointName(const char* name) {
    if (SmeStrCompare(name, "null") == 0) return false;
    if (SmeStrCompareN(name, "sysdefault:", 11) == 0 || SmeStrCompareN(name, "hdmi:", 5) == 0) return true;
    return SmeStrFind(name, ":") == nullptr;
}

// "first line (second line)", or "first line (pcm)".
void FriendlyName(const char* description, const char* device, char* name, size_t capacity) {
    char first[128] = {}, second[128] = {};
    const char* text = description ? description : device;
    const char* newline = SmeStrFind(text, "\n");
    if (newline) {
        const size_t length = (size_t)(newline - text);
        SmeStrCopyN(first, text, length < sizeof first - 1 ? length : sizeof first - 1);
        SmeStrCopyN(second, newline + 1, sizeof second - 1);
    } else {
        SmeStrCopyN(first, text, sizeof first - 1);
        SmeStrCopyN(second, device, sizeof second - 1);
    }
    snprintf(name, capacity, "%s (%s)", first, second);
}

bool PcmOpens(const char* device, int flow) {
    snd_pcm_t* pcm = nullptr;
    if (OpenPcm(device, flow, &pcm) != SME_AUDIO_OK) return false;
    snd_pcm_close(pcm);
    return true;
}

const char* DefaultPcm() {
#ifdef VANDREL_TEST_HOOKS
    if (const char* pcm = s_defaultPcm.load()) return pcm;
#endif
    return "default";
}

void SilenceFrames(const SmeAudioStream* stream, unsigned char* to, uint32_t frames) {
    std::memset(to, stream->format.bits == 8 ? 0x80 : 0, (size_t)frames * stream->frameBytes);
}

// The device takes `frames` frames into `to` (which may be null): from the looping ring, or from the queue with
// silence where it ran empty, after which the writer goes on behind the silence.
void Consume(SmeAudioStream* stream, unsigned char* to, uint32_t frames) {
    SmeCriticalSectionScope guard(&stream->lock);
    const uint32_t bytes = stream->frameBytes;
    uint32_t done = 0;
    if (stream->ringFrames && (stream->loopRing || !stream->queueRing.empty())) {
        const unsigned char* ring = stream->loopRing ? stream->loopRing : stream->queueRing.data();
        uint64_t available = frames;
        if (!stream->loopRing) {
            available = stream->written > stream->played ? stream->written - stream->played : 0;
            if (available > frames) available = frames;
        }
        while (done < available) {
            const uint32_t at = (uint32_t)((stream->played + done) % stream->ringFrames);
            uint32_t run = stream->ringFrames - at;
            if (run > available - done) run = (uint32_t)(available - done);
            if (to) std::memcpy(to + (size_t)done * bytes, ring + (size_t)at * bytes, (size_t)run * bytes);
            done += run;
        }
    }
    if (to && done < frames) SilenceFrames(stream, to + (size_t)done * bytes, frames - done);
    stream->played += frames;
    if (stream->written < stream->played) stream->written = stream->played;
}

// Copies `frames` frames from `from` (silence when null) into `ring` at frame `at`, wrapping at its end.
void CopyIn(const SmeAudioStream* stream, unsigned char* ring, uint32_t ringFrames, uint64_t at,
            const unsigned char* from, uint32_t frames) {
    const uint32_t bytes = stream->frameBytes;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t slot = (uint32_t)((at + done) % ringFrames);
        uint32_t run = ringFrames - slot;
        if (run > frames - done) run = frames - done;
        if (from)
            std::memcpy(ring + (size_t)slot * bytes, from + (size_t)done * bytes, (size_t)run * bytes);
        else
            SilenceFrames(stream, ring + (size_t)slot * bytes, run);
        done += run;
    }
}

// A capture device hands over `frames` frames (silence when `from` is null): into the queue, where what finds no
// room is lost, or into the looping ring, where with buffers only the queued ones fill and the rest is lost.
void Store(SmeAudioStream* stream, const unsigned char* from, uint32_t frames) {
    uint64_t completed = 0;
    void (*done)(void*) = nullptr;
    void* doneData = nullptr;
    {
        SmeCriticalSectionScope guard(&stream->lock);
        if (stream->ringFrames && !stream->loopRing && !stream->queueRing.empty()) {
            const uint64_t room = stream->ringFrames - (stream->written - stream->taken);
            const uint32_t kept = frames < room ? frames : (uint32_t)room;
            CopyIn(stream, stream->queueRing.data(), stream->ringFrames, stream->written, from, kept);
            stream->written += kept;
            stream->played += frames;
            return;
        }
        uint32_t kept = frames;
        if (stream->bufferFrames) {
            const uint64_t room = stream->limit > stream->played ? stream->limit - stream->played : 0;
            if (kept > room) kept = (uint32_t)room;
        }
        if (stream->loopRing && stream->ringFrames)
            CopyIn(stream, stream->loopRing, stream->ringFrames, stream->played, from, kept);
        if (stream->bufferFrames)
            completed = (stream->played + kept) / stream->bufferFrames - stream->played / stream->bufferFrames;
        stream->played += kept;
        done = stream->done;
        doneData = stream->doneData;
    }
    for (uint64_t i = 0; done && i < completed; ++i)
        done(doneData);
}

void Feed(SmeAudioStream* stream) {
    std::vector<unsigned char> chunk((size_t)stream->period * stream->frameBytes);
    timespec start = {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    uint64_t fed = 0;
    while (stream->running.load()) {
        const uint32_t frames = (uint32_t)stream->period;
        const bool capture = stream->flow == SME_AUDIO_CAPTURE;
        if (!capture) Consume(stream, chunk.data(), frames);
        for (uint32_t done = 0; done < frames && stream->running.load();) {
            unsigned char* at = chunk.data() + (size_t)done * stream->frameBytes;
            snd_pcm_sframes_t wrote = capture ? snd_pcm_readi(stream->pcm, at, frames - done)
                                              : snd_pcm_writei(stream->pcm, at, frames - done);
            if (wrote < 0) {
                if (snd_pcm_recover(stream->pcm, (int)wrote, 1) < 0) {
                    stream->running.store(false);
                    break;
                }
                continue;
            }
            done += (uint32_t)wrote;
        }
        if (capture) Store(stream, chunk.data(), frames);
        // A PCM that never blocks (the "null" PCM) is paced by the clock: at most its own buffer ahead.
        fed += frames;
        if (fed > stream->buffer) {
            const uint64_t ns = (fed - stream->buffer) * 1000000000ull / (uint64_t)stream->format.rate;
            timespec until = start;
            until.tv_sec += (time_t)(ns / 1000000000ull);
            until.tv_nsec += (long)(ns % 1000000000ull);
            if (until.tv_nsec >= 1000000000L) {
                until.tv_sec += 1;
                until.tv_nsec -= 1000000000L;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
            }
        }
    }
}

} // namespace

#ifdef VANDREL_TEST_HOOKS
void SmeAudioSetDevicesForTest(const SmeAudioTestDevice* devices, int count) {
    s_testDeviceCount.store(0);
    s_testDevices.store(devices);
    s_testDeviceCount.store(devices ? count : 0);
}

void SmeAudioSetDefaultPcmForTest(const char* pcm) {
    s_defaultPcm.store(pcm);
}

void SmeAudioHearForTest(SmeAudioStream* stream, const void* frames, uint32_t count) {
    Store(stream, (const unsigned char*)frames, count);
}

void SmeAudioPlayForTest(SmeAudioStream* stream, uint32_t frames) {
    if (stream->flow == SME_AUDIO_CAPTURE)
        Store(stream, nullptr, frames);
    else
        Consume(stream, nullptr, frames);
}

SmeAudioStream* SmeAudioLastOpenedForTest() {
    return s_lastOpened.load();
}

SmeAudioFormat SmeAudioFormatForTest(SmeAudioStream* stream) {
    return stream->format;
}
#endif

bool SmeAudioDefaultEndpoint(int flow, SmeAudioEndpoint* endpoint) {
    *endpoint = {};
#ifdef VANDREL_TEST_HOOKS
    if (s_testDevices.load()) {
        const SmeAudioTestDevice* devices = s_testDevices.load();
        for (int i = 0; i < s_testDeviceCount.load(); ++i) {
            if (!(devices[i].flows & flow)) continue;
            SmeStrCopyN(endpoint->name, devices[i].name, sizeof endpoint->name - 1);
            SmeStrCopyN(endpoint->device, devices[i].device, sizeof endpoint->device - 1);
            endpoint->flows = devices[i].flows;
            return true;
        }
        return false;
    }
#endif
    const char* pcm = DefaultPcm();
    if (!PcmOpens(pcm, flow)) return false;
    char* description = nullptr;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) == 0) {
        for (void** hint = hints; *hint && !description; ++hint) {
            char* name = snd_device_name_get_hint(*hint, "NAME");
            if (name && SmeStrCompare(name, pcm) == 0) description = snd_device_name_get_hint(*hint, "DESC");
            free(name);
        }
        snd_device_name_free_hint(hints);
    }
    FriendlyName(description, pcm, endpoint->name, sizeof endpoint->name - 1);
    free(description);
    SmeStrCopyN(endpoint->device, pcm, sizeof endpoint->device - 1);
    endpoint->flows = flow;
    return true;
}

int SmeAudioListEndpoints(SmeAudioEndpoint* endpoints, int max) {
    int count = 0;
#ifdef VANDREL_TEST_HOOKS
    if (s_testDevices.load()) {
        const SmeAudioTestDevice* devices = s_testDevices.load();
        for (int i = 0; i < s_testDeviceCount.load() && count < max; ++i) {
            SmeAudioEndpoint& endpoint = endpoints[count++];
            endpoint = {};
            SmeStrCopyN(endpoint.name, devices[i].name, sizeof endpoint.name - 1);
            SmeStrCopyN(endpoint.device, devices[i].device, sizeof endpoint.device - 1);
            endpoint.flows = devices[i].flows;
        }
        return count;
    }
#endif
    SilenceAlsa();
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) != 0) return 0;
    for (void** hint = hints; *hint && count < max; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* description = snd_device_name_get_hint(*hint, "DESC");
        char* direction = snd_device_name_get_hint(*hint, "IOID");
        if (name && IsEndpointName(name)) {
            int flows = 0;
            if (!direction || SmeStrCompare(direction, "Output") == 0)
                flows |= PcmOpens(name, SME_AUDIO_RENDER) ? SME_AUDIO_RENDER : 0;
            if (!direction || SmeStrCompare(direction, "Input") == 0)
                flows |= PcmOpens(name, SME_AUDIO_CAPTURE) ? SME_AUDIO_CAPTURE : 0;
            if (flows) {
                SmeAudioEndpoint& endpoint = endpoints[count++];
                endpoint = {};
                FriendlyName(description, name, endpoint.name, sizeof endpoint.name - 1);
                SmeStrCopyN(endpoint.device, name, sizeof endpoint.device - 1);
                endpoint.flows = flows;
            }
        }
        free(name);
        free(description);
        free(direction);
    }
    snd_device_name_free_hint(hints);
    return count;
}

int SmeAudioMixFormat(const char* device, int flow, SmeAudioFormat* format) {
#ifdef VANDREL_TEST_HOOKS
    if (const SmeAudioTestDevice* test = FindTestDevice(device)) {
        *format = test->mix;
        return SME_AUDIO_OK;
    }
    if (s_testDevices.load()) return SME_AUDIO_NO_DEVICE;
#endif
    snd_pcm_t* pcm = nullptr;
    int result = OpenPcm(device, flow, &pcm);
    if (result != SME_AUDIO_OK) return result;
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    unsigned rate = 48000, channels = 2;
    int dir = 0;
    result = snd_pcm_hw_params_any(pcm, params) < 0 ||
                     snd_pcm_hw_params_set_channels_near(pcm, params, &channels) < 0 ||
                     snd_pcm_hw_params_set_rate_near(pcm, params, &rate, &dir) < 0
                 ? SME_AUDIO_BAD_FORMAT
                 : SME_AUDIO_OK;
    snd_pcm_close(pcm);
    *format = {(int)rate, (int)channels, 32, true};
    return result;
}

int SmeAudioProbe(const char* device, int flow, const SmeAudioFormat& format) {
    SmeAudioStream* stream = nullptr;
    int result = SmeAudioOpen(device, flow, format, &stream);
    if (result == SME_AUDIO_OK) SmeAudioClose(stream);
    return result;
}

int SmeAudioOpen(const char* device, int flow, const SmeAudioFormat& format, SmeAudioStream** stream) {
    *stream = nullptr;
    snd_pcm_t* pcm = nullptr;
    snd_pcm_uframes_t period = 0, buffer = 0;
#ifdef VANDREL_TEST_HOOKS
    if (const SmeAudioTestDevice* test = FindTestDevice(device)) {
        if (test->busy) return SME_AUDIO_BUSY;
        if (AlsaFormat(format) == SND_PCM_FORMAT_UNKNOWN || (test->accepts && !test->accepts(format)))
            return SME_AUDIO_BAD_FORMAT;
    } else {
        if (s_testDevices.load()) return SME_AUDIO_NO_DEVICE;
#else
    {
#endif
        int result = OpenPcm(device, flow, &pcm);
        if (result != SME_AUDIO_OK) return result;
        result = SetFormat(pcm, format, &period, &buffer);
        if (result == SME_AUDIO_OK && snd_pcm_nonblock(pcm, 0) < 0) result = SME_AUDIO_NO_DEVICE;
        if (result != SME_AUDIO_OK) {
            snd_pcm_close(pcm);
            return result;
        }
    }
    SmeAudioStream* made = new (std::nothrow) SmeAudioStream;
    if (!made) {
        if (pcm) snd_pcm_close(pcm);
        return SME_AUDIO_NO_DEVICE;
    }
    made->pcm = pcm;
    made->flow = flow;
    made->format = format;
    made->frameBytes = (uint32_t)(format.bits / 8 * format.channels);
    made->period = period;
    made->buffer = buffer;
#ifdef VANDREL_TEST_HOOKS
    s_lastOpened.store(made);
#endif
    *stream = made;
    return SME_AUDIO_OK;
}

void SmeAudioClose(SmeAudioStream* stream) {
    if (!stream) return;
    SmeAudioStop(stream, false);
    if (stream->pcm) snd_pcm_close(stream->pcm);
#ifdef VANDREL_TEST_HOOKS
    SmeAudioStream* expected = stream;
    s_lastOpened.compare_exchange_strong(expected, nullptr);
#endif
    delete stream;
}

void SmeAudioLoop(SmeAudioStream* stream, void* ring, uint32_t frames) {
    SmeCriticalSectionScope guard(&stream->lock);
    stream->loopRing = (unsigned char*)ring;
    stream->ringFrames = frames;
}

void SmeAudioCaptureBuffers(SmeAudioStream* stream, void* ring, uint32_t bufferFrames, uint32_t buffers,
                            uint32_t queued, void (*done)(void*), void* doneData) {
    SmeCriticalSectionScope guard(&stream->lock);
    stream->loopRing = (unsigned char*)ring;
    stream->ringFrames = bufferFrames * buffers;
    stream->bufferFrames = bufferFrames;
    stream->limit = stream->played + (uint64_t)bufferFrames * queued;
    stream->done = done;
    stream->doneData = doneData;
}

void SmeAudioQueueBuffer(SmeAudioStream* stream) {
    SmeCriticalSectionScope guard(&stream->lock);
    stream->limit += stream->bufferFrames;
}

SmeResult SmeAudioQueue(SmeAudioStream* stream, uint32_t frames) {
    SmeCriticalSectionScope guard(&stream->lock);
    const size_t bytes = (size_t)frames * stream->frameBytes;
    try {
        stream->queueRing.assign(bytes, stream->format.bits == 8 ? 0x80 : 0);
        stream->staging.assign(stream->flow == SME_AUDIO_CAPTURE ? 0 : bytes, 0);
    } catch (const std::bad_alloc&) {
        stream->queueRing.clear();
        stream->ringFrames = 0;
        return SME_ERR_MEMORY;
    }
    stream->ringFrames = frames;
    stream->loopRing = nullptr;
    stream->written = stream->flow == SME_AUDIO_CAPTURE ? 0 : stream->played;
    stream->taken = 0;
    return SME_OK;
}

uint32_t SmeAudioPadding(SmeAudioStream* stream) {
    SmeCriticalSectionScope guard(&stream->lock);
    const uint64_t read = stream->flow == SME_AUDIO_CAPTURE ? stream->taken : stream->played;
    return (uint32_t)(stream->written - read);
}

void* SmeAudioGetBuffer(SmeAudioStream* stream, uint32_t frames) {
    SmeCriticalSectionScope guard(&stream->lock);
    if (frames > stream->ringFrames - (uint32_t)(stream->written - stream->played)) return nullptr;
    return stream->staging.data();
}

void SmeAudioReleaseBuffer(SmeAudioStream* stream, uint32_t frames) {
    SmeCriticalSectionScope guard(&stream->lock);
    if (frames > stream->ringFrames - (uint32_t)(stream->written - stream->played)) return;
    const uint32_t bytes = stream->frameBytes;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t at = (uint32_t)((stream->written + done) % stream->ringFrames);
        uint32_t run = stream->ringFrames - at;
        if (run > frames - done) run = frames - done;
        std::memcpy(stream->queueRing.data() + (size_t)at * bytes, stream->staging.data() + (size_t)done * bytes,
                    (size_t)run * bytes);
        done += run;
    }
    stream->written += frames;
}

const void* SmeAudioCapturePacket(SmeAudioStream* stream, uint32_t* frames) {
    SmeCriticalSectionScope guard(&stream->lock);
    *frames = 0;
    if (!stream->ringFrames || stream->queueRing.empty() || stream->written == stream->taken) return nullptr;
    const uint32_t at = (uint32_t)(stream->taken % stream->ringFrames);
    const uint64_t available = stream->written - stream->taken;
    *frames = stream->ringFrames - at < available ? stream->ringFrames - at : (uint32_t)available;
    return stream->queueRing.data() + (size_t)at * stream->frameBytes;
}

void SmeAudioCaptureRelease(SmeAudioStream* stream, uint32_t frames) {
    SmeCriticalSectionScope guard(&stream->lock);
    const uint64_t available = stream->written - stream->taken;
    stream->taken += frames < available ? frames : available;
}

SmeResult SmeAudioStart(SmeAudioStream* stream) {
    if (!stream->pcm || stream->running.load()) return SME_OK;
    if (snd_pcm_prepare(stream->pcm) < 0) return SME_ERR_OUTPUT_INIT;
    stream->running.store(true);
    try {
        stream->feeder = std::thread(Feed, stream);
    } catch (...) {
        stream->running.store(false);
        return SME_ERR_OUTPUT_INIT;
    }
    return SME_OK;
}

void SmeAudioStop(SmeAudioStream* stream, bool reset) {
    stream->running.store(false);
    if (stream->feeder.joinable()) stream->feeder.join();
    if (stream->pcm) snd_pcm_drop(stream->pcm);
    if (reset) {
        SmeCriticalSectionScope guard(&stream->lock);
        stream->played = 0;
        stream->written = 0;
        stream->taken = 0;
    }
}

uint64_t SmeAudioPlayed(SmeAudioStream* stream) {
    SmeCriticalSectionScope guard(&stream->lock);
    return stream->played;
}
