/*
 * Plays sounds through OpenAL entry points bound by name at run time, which is why the headers'
 * prototypes are switched off. Init loads the library, opens the default device and makes a
 * context current; CreateSound then builds a CSource, whose AL source is generated only when a
 * call first needs it. Streamed data goes from LockSound's span of the ring through UnlockSound
 * into pooled AL buffers, which return to the pool once played. The state is shared in s_al, whose
 * lock guards the pool and the counters. Most failed AL calls mark the device lost, while failures
 * to create a sound or a source affect that sound alone.
 */
#define AL_NO_PROTOTYPES
#define ALC_NO_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <algorithm>
#include <alsa/asoundlib.h>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>

#include "Base/Os/OsLibrary.h"
#include "Base/Os/OsLock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/SndLocal.h"

// The device over OpenAL, loaded at run time: a buffer is one AL source fed by one shared AL buffer (static) or by a
// queue of pooled AL buffers uploaded from a ring (streaming). Reverb and occlusion need the "EAXSetDirect"
// extension.

namespace {

constexpr unsigned AL_NAME_CHARS = 48;
// A fixed figure reported for both 2D and 3D channels; OpenAL is not asked.
constexpr unsigned OPENAL_CHANNELS = 28;
// Held in m_alSource until EnsureSource generates a name. Code that must not create a source tests
// for it first.
constexpr ALint AL_NO_SOURCE = AL_INVALID_NAME;
// Pairs of attribute and value, ended by a 0.
constexpr ALCint kContextAttributes[] = {0x19CF, 1, 0};
constexpr ALenum AL_DEBUG_TYPE_DROPPED = 0x19BD;
constexpr unsigned BUFFER_TYPE_STATIC = 0;
constexpr unsigned BUFFER_TYPE_STREAMING = 1;
// Either flag makes a static sound loop inside OpenAL.
constexpr uint32_t SND_FLAGS_AL_LOOPING = SND_FLAG_LOOPING | SND_FLAG_TIMED;

// The effect slot and source property sets of "EAXSetDirect", as their identifiers' bytes.
struct AlGuid {
    // The library reads these 16 bytes through a pointer (4 + 2 + 2 + 8, without padding), so the
    // order and widths of the fields must stay.
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
constexpr AlGuid kEaxSlot0 = {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}};
constexpr AlGuid kEaxSource = {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}};

using EaxSetDirectProc = ALenum (*)(ALCcontext* context, const AlGuid* set, ALuint property, ALuint source,
                                    void* record, ALuint bytes);
using DebugCallbackProc = void (*)(ALenum source, ALenum type, ALuint id, ALenum severity, ALsizei length,
                                   const ALchar* message, void* user);
using DebugMessageCallbackProc = void (*)(DebugCallbackProc callback, void* user);

// BindExtension stores each address at the index of its name, and a single missing name turns the
// whole extension off.
const char* const kEfxNames[] = {"alAuxiliaryEffectSloti",
                                 "alDeleteAuxiliaryEffectSlots",
                                 "alDeleteEffects",
                                 "alEffectf",
                                 "alEffectfv",
                                 "alEffecti",
                                 "alGenAuxiliaryEffectSlots",
                                 "alGenEffects",
                                 "EAXSetDirect"};
// Index of "EAXSetDirect" in kEfxNames; it has to move with that entry.
constexpr unsigned EFX_EAX_SET_DIRECT = 8;

// Without a sound device ALSA and OpenAL Soft each say so on standard error at every start: OpenAL Soft is told
// to keep quiet before anything can start a thread, and ALSA's lines are counted while the device opens and
// folded into one line of the log; the client plays on silently.
struct QuietOpenAL {
    // The final 0 leaves a value already set in the environment alone. As a static object's
    // constructor, this runs before any Init.
    QuietOpenAL() { setenv("ALSOFT_LOGLEVEL", "0", 0); }
} s_quietOpenAL;

// Filled by the ALSA error handler and emptied by LogAlsaLines. The text of the first line is
// kept, cut to fit, and later ones are just counted.
struct AlsaNoise {
    std::mutex lock;
    unsigned lines = 0;
    char first[160] = {};
};
AlsaNoise s_alsa;

void CountAlsaLine(const char*, int, const char*, int, const char* format, ...) {
    std::lock_guard<std::mutex> guard(s_alsa.lock);
    // The count is tested before it grows, so formatting happens for the first line alone.
    if (!s_alsa.lines++) {
        va_list args;
        va_start(args, format);
        vsnprintf(s_alsa.first, sizeof s_alsa.first, format, args);
        va_end(args);
    }
}

// The ALSA lines since the last call, as one log line.
void LogAlsaLines(const char* outcome) {
    std::lock_guard<std::mutex> guard(s_alsa.lock);
    if (s_alsa.lines)
        LogMsgA(LOG_TYPE_ERROR, "OpenAL: %s; ALSA said %u lines, the first \"%s\"", outcome, s_alsa.lines,
                s_alsa.first);
    else
        LogMsgA(LOG_TYPE_ERROR, "OpenAL: %s", outcome);
    // Starts a new count, so the next failure records its own first line.
    s_alsa.lines = 0;
}

// The library's entry points, bound at the first Init.
struct AlApi {
    // All null until LoadLibrary has run; code that may run without the library must check
    // s_al.library or a device or context pointer first.
    LPALCOPENDEVICE alcOpenDevice;
    LPALCCREATECONTEXT alcCreateContext;
    LPALCMAKECONTEXTCURRENT alcMakeContextCurrent;
    LPALCDESTROYCONTEXT alcDestroyContext;
    LPALCCLOSEDEVICE alcCloseDevice;
    LPALCGETSTRING alcGetString;
    LPALCISEXTENSIONPRESENT alcIsExtensionPresent;
    LPALCPROCESSCONTEXT alcProcessContext;
    LPALGETPROCADDRESS alGetProcAddress;
    LPALGETSTRING alGetString;
    LPALGETERROR alGetError;
    LPALDISTANCEMODEL alDistanceModel;
    LPALGENBUFFERS alGenBuffers;
    LPALDELETEBUFFERS alDeleteBuffers;
    LPALBUFFERDATA alBufferData;
    LPALGETBUFFERI alGetBufferi;
    LPALGENSOURCES alGenSources;
    LPALDELETESOURCES alDeleteSources;
    LPALSOURCEI alSourcei;
    LPALSOURCEF alSourcef;
    LPALSOURCEFV alSourcefv;
    LPALGETSOURCEI alGetSourcei;
    LPALSOURCEPLAY alSourcePlay;
    LPALSOURCESTOP alSourceStop;
    LPALSOURCEQUEUEBUFFERS alSourceQueueBuffers;
    LPALSOURCEUNQUEUEBUFFERS alSourceUnqueueBuffers;
    LPALLISTENERFV alListenerfv;
};

