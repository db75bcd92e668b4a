/*
 * Keeps a playback position moving for channels that have no audible voice, and keeps their effect
 * chain attached to the group while they do. The output builds an array of voices and registers
 * them with one pool used for both 2-D and 3-D. Each voice embeds a head unit, usable only while
 * headUnit is set. Init creates that unit, BindToSound and SetChannelGroup queue its link to the
 * group's head, and StopFromChannel and Close take it away again. Update is pure arithmetic on
 * position, loopCount and backwards, and clears the playing flag at the end.
 */
#include <new>

#include "SmeChannel.h"
#include "SmeChannelGroup.h"
#include "SmeEmulatedOutput.h"
#include "SmeMemory.h"
#include "SmeSound.h"
#include "SmeStream.h"
#include "SmeString.h"
#include "SmeSystem.h"

namespace {

// A group without a head unit counts as no group, so callers compare and test one pointer.
SmeDspUnit* GroupHead(const SmeChannelGroup* group) {
    return group ? group->dspHead : nullptr;
}

} // namespace

SmeEmulatedVoice::~SmeEmulatedVoice() {
    ReleaseHead();
}

// Clearing headUnit makes a repeat call do nothing, so Init, Close and the destructor can each
// call this without knowing what ran before.
void SmeEmulatedVoice::ReleaseHead() {
    if (headUnit) head.Release(false);
    headUnit = nullptr;
}

SmeResult SmeEmulatedVoice::Init(int voiceIndex, SmeSystem* voiceSystem, SmeOutput* voiceOutput, void* extra) {
    ReleaseHead();
    SmeResult result = SmeVoice::Init(voiceIndex, voiceSystem, voiceOutput, extra);
    backwards = false;
    // Without a system or with software mixing off, the voice still works but stays headless; the
    // other methods test headUnit and skip the unit.
    if (result != SME_OK || !system || (system->initFlags & SME_INIT_NO_SOFTWARE)) return result;
    SmeDspPluginRecord record = {};
    SmeStrCopy(record.name, "EmulatedChannel DSPHead Unit");
    record.version = SME_DSP_VERSION;
    record.format = SME_SOUND_FORMAT_PCMFLOAT;
    record.kind = SME_DSP_KIND_PLAIN;
    // The unit lives inside the voice, so its address goes in here. headUnit is set only after
    // creation succeeds, which keeps a half-made unit from being linked or released.
    SmeDspUnit* unit = &head;
    result = system->CreateDsp(&record, &unit);
    if (result != SME_OK) return result;
    // A plain unit that heads the channel's own chain, as the sound card heads the network.
    head.record.kind = SME_DSP_KIND_SOUNDCARD;
    headUnit = &head;
    return SME_OK;
}

SmeResult SmeEmulatedVoice::SetChannelGroup(SmeChannelGroup* old, SmeChannelGroup* group) {
    SmeDspUnit* from = GroupHead(old);
    SmeDspUnit* to = GroupHead(group);
    if (!headUnit || from == to) return SME_OK;
    // The old link is queued for removal before the new one is added. If that fails the new group
    // is left alone, so the head does not feed both.
    if (from) {
        SmeResult result = from->QueueDisconnect(&head);
        if (result != SME_OK) return result;
    }
    return to ? to->QueueConnect(&head, false, nullptr, nullptr) : SME_OK;
}

SmeResult SmeEmulatedVoice::Close() {
    SmeResult result = SmeVoice::Close();
    ReleaseHead();
    return result;
}

SmeResult SmeEmulatedVoice::BindToSound() {
    SmeResult result = SmeVoice::BindToSound();
    backwards = false;
    if (result != SME_OK || !headUnit) return result;
    // Its outputs go too, so that a second bind does not link it to its group twice.
    result = head.QueueDisconnectAll(true, true);
    SmeDspUnit* group = owner ? GroupHead(owner->group) : nullptr;
    if (result == SME_OK && group) result = group->QueueConnect(&head, false, nullptr, nullptr);
    return result;
}

SmeResult SmeEmulatedVoice::Start() {
    // From here on its playing flag says whether it plays; the pool still holds it for its channel.
    flags &= ~SME_VOICE_TAKEN;
    return SME_OK;
}

