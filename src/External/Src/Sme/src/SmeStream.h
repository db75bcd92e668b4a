// A stream decodes while it plays: a small looping sample, the ring, is filled block by block from the codec, and
// the stream voice plays the ring on its own sub-voices (pool voices, one per channel of the ring when the output
// plays mono data) while the stream thread keeps it filled (`SmeStreamVoice::UpdateStream`). A stream's codec
// sub-sounds are streams that share its ring and codec; a sentence plays them one after another.
//
// Locks, taken in this order when several are needed: the system's stream-update lock (around a refill, and any
// seek or stop from another thread), stream-voice lock (inside a refill, and while a channel detaches the voice)
// and stream-list lock (the lists of streams and stream voices). The decoding runs without the stream-voice lock,
// so that the application's thread can read positions meanwhile.
#pragma once
#include <atomic>
#include <cstdint>

#include "SmeList.h"
#include "SmeSound.h"
#include "SmeVoice.h"

class SmeCodec;
class SmeStreamVoice;

// Stream flags.
enum : uint32_t {
    SME_STREAM_REFILLING = 0x4, // the stream thread has started refilling it
    SME_STREAM_FINISHED = 0x8,  // the codec delivered the last sample and no loop remains, or the voice ended
    SME_STREAM_MOVED = 0x10,    // the ring no longer holds what a flush left: a play refills it
};

constexpr uint32_t SME_STREAM_MIN_BLOCK = 256;
constexpr uint32_t SME_STREAM_NO_SEEK = 0xFFFFFFFF;
constexpr uint32_t SME_TIMEUNIT_STREAM_ENTRY = 0x10100000; // the stream voice's sentence entry

class SmeStream : public SmeSound {
public:
    bool IsStream() const override { return true; }
    // 54 while the stream is still opening.
    SmeResult SetLoopCount(int count) override;
    SmeResult SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) override;
    SmeResult SetMode(uint32_t newMode) override;

    // Block and ring lengths in samples for a codec block of `codecBlock` samples and a decode buffer of
    // `decodeBuffer` samples: the block raised to a multiple reaching 256, the ring a whole number of blocks and
    // at least two.
    static void RingLengths(uint32_t codecBlock, uint32_t decodeBuffer, uint32_t* block, uint32_t* ring);
    // The ring sample, the stream voice and the read-ahead of the file, then the first fill. Sub-sounds share
    // the parent's ring and codec.
    SmeResult Prepare(uint32_t decodeBuffer);
    // Decodes `length` samples into the ring from `offset`, through loops and sentences; what is not decoded
    // becomes silence. A fill made for a seek stops at the end instead of looping (22).
    SmeResult Fill(uint32_t offset, uint32_t length, uint32_t* filled, bool fromSeek);
    // The whole ring from its start.
    SmeResult Flush();
    // Silence over `samples` of the ring from `offset`.
    void Silence(uint32_t offset, uint32_t samples);
    // Moves decoding to a position; a stream whose file cannot seek answers 20 unless it is fresh.
    SmeResult SetPosition(uint32_t position, uint32_t unit);
    SmeResult GetPosition(uint32_t* position, uint32_t unit);
    // Makes a sub-sound current: the stream takes its format, length and loop.
    SmeResult SelectSubsound(int index, bool flush);

    std::atomic<uint32_t> streamFlags{0};
    SmeStreamVoice* voice = nullptr; // the playing record; shared with the codec's sub-sounds
    SmeSample* ring = nullptr;       // shared with the codec's sub-sounds
    uint32_t blockLength = 0;        // samples
    uint32_t ringLength = 0;
    int currentSubsound = 0;
    uint32_t decodePosition = 0; // samples within the current sub-sound
    uint32_t flushPosition = 0;  // where the ring started at the last flush
    int loopsLeft = -1;
    // A sentence's decoding: the entry and the position over the whole sentence.
    int sentenceEntry = 0;
    uint32_t sentencePosition = 0;