// What stands for the structured exception of a library that cannot be loaded.
struct AlLoadFailure {};

struct CSource;

// One uploaded AL buffer with a reference count. Duplicates of a sound hold references to the same
// object, and the AL buffer is deleted with the last of them.
struct CStaticBuffer final : HandleObject {
    ~CStaticBuffer() override;
    ALuint buffer;
};

// The ring that a stream's writer fills, owned by one CSource and deleted with it. The sound data
// that OpenAL plays is a copy, made in UnlockSound.
struct CStreamingBuffer {
    CSource* owner;
    unsigned m_bufferSize;
    ALenum format;
    unsigned frequency;
    // Bytes in the AL buffers already unqueued. GetPlayPosition adds it to OpenAL's offset, which
    // starts over at the oldest buffer still queued.
    unsigned processed = 0;
    TArray<uint8_t> m_buffer;
    // Set between LockSound and UnlockSound, null otherwise; it also tells UnlockSound where in
    // the ring the span began.
    uint8_t* m_lock = nullptr;
    bool ending = false; // the last pass: nothing more is queued
};

// A pool record for one AL buffer. A null m_owner means free, and records are reused by any stream
// without deleting the AL buffer.
struct CQueueBuffer {
    ALuint m_buffer;
    // Its share of queueBytes, which FreeQueueBuffer takes off again.
    unsigned bytes = 0;
    CStreamingBuffer* m_owner = nullptr;
};

// One playable sound. CreateSound gives it either a shared static buffer or its own streaming
// buffer, and m_bufferType says which.
struct CSource final : CSndBuffer {
    ~CSource() override;
    ALuint m_alSource = AL_NO_SOURCE;
    unsigned m_bufferType;
    CStaticBuffer* staticBuffer = nullptr;
    CStreamingBuffer* streamingBuffer = nullptr;
};

struct AlState {
    void* library = nullptr;
    AlApi al = {};
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // With 0, OpenDevice does not bind the extension, so a limit of 0 has to be set before Init.
    unsigned maxEaxVersion = 5;
    bool eaxAvailable = false;
    // Addresses in the order of kEfxNames, written only when all of them were found.
    void* efx[arrsize(kEfxNames)] = {};
    char deviceName[AL_NAME_CHARS] = "";
    char vendorName[AL_NAME_CHARS] = "";
    // Multiplied by a sound's distance to give its reference and maximum distance. With the
    // defaults, 600 gives 90 and 9000.
    float minScale = 0.15f;
    float maxScale = 15.0f;
    float defaultDistance = 600.0f;
    float rolloff = 1.0f;
    bool lost = false;

    // The pool, the counters and the sound count: the decode thread and the UI thread both change them.
    CCritSect lock;
    // Sounds, not references: a duplicate counts as one more, an added reference does not.
    int soundCount = 0;
    int totalSources = 0;
    int staticBuffers = 0;
    unsigned staticBytes = 0;
    int queueBuffers = 0;
    unsigned queueBytes = 0;
    // Records stay here when freed and are deleted in Shutdown.
    TArray<CQueueBuffer*> pool;
#ifdef VANDREL_TEST_HOOKS
    // A test can name another library to load, and can replace the address found for one extension
    // function.
    const char* libraryName = nullptr;
    const char* procName = nullptr;
    void* proc = nullptr;
#endif
};

AlState s_al;

// An OpenAL error after a call without a message of its own: the device is lost, so the sound system turns sound
// off, instead of ending the program over what content made of a call.
bool AlFailed() {
    // Reading the error also clears it. An error left by an earlier unchecked call is found here
    // too, so one check can cover a run of calls.
    ALenum result = s_al.al.alGetError();
    if (result == AL_NO_ERROR) return false;
    LogMsgA(LOG_TYPE_ERROR, "result != AL_NO_ERROR, result = 0x%04x", (unsigned)result);
    s_al.lost = true;
    return true;
}

CStaticBuffer::~CStaticBuffer() {
    ALint bytes = 0;
    // Asked before the delete, after which the name is no longer valid.
    s_al.al.alGetBufferi(buffer, AL_SIZE, &bytes);
    {
        CCritSectScope scope(s_al.lock);
        --s_al.staticBuffers;
        s_al.staticBytes -= (unsigned)bytes;
    }
    s_al.al.alDeleteBuffers(1, &buffer);
    AlFailed();
}

// Back to the pool, free.
void FreeQueueBuffer(CQueueBuffer* buffer) {
    // The caller holds s_al.lock. The AL buffer itself survives for the next stream.
    s_al.queueBytes -= buffer->bytes;
    --s_al.queueBuffers;
    buffer->bytes = 0;
    buffer->m_owner = nullptr;
}

CSource::~CSource() {
    if (m_alSource != AL_NO_SOURCE) {
        // The source goes first: OpenAL refuses to delete a buffer that is attached to a source,
        // and queued pool buffers must be detached before another stream fills them.
        s_al.al.alDeleteSources(1, &m_alSource);
        AlFailed();
        CCritSectScope scope(s_al.lock);
        --s_al.totalSources;
    }
    if (staticBuffer) staticBuffer->Release();
    // Also covers a sound that failed in CreateSound, which has neither buffer.
    if (!streamingBuffer) return;
    {
        CCritSectScope scope(s_al.lock);
        // The owner mark finds the buffers of this stream, whether played or still waiting.
        for (CQueueBuffer* buffer : std::span(s_al.pool.Ptr(), s_al.pool.Count()))
            if (buffer->m_owner == streamingBuffer) FreeQueueBuffer(buffer);
    }
    delete streamingBuffer;
}

