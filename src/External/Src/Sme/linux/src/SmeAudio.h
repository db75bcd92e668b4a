// The engine's audio-device service over ALSA: endpoints from the device hints, the mix format from the
// hardware parameters, and streams whose feeder thread moves a ring into a PCM and counts the frames it played.
#pragma once
#include <cstdint>

#include "SmeResult.h"

enum : int { SME_AUDIO_RENDER = 1, SME_AUDIO_CAPTURE = 2 };

// Answers of an open or a probe, as the multimedia error numbers they stand for.
enum : int { SME_AUDIO_OK = 0, SME_AUDIO_NO_DEVICE = 2, SME_AUDIO_BUSY = 4, SME_AUDIO_BAD_FORMAT = 32 };

struct SmeAudioEndpoint {
    char name[128];  // friendly: "description (detail)"
    char device[96]; // the PCM's name
    int flows;       // SME_AUDIO_RENDER | SME_AUDIO_CAPTURE
};

struct SmeAudioFormat {
    int rate;
    int channels;
    int bits;
    bool isFloat;
};

// The endpoint a flow uses when none is named; false when its PCM does not open.
bool SmeAudioDefaultEndpoint(int flow, SmeAudioEndpoint* endpoint);
// Every endpoint whose PCM opens, at most `max`; the count.
int SmeAudioListEndpoints(SmeAudioEndpoint* endpoints, int max);
// The rate and channels the device runs at by itself (32-bit float samples).
int SmeAudioMixFormat(const char* device, int flow, SmeAudioFormat* format);
// Opens and closes the device with the format.
int SmeAudioProbe(const char* device, int flow, const SmeAudioFormat& format);

struct SmeAudioStream;
int SmeAudioOpen(const char* device, int flow, const SmeAudioFormat& format, SmeAudioStream** stream);
// Stops the stream first.
void SmeAudioClose(SmeAudioStream* stream);
// A render device plays `ring` (frames of the stream's format) over and over, from its start.
void SmeAudioLoop(SmeAudioStream* stream, void* ring, uint32_t frames);
// A capture device fills `ring`, `buffers` buffers of `bufferFrames` frames, in ring order, as wave-in fills the
// buffers queued to it: the first `queued` are queued now, SmeAudioQueueBuffer queues the next, and what the
// device hears while none is queued is lost. `done` runs on the device's thread as each buffer fills.
void SmeAudioCaptureBuffers(SmeAudioStream* stream, void* ring, uint32_t bufferFrames, uint32_t buffers,
                            uint32_t queued, void (*done)(void*), void* doneData);
void SmeAudioQueueBuffer(SmeAudioStream* stream);
// The stream gets a ring of its own. On render the caller fills it through GetBuffer and ReleaseBuffer and the
// device drains it; when it runs empty the device plays silence and what is written next follows the silence. On
// capture the device fills it, losing what finds no room, and the caller takes packets. 42 without memory.
SmeResult SmeAudioQueue(SmeAudioStream* stream, uint32_t frames);
// Render: frames written and not yet played. Capture: frames captured and not yet taken.
uint32_t SmeAudioPadding(SmeAudioStream* stream);
// Room for `frames` frames to write next; null when they do not fit beside the padding.
void* SmeAudioGetBuffer(SmeAudioStream* stream, uint32_t frames);
void SmeAudioReleaseBuffer(SmeAudioStream* stream, uint32_t frames);
// The oldest captured frames not yet taken, as far as the ring's end (`frames` of them); null when there are none.
// They stay in place until released.
const void* SmeAudioCapturePacket(SmeAudioStream* stream, uint32_t* frames);
void SmeAudioCaptureRelease(SmeAudioStream* stream, uint32_t frames);
// Starts the feeder thread (none for a test device). 60 when it cannot start.
SmeResult SmeAudioStart(SmeAudioStream* stream);
// Stops the feeder; with `reset` the played count returns to 0, as wave out's reset does.
void SmeAudioStop(SmeAudioStream* stream, bool reset);
// Frames the device has played or captured (kept in a buffer, on a capture by buffers) since the start (or the
// last reset); never wraps.
uint64_t SmeAudioPlayed(SmeAudioStream* stream);