protected:
    void ReleaseData() override;

private:
    SmeResult FillPlain(uint32_t* offset, uint32_t length, uint32_t* filled, bool fromSeek);
    SmeResult FillSentence(uint32_t* offset, uint32_t length, uint32_t* filled, bool fromSeek);
    SmeResult Decode(uint32_t offset, uint32_t samples, uint32_t* decoded);
    bool NextEntry();
    bool OwnsPlayback() const { return !codecSubsound; }
};

// The voice a stream plays on: it forwards the channel's controls to its sub-voices and moves the play position
// through the stream as the ring plays.
class SmeStreamVoice : public SmeVoice {
public:
    SmeStreamVoice() { SmeListInit(&link, this); }

    // The pool voices that play the ring; the system hands them over before it binds the channel.
    void SetSubVoices(SmeVoice* const* voices, int count);

    SmeResult PreUpdate() override;
    bool IsStreamVoice() override { return true; }
    SmeResult SetChannelGroup(SmeChannelGroup* old, SmeChannelGroup* group) override;
    SmeResult BindToSound() override;
    SmeResult Start() override;
    SmeResult Update(uint32_t elapsedMs) override;
    // The refill: the stream thread runs it every 10 ms. 54 for a stream that is not ready.
    SmeResult UpdateStream() override;
    SmeResult Stop(bool stop, bool flush) override;
    SmeResult SetPaused(bool paused) override;
    SmeResult SetVolume(float volume) override;
    SmeResult SetFrequency(float hz) override;
    SmeResult SetPan(float pan, float frontBack) override;
    SmeResult SetDelay() override;
    SmeResult SetSpeakerMix(float fl, float fr, float c, float lfe, float bl, float br, float sl, float sr) override;
    SmeResult SetSpeakerLevels(int speaker, const float* levels, int count) override;
    SmeResult SetPosition(uint32_t newPosition, uint32_t unit) override;
    SmeResult GetPosition(uint32_t* out, uint32_t unit) override;
    SmeResult SetLoopPoints(uint32_t start, uint32_t length) override;
    SmeResult SetLoopCount(int count) override;
    SmeResult Set3dAttributes() override;
    SmeResult Set3dMinMaxDistance() override;
    SmeResult Set3dOcclusion(float direct, float reverb) override;
    SmeResult SetReverbProperties(const SmeReverbChannelProperties* properties) override;
    SmeResult GetReverbProperties(SmeReverbChannelProperties* properties) override;
    SmeResult IsPlaying(bool* playing) override;
    SmeResult IsVirtual(bool* isVirtual) override;
    SmeResult ReadSpectrum(float* spectrum, int count, int channel, int window) override;
    SmeResult ReadWaveform(float* wave, int count, int channel) override;
    SmeResult GetDspHead(SmeDspUnit** head) override;
    SmeResult SetMode(uint32_t newMode) override;

    SmeStream* stream = nullptr;
    uint32_t samplesPlayed = 0;
    uint32_t samplesDecoded = 0;
    uint32_t writeOffset = 0;
    uint32_t lastSubPosition = 0;
    uint32_t staleCount = 0; // ring samples from before a seek, not counted as played
    // A seek left to the stream thread, in samples, and its sentence entry; SME_STREAM_NO_SEEK when none.
    uint32_t pendingSeek = SME_STREAM_NO_SEEK;
    int pendingEntry = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> ended{false};
    SmeListNode link; // in the system's stream-voice list

private:
    template <class Call> SmeResult EachSubVoice(Call call);
    SmeResult FirstSubVoice(SmeVoice** voice) const;
    void Unlink();
    // A stream opened non-blocking, called on the thread that initialised the system: that thread must not wait
    // for a refill, which may be blocked in a slow read, so it takes no stream-update lock and leaves its seeks
    // to the stream thread.
    bool DefersToStreamThread() const;
};