CSource* Source(CSndBuffer* sound) {
    return static_cast<CSource*>(sound);
}

// Makes the AL source on first use; false when OpenAL has none to give.
bool EnsureSource(CSource* source) {
    // Setters call this too, so setting a volume or a position on a sound that has not been played
    // already takes a source.
    if (source->m_alSource != AL_NO_SOURCE) return true;
    ALuint name = 0;
    s_al.al.alGenSources(1, &name);
    ALenum error = s_al.al.alGetError();
    CCritSectScope scope(s_al.lock);
    // Running out of sources does not mark the device lost: this sound stays silent and the others
    // go on.
    if (error != AL_NO_ERROR) {
        LogMsgA(LOG_TYPE_ERROR,
                "COpenALDevice::CSource::Duplicate() alGenSources failed %#x; static buffers: %d (%dk), streaming "
                "buffers: %d (%dk), total sources: %d",
                (unsigned)error, s_al.staticBuffers, (int)(s_al.staticBytes / 1024), s_al.queueBuffers,
                (int)(s_al.queueBytes / 1024), s_al.totalSources);
        return false;
    }
    ++s_al.totalSources;
    source->m_alSource = name;
    // A static buffer is attached once, here. A stream gets its buffers from UnlockSound instead.
    if (source->m_bufferType == BUFFER_TYPE_STATIC) {
        s_al.al.alSourcei(name, AL_BUFFER, (ALint)source->staticBuffer->buffer);
        AlFailed();
    }
    return true;
}

template <typename Proc> void Bind(Proc* proc, const char* name) {
    void* address = OsLibraryGetProc(s_al.library, name);
    // A missing entry point ends the loading; Init catches the exception and reports failure.
    if (!address) throw AlLoadFailure();
    *proc = (Proc)address;
}

void* ProcAddress(const char* name) {
#ifdef VANDREL_TEST_HOOKS
    // The test's address is returned even when null, which lets a test act out a missing function.
    if (s_al.procName && !strcmp(name, s_al.procName)) return s_al.proc;
#endif
    return s_al.al.alGetProcAddress(name);
}

// The library is what the delayed import of the original loads: its absence reaches Init's guard.
void LoadLibrary() {
    // A later Init reuses the library and the table.
    if (s_al.library) return;
    const char* name = "libopenal.so.1";
#ifdef VANDREL_TEST_HOOKS
    if (s_al.libraryName) name = s_al.libraryName;
#endif
    s_al.library = OsLibraryLoad(name, OS_LIBRARY_KEEP);
    if (!s_al.library) throw AlLoadFailure();
    AlApi& al = s_al.al;
    // Each name must match its field: Bind casts whatever address it finds to the field's type, so
    // a mix-up compiles without a warning.
    Bind(&al.alcOpenDevice, "alcOpenDevice");
    Bind(&al.alcCreateContext, "alcCreateContext");
    Bind(&al.alcMakeContextCurrent, "alcMakeContextCurrent");
    Bind(&al.alcDestroyContext, "alcDestroyContext");
    Bind(&al.alcCloseDevice, "alcCloseDevice");
    Bind(&al.alcGetString, "alcGetString");
    Bind(&al.alcIsExtensionPresent, "alcIsExtensionPresent");
    Bind(&al.alcProcessContext, "alcProcessContext");
    Bind(&al.alGetProcAddress, "alGetProcAddress");
    Bind(&al.alGetString, "alGetString");
    Bind(&al.alGetError, "alGetError");
    Bind(&al.alDistanceModel, "alDistanceModel");
    Bind(&al.alGenBuffers, "alGenBuffers");
    Bind(&al.alDeleteBuffers, "alDeleteBuffers");
    Bind(&al.alBufferData, "alBufferData");
    Bind(&al.alGetBufferi, "alGetBufferi");
    Bind(&al.alGenSources, "alGenSources");
    Bind(&al.alDeleteSources, "alDeleteSources");
    Bind(&al.alSourcei, "alSourcei");
    Bind(&al.alSourcef, "alSourcef");
    Bind(&al.alSourcefv, "alSourcefv");
    Bind(&al.alGetSourcei, "alGetSourcei");
    Bind(&al.alSourcePlay, "alSourcePlay");
    Bind(&al.alSourceStop, "alSourceStop");
    Bind(&al.alSourceQueueBuffers, "alSourceQueueBuffers");
    Bind(&al.alSourceUnqueueBuffers, "alSourceUnqueueBuffers");
    Bind(&al.alListenerfv, "alListenerfv");
}

bool BindExtension() {
    if (s_al.al.alcIsExtensionPresent(s_al.device, "ALC_EXT_EFX")) {
        // Collected aside first, so a partial bind leaves s_al.efx as it was.
        void* found[arrsize(kEfxNames)] = {};
        unsigned i = 0;
        for (; i < arrsize(kEfxNames); ++i) {
            found[i] = ProcAddress(kEfxNames[i]);
            if (!found[i]) {
                LogMsgA(LOG_TYPE_ERROR, "OpenAL: failed to bind EFX function %s", kEfxNames[i]);
                break;
            }
        }
        // The index reaches the end only if no lookup broke the loop.
        if (i == arrsize(kEfxNames)) {
            memcpy(s_al.efx, found, sizeof(found));
            return true;
        }
    }
    LogMsgA(LOG_TYPE_ERROR, "OpenAL: EFX not supported on this device");
    return false;
}