SmeResult SmeEmulatedVoice::Update(uint32_t elapsedMs) {
    SmeResult result = SmeVoice::Update(elapsedMs);
    if (result != SME_OK) return result;
    if ((flags & SME_VOICE_PAUSED) || !(flags & SME_VOICE_PLAYING) || !owner || !system) return SME_OK;
    // A channel held until the system has tried to give it a real voice, or one whose start is still ahead.
    if ((owner->flags & SME_CHANNEL_EMULATED) || (mode & SME_MODE_3D_OPTION_2)) return SME_OK;
    // The mixer's sample clock decides when a delayed start is reached; until then the position
    // stands still.
    if (system->mixedSamples.load() < owner->startClock) return SME_OK;

    // Milliseconds times samples per second, divided by 1000: 20 ms at 44100 moves 882 samples.
    // The 64-bit type keeps the product and negative steps from wrapping.
    const int64_t speed = (int64_t)(owner->frequency * owner->dopplerFactor);
    int64_t step = (int64_t)elapsedMs * speed / 1000;
    if (backwards) step = -step;
    int64_t at = (int64_t)position + step;
    if (at < 1) at = 0;
    if (at > (int64_t)UINT32_MAX) at = UINT32_MAX;
    position = (uint32_t)at;
    if (!sound) return SME_OK;

    // A ping-pong loop whose count ran out on its way back still ends at the loop start.
    const bool pingPong = (mode & SME_MODE_LOOP_BIDI) != 0;
    const bool looping = (mode & SME_MODE_LOOP_NORMAL) || (pingPong && (loopCount != 0 || backwards));
    bool ended = false;
    int64_t end = 0;
    if (looping) {
        const int64_t start = loopStart;
        const int64_t stop = start + loopLength;
        // Each pass handles one crossing of a loop edge. With start 1000, length 500 and position
        // 2600, a normal loop goes to 2100, 1600 and 1100, using up three counts. With a count of
        // 1 it stops after 2100 and ends at 1500. A negative count is not decremented, so it loops
        // without end.
        for (;;) {
            const bool back = step < 0;
            if (back ? at >= start : at < stop) break;
            // A loop without length holds no position: it ends where it starts.
            if (loopCount == 0 || loopLength == 0) {
                ended = true;
                end = back ? start : stop;
                break;
            }
            if (pingPong) {
                // Turning round takes the step back and reverses it: from 1450 a step of 100 gives
                // 1550, past a stop of 1500, so the position returns to 1450 and moves down on the
                // next update.
                at -= step;
                step = -step;
                backwards = !backwards;
            } else {
                at += back ? (int64_t)loopLength : -(int64_t)loopLength;
            }
            if (loopCount > 0) --loopCount;
        }
    } else if (step < 0) {
        // Played backwards without a loop, it ends at the start.
        ended = at == 0;
    } else {
        ended = at >= sound->length;
        end = sound->length;
    }
    if (ended) {
        at = end;
        flags &= ~SME_VOICE_PLAYING;
    }
    position = (uint32_t)at;
    return SME_OK;
}

SmeResult SmeEmulatedVoice::StopFromChannel(int unused, bool stop, bool flush) {
    if (sound && sound->IsStream()) static_cast<SmeStream*>(sound)->streamFlags |= SME_STREAM_FINISHED;
    // The unit is made inactive and unlinked before the base class lets go of the voice, so the
    // group stops pulling from it.
    if (headUnit) {
        head.RemoveFlags(DSP_UNIT_ACTIVE);
        head.QueueDisconnectAll(true, true);
        head.SetFinished(true, true);
    }
    return SmeVoice::StopFromChannel(unused, stop, flush);
}

SmeResult SmeEmulatedVoice::IsVirtual(bool* isVirtual) {
    if (!isVirtual) return SME_ERR_INVALID_PARAM;
    *isVirtual = true;
    return SME_OK;
}

SmeResult SmeEmulatedVoice::GetDspHead(SmeDspUnit** out) {
    if (!out) return SME_ERR_INVALID_PARAM;
    *out = headUnit;
    return SME_OK;
}

SmeResult SmeEmulatedOutput::Create(SmeSystem* owner, SmeEmulatedOutput** output) {
    if (!output) return SME_ERR_INVALID_PARAM;
    void* memory = SME_MEM_CALLOC(sizeof(SmeEmulatedOutput));
    if (!memory) return SME_ERR_MEMORY;
    SmeEmulatedOutput* made = new (memory) SmeEmulatedOutput;
    made->state.output = made;
    made->state.readFromMixer = SmeOutputReadFromMixer;
    made->system = owner;
    *output = made;
    return SME_OK;
}

SmeEmulatedOutput::~SmeEmulatedOutput() {
    // The pool holds pointers to the voices, so it is released before they are destroyed. Both
    // pool members name the same object, hence one release.
    if (pool2d) pool2d->Release();
    pool2d = pool3d = nullptr;
    for (int i = 0; i < voiceCount; ++i)
        voices[i].~SmeEmulatedVoice();
    SME_MEM_FREE(voices);
    voices = nullptr;
    voiceCount = 0;
}

SmeResult SmeEmulatedOutput::CreateChannels(int count) {
    if (!system) return SME_ERR_UNINITIALIZED;
    if (count <= 0) return SME_OK;
    SmeVoicePool* pool = nullptr;
    SmeResult result = SmeVoicePool::Create(&pool);
    if (result != SME_OK) return result;
    // Stored before anything else can fail, so that after an error the destructor still finds the
    // pool.
    pool2d = pool3d = pool;
    if (pool->Init(system, this, count) != SME_OK) return SME_ERR_MEMORY;
    voices = (SmeEmulatedVoice*)SME_MEM_CALLOC(sizeof(SmeEmulatedVoice) * (size_t)count);
    if (!voices) return SME_ERR_MEMORY;
    // voiceCount grows with each constructed voice, so the destructor runs only on voices that
    // exist.
    for (; voiceCount < count; ++voiceCount)
        new (&voices[voiceCount]) SmeEmulatedVoice;
    for (int i = 0; i < count; ++i) {
        result = pool->SetVoice(i, &voices[i], nullptr);
        if (result != SME_OK) return result;
    }
    return SME_OK;
}