void DebugCallback(ALenum source, ALenum type, ALuint id, ALenum severity, ALsizei, const ALchar* message, void*) {
    if (type == AL_DEBUG_TYPE_DROPPED) return;
    LogMsgA(LOG_TYPE_DEBUG, "OpenAL Debug: source=0x%x type=0x%x id=%u severity=0x%x message=%s", (unsigned)source,
            (unsigned)type, (unsigned)id, (unsigned)severity, message);
}

// Undoes OpenDevice from whatever point it reached. The context is deselected before it is
// destroyed and the device closes last; clearing both pointers makes a second call do nothing.
void CloseDevice() {
    if (s_al.context) {
        s_al.al.alcMakeContextCurrent(nullptr);
        s_al.al.alcDestroyContext(s_al.context);
    }
    if (s_al.device) s_al.al.alcCloseDevice(s_al.device);
    s_al.context = nullptr;
    s_al.device = nullptr;
}

// False or an exception can leave a device or context behind, which Init then closes.
bool OpenDevice() {
    LoadLibrary();
    AlApi& al = s_al.al;
    // A function static, so the handler is installed once however often Init runs. It has to be in
    // place before the device opens, as that is when ALSA writes its lines.
    static const bool counting = (snd_lib_error_set_handler(CountAlsaLine), true);
    (void)counting;
    // Null asks for the default device.
    s_al.device = al.alcOpenDevice(nullptr);
    if (!s_al.device) {
        LogAlsaLines("failed to open default device (no sound device: the client plays silently)");
        return false;
    }
    s_al.context = al.alcCreateContext(s_al.device, kContextAttributes);
    if (!s_al.context || !al.alcMakeContextCurrent(s_al.context)) {
        LogMsgA(LOG_TYPE_ERROR, "OpenAL: failed to create and select a context");
        return false;
    }
    // The extension query needs the open device, so this cannot move ahead of it.
    if (s_al.maxEaxVersion) s_al.eaxAvailable = BindExtension();
    // Optional: when the library has no such function, start-up goes on without debug messages.
    if (void* proc = ProcAddress("alDebugMessageCallbackEXT")) {
        LogMsgA(LOG_TYPE_DEBUG, "OpenAL: enabling debug logging");
        ((DebugMessageCallbackProc)proc)(DebugCallback, &s_al);
    }
    // The gain is reference / (reference + rolloff * (distance - reference)), with the distance
    // held between reference and maximum. With a reference of 90 and a rolloff of 1, a sound at
    // 180 plays at 90 / (90 + 90) = 0.5.
    al.alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    StrCopyA(s_al.deviceName, al.alcGetString(s_al.device, ALC_DEVICE_SPECIFIER), AL_NAME_CHARS);
    const ALchar* vendor = al.alGetString(AL_VENDOR);
    StrCopyA(s_al.vendorName, vendor ? vendor : "", AL_NAME_CHARS);
    // Drops errors left by the optional calls above; otherwise the first AlFailed would take them
    // for a lost device.
    al.alGetError();
    return true;
}

// Callers check eaxAvailable first, because the function pointer is null without the extension.
// The context is processed after each record so that the change takes effect.
void EaxSetDirect(const AlGuid* set, ALuint source, uint8_t* record, ALuint bytes) {
    ((EaxSetDirectProc)s_al.efx[EFX_EAX_SET_DIRECT])(s_al.context, set, 1, source, record, bytes);
    s_al.al.alcProcessContext(s_al.context);
}

class COpenALDevice final : public ISndDevice {
public:
    void AddRefSound(CSndBuffer* sound) override { sound->AddRef(); }

    // Null data asks for a stream with a ring of the given size; otherwise the data is uploaded
    // now. The caller gets one reference, or null when the format or the upload is refused.
    CSndBuffer* CreateSound(uint32_t, const WAVEFORMATEX* format, unsigned bytes, const void* data) override {
        if (format->channels != 1 && format->channels != 2) {
            LogMsgA(LOG_TYPE_ERROR, "COpenALDevice::CreateSound() failed (unsupported channel count %d)",
                    (int)format->channels);
            return nullptr;
        }
        if (format->bitsPerSample != 8 && format->bitsPerSample != 16) {
            LogMsgA(LOG_TYPE_ERROR, "COpenALDevice::CreateSound() failed (unsupported bitrate %d)",
                    (int)format->bitsPerSample);
            return nullptr;
        }
        // Relies on the standard AL values being consecutive: mono 8, mono 16, stereo 8, stereo
        // 16. Stereo with 16 bits is therefore AL_FORMAT_STEREO8 + 1.
        ALenum alFormat =
            (format->channels == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8) + (format->bitsPerSample == 16 ? 1 : 0);
        CSource* source = new (__FILE__, __LINE__) CSource;
        if (!data) {
            CStreamingBuffer* stream = new CStreamingBuffer;
            stream->owner = source;
            stream->m_bufferSize = bytes;
            stream->format = alFormat;
            stream->frequency = format->samplesPerSec;
            // LockSound hands out spans of this ring, so its size must match m_bufferSize.
            stream->m_buffer.SetCountExact(bytes);
            source->m_bufferType = BUFFER_TYPE_STREAMING;
            source->streamingBuffer = stream;
        } else {
            ALuint buffer = 0;
            s_al.al.alGenBuffers(1, &buffer);
            // Checked without AlFailed: a failed sound is logged and refused, but the device is
            // not marked lost.
            if (ALenum error = s_al.al.alGetError(); error != AL_NO_ERROR) {
                LogMsgA(LOG_TYPE_ERROR, "COpenALDevice::CreateSound() failed %#x", (unsigned)error);
                // No reference has been handed out and nothing is attached yet, so the object is
                // deleted directly.
                delete source;
                return nullptr;
            }
            // OpenAL copies the data, so the caller may free its own afterwards.
            s_al.al.alBufferData(buffer, alFormat, data, (ALsizei)bytes, (ALsizei)format->samplesPerSec);
            if (ALenum error = s_al.al.alGetError(); error != AL_NO_ERROR) {
                LogMsgA(LOG_TYPE_ERROR, "COpenALDevice::CreateSound() alBufferData failed %#x", (unsigned)error);
                // No CStaticBuffer owns the name yet, so it is deleted by hand.
                s_al.al.alDeleteBuffers(1, &buffer);
                delete source;
                return nullptr;
            }
            {
                CCritSectScope scope(s_al.lock);
                ++s_al.staticBuffers;
                s_al.staticBytes += bytes;
            }
            CStaticBuffer* shared = new (__FILE__, __LINE__) CStaticBuffer;
            shared->buffer = buffer;
            // This reference belongs to the source, which releases it in its destructor.
            shared->AddRef();
            source->m_bufferType = BUFFER_TYPE_STATIC;
            source->staticBuffer = shared;
        }
        source->AddRef();
        CCritSectScope scope(s_al.lock);
        ++s_al.soundCount;
        return source;
    }

    void Shutdown() override {
        {
            // The pool is emptied while the context is still current, as deleting AL buffers needs
            // one.
            CCritSectScope scope(s_al.lock);
            for (CQueueBuffer* buffer : std::span(s_al.pool.Ptr(), s_al.pool.Count())) {
                s_al.al.alDeleteBuffers(1, &buffer->m_buffer);
                delete buffer;
            }
            s_al.pool.Free();
            s_al.staticBuffers = 0;
            s_al.staticBytes = 0;
            s_al.queueBuffers = 0;
            s_al.queueBytes = 0;
        }
        // Errors from the deletes are dropped so that they do not surface later as a lost device.
        // Without the library the pointer would be null.
        if (s_al.library) s_al.al.alGetError();
        CloseDevice();
    }

    // The copy shares the uploaded data but gets an AL source of its own on first use, so it has
    // its own position, volume and pitch. A stream cannot be duplicated, since its ring serves one
    // source.
    CSndBuffer* DuplicateSound(CSndBuffer* sound) override {
        CSource* original = Source(sound);
        ASSERT_TEXT(original->m_bufferType == BUFFER_TYPE_STATIC, "m_bufferType == BUFFER_TYPE_STATIC");
        CSource* source = new (__FILE__, __LINE__) CSource;
        source->m_bufferType = BUFFER_TYPE_STATIC;
        source->staticBuffer = original->staticBuffer;
        source->staticBuffer->AddRef();
        source->AddRef();
        CCritSectScope scope(s_al.lock);
        ++s_al.soundCount;
        return source;
    }

    bool IsDeviceLost() override { return s_al.lost; }
    void ClearDeviceLost() override { s_al.lost = false; }

    unsigned GetHardwareSoundCount() override {
        CCritSectScope scope(s_al.lock);
        return (unsigned)s_al.soundCount;
    }

    const char* GetDeviceName() override { return s_al.deviceName; }
    // With the extension a limit of 5 reports 5, while 1 or 2 still reports 3; without it the
    // answer is 0.
    unsigned GetEaxVersion() override { return s_al.eaxAvailable ? std::max(s_al.maxEaxVersion, 3u) : 0; }
    unsigned Get2dChannelCount() override { return OPENAL_CHANNELS; }
    unsigned Get3dChannelCount() override { return OPENAL_CHANNELS; }

    bool GetPlayPosition(CSndBuffer* sound, unsigned* position) override {
        CSource* source = Source(sound);
        *position = 0;
        // Not played yet: the position is 0, and asking does not create a source.
        if (source->m_alSource == AL_NO_SOURCE) return true;
        ALint offset = 0;
        s_al.al.alGetSourcei(source->m_alSource, AL_BYTE_OFFSET, &offset);
        AlFailed();
        *position = (unsigned)offset;
        // Folds the running total back into the ring. With a ring of 40000 bytes, 70000 already
        // unqueued and an offset of 15000, the position is 85000 % 40000 = 5000.
        if (CStreamingBuffer* stream = source->streamingBuffer)
            *position = (stream->processed + (unsigned)offset) % stream->m_bufferSize;
        return true;
    }

    const char* GetVendorName() override { return s_al.vendorName; }

    bool Init() override {
        try {
            if (OpenDevice()) return true;
        } catch (const AlLoadFailure&) {
            LogMsgA(LOG_TYPE_ERROR, "OpenAL initialization exception caught");
            LogMsgA(LOG_TYPE_ERROR, "OpenAL: Exception during initialization");
        }
        // Reached after a plain failure and after an exception alike, so no half-opened device is
        // left.
        CloseDevice();
        return false;
    }

    // Gives direct access to the ring for writing; OpenAL gets nothing until UnlockSound. One lock
    // at a time per stream, and the position must lie inside the ring.
    bool LockSound(CSndBuffer* sound, unsigned position, unsigned size, void** ptr1, unsigned* bytes1, void** ptr2,
                   unsigned* bytes2) override {
        CSource* source = Source(sound);
        ASSERT_TEXT(source->m_bufferType == BUFFER_TYPE_STREAMING, "m_bufferType == BUFFER_TYPE_STREAMING");
        CStreamingBuffer* stream = source->streamingBuffer;
        ASSERT_TEXT(!stream->m_lock, "!m_lock");
        ASSERT_TEXT(size <= stream->m_bufferSize, "size <= m_bufferSize");
        ASSERT_TEXT(position < stream->m_bufferSize, "position < m_bufferSize");
        stream->m_lock = stream->m_buffer.Ptr() + position;
        *ptr1 = stream->m_lock;
        *bytes1 = std::min(size, stream->m_bufferSize - position);
        // The span wraps. In a ring of 40000, locking 10000 at 35000 gives 5000 bytes at the end
        // and 5000 from the start; the caller must then have passed the second pair of pointers.
        if (size > *bytes1) {
            *ptr2 = stream->m_buffer.Ptr();
            *bytes2 = size - *bytes1;
        } else if (ptr2 && bytes2) {
            *ptr2 = nullptr;
            *bytes2 = 0;
        }
        return true;
    }

    void PlaySound(const SndPlayInfo* info, const WAVEFORMATEX*, CSndBuffer* sound) override {
        CSource* source = Source(sound);
        // Without a source the call does nothing, and IsPlaying then answers false.
        if (!EnsureSource(source)) return;
        ALuint name = source->m_alSource;
        SetVolume(sound, info->finalVolume);
        if (info->flags & SND_FLAG_PAN) SetPan(sound, info->pan);
        if (info->flags & SND_FLAG_FREQUENCY) s_al.al.alSourcef(name, AL_PITCH, info->frequencyRatio);
        // The distance falls back to the default when the sound brings none. The two scales set
        // where attenuation starts and where it stops growing.
        if (info->flags & SND_FLAG_3D) {
            // Distances from content: a negative one would be an OpenAL error.
            float distance = std::max(info->flags & SND_FLAG_DISTANCE ? info->distance : s_al.defaultDistance, 0.0f);
            s_al.al.alSourcef(name, AL_REFERENCE_DISTANCE, distance * s_al.minScale);
            s_al.al.alSourcef(name, AL_MAX_DISTANCE, distance * s_al.maxScale);
            s_al.al.alSourcef(name, AL_ROLLOFF_FACTOR, s_al.rolloff);
            s_al.al.alSourcefv(name, AL_POSITION, info->position);
        } else {
            // A 2D sound is placed relative to the listener, so its pan holds when the listener
            // moves.
            s_al.al.alSourcei(name, AL_SOURCE_RELATIVE, AL_TRUE);
        }
        // A stream must not loop in OpenAL: buffers of a looping source do not count as processed,
        // and UnlockSound would get none back. Whoever fills the ring makes a stream repeat.
        bool looping = !(info->flags & SND_FLAG_STREAMING) && (info->flags & SND_FLAGS_AL_LOOPING);
        s_al.al.alSourcei(name, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        s_al.al.alSourcePlay(name);
        // One check for all the calls above; an error in any of them marks the device lost.
        AlFailed();
    }

    bool IsPlaying(CSndBuffer* sound) override {
        CSource* source = Source(sound);
        if (source->m_alSource == AL_NO_SOURCE) return false;
        ALint state = 0;
        s_al.al.alGetSourcei(source->m_alSource, AL_SOURCE_STATE, &state);
        AlFailed();
        // A stream whose queue has run dry is stopped by OpenAL and so reads as not playing.
        return state == AL_PLAYING;
    }

    void ReleaseSound(CSndBuffer* sound) override {
        // Tested before Release, which may destroy the object. The last reference takes the sound
        // out of the count.
        if (sound->GetRefCount() == 1) {
            CCritSectScope scope(s_al.lock);
            --s_al.soundCount;
        }
        sound->Release();
    }

    void SetMaxEaxVersion(unsigned level) override { s_al.maxEaxVersion = level; }

    // Read by PlaySound, so sounds already playing keep their old distances.
    void Set3dParameters(float rolloff, float minScale, float maxScale, float distance) override {
        s_al.rolloff = rolloff;
        s_al.minScale = minScale;
        s_al.maxScale = maxScale;
        s_al.defaultDistance = distance;
    }

    // The end of the current pass: a stream queues nothing more and drains, a static sound stops looping.
    void StopLooping(CSndBuffer* sound) override {
        CSource* source = Source(sound);
        if (!EnsureSource(source)) return;
        if (source->streamingBuffer) {
            // Nothing clears this again: later writes to the stream are accepted and discarded by
            // UnlockSound.
            source->streamingBuffer->ending = true;
            return;
        }
        s_al.al.alSourcei(source->m_alSource, AL_LOOPING, AL_FALSE);
        AlFailed();
    }

    void SetFrequency(CSndBuffer* sound, unsigned hz) override {
        CSource* source = Source(sound);
        if (!EnsureSource(source)) return;
        ALint base = 0;
        if (source->streamingBuffer)
            base = (ALint)source->streamingBuffer->frequency;
        else
            s_al.al.alGetBufferi(source->staticBuffer->buffer, AL_FREQUENCY, &base);
        // OpenAL takes a pitch factor, not a rate: 22050 Hz on data of 44100 Hz gives 0.5. A base
        // of 0 is skipped to avoid the division.
        if (base > 0) s_al.al.alSourcef(source->m_alSource, AL_PITCH, (float)hz / (float)base);
        AlFailed();
    }

    void UpdateListener(const float position[3], const float facing[3]) override {
        // OpenAL expects the facing vector followed by the up vector, which here is fixed to the z
        // axis.
        const float orientation[6] = {facing[0], facing[1], facing[2], 0, 0, 1};
        s_al.al.alListenerfv(AL_POSITION, position);
        s_al.al.alListenerfv(AL_ORIENTATION, orientation);
        AlFailed();
    }

    void SetEnvironment(const SndEnvironment* environment) override {
        if (!s_al.eaxAvailable) return;
        // The values are clamped in a copy, leaving the caller's structure unchanged.
        SndEnvironment copy = *environment;
        SndEnvironmentClamp(&copy);
        uint8_t record[SND_EAX3_LISTENER_BYTES];
        SndEaxListenerRecord3(copy, record);
        EaxSetDirect(&kEaxSlot0, 0, record, sizeof(record));
    }

    void SetPan(CSndBuffer* sound, float pan) override {
        CSource* source = Source(sound);
        if (!EnsureSource(source)) return;
        // Maps a pan of -1 to 1 onto -30 to 30 degrees, in radians. A pan of 1 gives 30 degrees
        // and the position (0.5, 0, 0.866); a pan of 0 gives (0, 0, 1).
        float angle = (pan * 0.5f + 0.5f) * 1.0471976f - 0.5235988f;
        float side = sinf(angle);
        // The cosine, from 1 minus the squared sine. The point stays at distance 1 for any pan, so
        // panning does not change the distance to the listener.
        float front = 1 - side * side;
        MathSqrt(&front);
        const float position[3] = {side, 0, front};
        s_al.al.alSourcefv(source->m_alSource, AL_POSITION, position);
        AlFailed();
    }

    void SetPosition(CSndBuffer* sound, const float position[3]) override {
        CSource* source = Source(sound);
        if (!EnsureSource(source)) return;
        s_al.al.alSourcefv(source->m_alSource, AL_POSITION, position);
        AlFailed();
    }

    void SetSoundEnvironment(CSndBuffer* sound, const SndBufferEnvironment* environment) override {
        if (!s_al.eaxAvailable) return;
        SndBufferEnvironment copy = *environment;
        CSource* source = Source(sound);
        if (!EnsureSource(source)) return;
        ALint relative = 0;
        s_al.al.alGetSourcei(source->m_alSource, AL_SOURCE_RELATIVE, &relative);
        // A source placed relative to the listener, as PlaySound sets up 2D sounds, gets no room
        // effects.
        if (AlFailed() || relative) return;
        SndBufferEnvironmentClamp(&copy);
        // Eighteen fields of four bytes each. The library reads them by position, so a field may
        // be neither moved nor left out.
        uint8_t record[72];
        uint8_t* at = record;
        for (int value : {copy.direct, copy.directHF, copy.room, copy.roomHF, copy.obstruction})
            SndPutInt(&at, (uint32_t)value);
        SndPutFloat(&at, copy.obstructionLFRatio);
        SndPutInt(&at, (uint32_t)copy.occlusion);
        SndPutFloat(&at, copy.occlusionLFRatio);
        SndPutFloat(&at, 1.5f); // occlusion room ratio
        SndPutFloat(&at, 1.0f); // occlusion direct ratio
        SndPutInt(&at, (uint32_t)copy.exclusion);
        SndPutFloat(&at, copy.exclusionLFRatio);
        SndPutInt(&at, 0);      // outside volume HF
        SndPutFloat(&at, 1.0f); // doppler factor
        for (int i = 0; i < 3; ++i)
            SndPutFloat(&at, 0); // rolloff, room rolloff, air absorption
        SndPutInt(&at, 7);
        EaxSetDirect(&kEaxSource, source->m_alSource, record, sizeof(record));
    }

    void SetVolume(CSndBuffer* sound, int volume) override {
        CSource* source = Source(sound);
        if (!EnsureSource(source)) return;
        // The volume is in hundredths of a decibel: 0 gives a gain of 1, -600 is -6 dB and gives
        // about 0.5, -2000 gives 0.1.
        s_al.al.alSourcef(source->m_alSource, AL_GAIN, powf(10.0f, (float)volume / 100.0f / 20.0f));
        AlFailed();
    }

    // Copies what was written into one or two pool buffers, queues them on the source, then
    // collects the buffers that have finished playing. Queuing comes first, so the source has the
    // new data before the old buffers are removed.
    void UnlockSound(CSndBuffer* sound, void* dest1, unsigned size1, void* dest2, unsigned size2,
                     unsigned bytesWritten) override {
        CSource* source = Source(sound);
        ASSERT_TEXT(source->m_bufferType == BUFFER_TYPE_STREAMING, "m_bufferType == BUFFER_TYPE_STREAMING");
        CStreamingBuffer* stream = source->streamingBuffer;
        ASSERT_TEXT(stream->m_lock, "m_lock");
        unsigned offset = (unsigned)(stream->m_lock - stream->m_buffer.Ptr());
        ASSERT_TEXT(dest1 == stream->m_lock, "dest1 == m_lock");
        ASSERT_TEXT(!dest2 || dest2 == stream->m_buffer.Ptr(), "!dest2 || dest2 == m_buffer");
        ASSERT_TEXT(offset + size1 <= stream->m_bufferSize, "offset + size1 <= m_bufferSize");
        ASSERT_TEXT(size2 <= stream->m_bufferSize, "size2 <= m_bufferSize");
        ASSERT(bytesWritten <= size1 + size2);
        // Cleared before the early returns below, so the next LockSound works even when this data
        // is dropped.
        stream->m_lock = nullptr;
        if (!bytesWritten || stream->ending) return;
        // A second buffer is needed only when the written bytes reach past the end of the ring.
        unsigned bufferCount = bytesWritten > size1 ? 2 : 1;
        CQueueBuffer* buffers[2] = {};
        if (!TakeQueueBuffers(stream, buffers, bufferCount)) return;
        // If the second span is used at all, it must be filled completely.
        ASSERT(bufferCount == 1 || bytesWritten - size1 == size2);
        const void* spans[2] = {dest1, dest2};
        // With spans of 5000 and 5000, writing 3000 gives lengths of 3000 and 0 in one buffer, and
        // writing 10000 gives 5000 and 5000 in two.
        unsigned lengths[2] = {std::min(size1, bytesWritten), bytesWritten - std::min(size1, bytesWritten)};
        ALuint names[2] = {};
        for (unsigned i = 0; i < bufferCount; ++i) {
            ASSERT_TEXT(buffers[i] && buffers[i]->m_buffer != AL_NONE && buffers[i]->m_owner == stream,
                        "buffers[i] && buffers[i]->m_buffer != AL_NONE && buffers[i]->m_owner == this");
            // The data is copied here, so the ring may be overwritten as soon as this call
            // returns.
            s_al.al.alBufferData(buffers[i]->m_buffer, stream->format, spans[i], (ALsizei)lengths[i],
                                 (ALsizei)stream->frequency);
            names[i] = buffers[i]->m_buffer;
            CCritSectScope scope(s_al.lock);
            buffers[i]->bytes = lengths[i];
            s_al.queueBytes += lengths[i];
        }
        if (AlFailed() || !EnsureSource(source)) return;
        // Both parts go in with one call, in ring order, so the wrap is not audible as a gap.
        s_al.al.alSourceQueueBuffers(source->m_alSource, (ALsizei)bufferCount, names);
        ALint processedCount = 0;
        s_al.al.alGetSourcei(source->m_alSource, AL_BUFFERS_PROCESSED, &processedCount);
        if (AlFailed() || processedCount <= 0) return;
        TArray<ALuint> processed;
        processed.SetCountExact((unsigned)processedCount);
        // OpenAL unqueues from the oldest buffer on, and its byte offset drops by the size of what
        // is removed.
        s_al.al.alSourceUnqueueBuffers(source->m_alSource, processedCount, processed.Ptr());
        for (ALuint name : std::span(processed.Ptr(), processed.Count())) {
            ALint bytes = 0;
            // Read before the buffers go back to the pool, where another stream could refill them.
            // The sum makes up for the drop in OpenAL's offset.
            s_al.al.alGetBufferi(name, AL_SIZE, &bytes);
            stream->processed += (unsigned)bytes;
        }
        AlFailed();
        // Held over the whole loop, as both FindQueueBuffer and FreeQueueBuffer rely on the
        // caller's lock.
        CCritSectScope scope(s_al.lock);
        for (ALuint name : std::span(processed.Ptr(), processed.Count())) {
            CQueueBuffer* buffer = FindQueueBuffer(name);
            ASSERT_TEXT(buffer && buffer->m_buffer == name && buffer->m_owner == stream,
                        "buffer && buffer->m_buffer == processed[i] && buffer->m_owner == this");
            FreeQueueBuffer(buffer);
        }
    }

private:
    // Free pool records first, in list order; new AL buffers for the rest. The pool only grows.
    static bool TakeQueueBuffers(CStreamingBuffer* stream, CQueueBuffer** buffers, unsigned count) {
        // Ownership is set under the lock, so two threads cannot take the same record. The lock is
        // not held while new AL buffers are generated.
        unsigned taken = 0;
        {
            CCritSectScope scope(s_al.lock);
            for (CQueueBuffer* buffer : std::span(s_al.pool.Ptr(), s_al.pool.Count())) {
                if (taken == count) break;
                if (buffer->m_owner) continue;
                buffer->m_owner = stream;
                ++s_al.queueBuffers;
                buffers[taken++] = buffer;
            }
        }
        if (taken == count) return true;
        // Room for two names, so count must not exceed 2.
        ALuint names[2] = {};
        s_al.al.alGenBuffers((ALsizei)(count - taken), names);
        if (AlFailed()) {
            CCritSectScope scope(s_al.lock);
            // The records already taken go back, so the caller gets either all its buffers or
            // none.
            for (unsigned i = 0; i < taken; ++i)
                FreeQueueBuffer(buffers[i]);
            return false;
        }
        CCritSectScope scope(s_al.lock);
        // The new names are counted by i and the result slots by taken: with one record found in
        // the pool and two wanted, names[0] fills buffers[1].
        for (unsigned i = 0; taken < count; ++i) {
            CQueueBuffer* buffer = new CQueueBuffer{names[i], 0, stream};
            s_al.pool.Add(buffer);
            ++s_al.queueBuffers;
            buffers[taken++] = buffer;
        }
        return true;
    }

    // The caller holds s_al.lock. Null when no record has this name.
    static CQueueBuffer* FindQueueBuffer(ALuint name) {
        for (CQueueBuffer* buffer : std::span(s_al.pool.Ptr(), s_al.pool.Count()))
            if (buffer->m_buffer == name) return buffer;
        return nullptr;
    }
};

COpenALDevice s_openALDevice;

} // namespace

// Writes the fields one after another in the order the library expects. The caller's record must
// hold SND_EAX3_LISTENER_BYTES. Values are written as given, so clamping is up to the caller, as
// in SetEnvironment.
void SndEaxListenerRecord3(const SndEnvironment& environment, uint8_t* record) {
    const SndEnvironment& e = environment;
    uint8_t* at = record;
    SndPutInt(&at, 0);      // environment
    SndPutFloat(&at, 7.5f); // environment size
    SndPutFloat(&at, e.environmentDiffusion);
    for (int value : {e.roomEffect, e.roomEffectHF, e.roomEffectLF})
        SndPutInt(&at, (uint32_t)value);
    for (float value : {e.decayTime, e.decayHFRatio, e.decayLFRatio})
        SndPutFloat(&at, value);
    SndPutInt(&at, (uint32_t)e.reflections);
    SndPutFloat(&at, e.reflectionsDelay);
    for (float value : e.reflectionsPan)
        SndPutFloat(&at, value);
    SndPutInt(&at, (uint32_t)e.reverb);
    SndPutFloat(&at, e.reverbDelay);
    for (float value : e.reverbPan)
        SndPutFloat(&at, value);
    for (float value : {e.echoTime, e.echoDepth, e.modulationTime, e.modulationDepth, e.airAbsorptionHF})
        SndPutFloat(&at, value);
    SndPutFloat(&at, 5000.0f); // HF reference
    SndPutFloat(&at, 250.0f);  // LF reference
    SndPutFloat(&at, e.roomRolloffFactor);
    SndPutInt(&at, 0x20);
}

// The one shared device; it plays nothing until Init has succeeded.
ISndDevice* SndGetOpenALDevice() {
    return &s_openALDevice;
}

#ifdef VANDREL_TEST_HOOKS
void SndOpenALSetLibraryForTest(const char* name) {
    // The table is cleared with the library, whose addresses are no longer usable; the next Init
    // loads the named one. A null name brings back the default.
    OsLibraryFree(s_al.library);
    s_al.library = nullptr;
    s_al.al = {};
    s_al.libraryName = name;
}

unsigned SndOpenALSourceForTest(CSndBuffer* sound) {
    // Gives AL_NO_SOURCE while the sound has no AL source.
    return Source(sound)->m_alSource;
}

void SndOpenALPoolForTest(unsigned* total, unsigned* inUse) {
    // The total counts free and owned records alike, the second figure just the owned ones.
    CCritSectScope scope(s_al.lock);
    *total = s_al.pool.Count();
    *inUse = (unsigned)s_al.queueBuffers;
}

void SndOpenALSetProcForTest(const char* name, void* proc) {
    // The name is kept as a pointer, not copied, so it must outlive its use. Null ends the
    // replacement.
    s_al.procName = name;
    s_al.proc = proc;
}
#endif
