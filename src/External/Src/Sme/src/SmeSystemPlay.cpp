// Starting sounds and DSP units on channels: the channel that plays, the voices it gets from the output (or one
// virtual voice when too few are free), and the update's promotion of virtual channels back onto real voices.
#include <new>

#include "SmeChannel.h"
#include "SmeChannelGroup.h"
#include "SmeGlobals.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmeSoftwareOutput.h"
#include "SmeSound.h"
#include "SmeSoundGroup.h"
#include "SmeStream.h"
#include "SmeString.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace {

// On this output type, GiveVoices starts compressed sounds on a virtual voice even when they are
// not software sounds.
constexpr int OUTPUT_OPENAL = 8;
// PlaySound refuses sounds of this type as unsupported.
constexpr int SOUND_TYPE_NO_AUDIO = 15;

// The voices a sound needs: one per sub-sample of a wide sample or of a stream's ring.
int VoicesFor(SmeSound* sound) {
    // No sound means a DSP unit is being played, which takes one voice. A stream without a ring,
    // or a sample that reports no sub-samples, also counts as one.
    if (!sound) return 1;
    SmeSample* sample = sound->IsStream() ? static_cast<SmeStream*>(sound)->ring : static_cast<SmeSample*>(sound);
    const int count = sample ? sample->subSampleCount : 0;
    return count > 0 ? count : 1;
}

// Voice classes that channels compete for; one hardware class when the output has a single pool.
enum { VOICE_CLASS_HARDWARE_3D, VOICE_CLASS_HARDWARE_2D, VOICE_CLASS_SOFTWARE, VOICE_CLASSES };

// The software flag is tested first. When the output uses one pool for 2D and 3D, hardware sounds
// of both kinds share the 3D class, since they compete for the same voices.
int VoiceClass(const SmeOutput* output, uint32_t soundMode) {
    if (soundMode & SME_MODE_SOFTWARE) return VOICE_CLASS_SOFTWARE;
    if ((output && output->pool2d == output->pool3d) || (soundMode & SME_MODE_3D)) return VOICE_CLASS_HARDWARE_3D;
    return VOICE_CLASS_HARDWARE_2D;
}

// A channel without voices, or one whose voice fails the query, counts as not virtual.
bool OnVirtualVoice(SmeChannel* channel) {
    bool isVirtual = false;
    return channel->voiceCount && channel->voices[0] && channel->voices[0]->IsVirtual(&isVirtual) == SME_OK &&
           isVirtual;
}

// The voices that play the channel: a stream's are its stream voice's.
int RealVoices(SmeChannel* channel, SmeVoice** out) {
    // The caller must make sure that voices[0] is set and that out has room for
    // SME_VOICE_MAX_SUBVOICES entries.
    SmeVoice* first = channel->voices[0];
    const bool stream = first->IsStreamVoice();
    const int count = stream ? first->subVoiceCount : channel->voiceCount;
    for (int i = 0; i < count; ++i)
        out[i] = stream ? first->subVoices[i] : channel->voices[i];
    return count;
}

// As many free voices as the source has, up to `wanted`.
int TakeFreeVoices(SmeOutput* source, uint32_t soundMode, SmeVoice** got, int wanted) {
    // Asks for fewer voices each time until a request is met in full. With 4 wanted and 2 free,
    // the requests for 4 and 3 fail and 2 are returned. A null source gives 0.
    for (int n = wanted; source && n > 0; --n) {
        int count = 0;
        if (source->GetFreeVoices(soundMode, got, n, &count) == SME_OK && count >= n) return n;
    }
    return 0;
}

// Back to their pool, as the pool frees them.
void ReturnVoices(SmeVoice** voices, int count) {
    // PromoteVirtualChannels uses this for voices it has claimed but not handed to a channel.
    for (int i = 0; i < count; ++i)
        voices[i]->flags = (voices[i]->flags & ~(SME_VOICE_TAKEN | SME_VOICE_HELD)) | SME_VOICE_STOPPED;
}

} // namespace

// Sounds not marked as software also go to the software output when the hardware has no voices.
// The result can be null if software mixing is off, so callers must allow for that.
SmeOutput* SmeSystem::VoiceSource(uint32_t soundMode) const {
    const bool hardwareVoices = output && output->pool2d && output->pool2d->count > 0;
    if ((soundMode & SME_MODE_SOFTWARE) || !hardwareVoices) return softwareOutput;
    return output;
}

// Chooses the channel for a new play and moves it to the playing list. handle is read only for
// SME_CHANNEL_REUSE. The index changed below is this function's own copy, so the caller still sees
// the value it passed.
SmeResult SmeSystem::FindChannel(int index, SmeSound* sound, uint32_t* handle, SmeChannel** out) {
    *out = nullptr;
    // Done before a channel is chosen, so the earlier play of a unique sound ends even if the
    // search below fails.
    if (sound && (sound->mode & SME_MODE_UNIQUE)) StopSound(sound);
    SmeChannel* channel = nullptr;
    if (index == SME_CHANNEL_REUSE) {
        SmeChannel* live = nullptr;
        // A stale handle, or one from another system, is not an error: the request falls through
        // to the search for a free channel.
        if (SmeChannel::FromHandle(*handle, &live) == SME_OK && live->system == this) {
            // A live handle keeps its channel, and its handle: only the voices stop.
            live->StopEx(false, false, false, true, false, false, false, false);
            *out = live;
            return SME_OK;
        }
        index = SME_CHANNEL_FREE;
    }
    if (index == SME_CHANNEL_FREE) {
        // Free channels are used first. Once they run out, a channel in use is stopped and taken
        // over, so the search fails only when both lists are empty.
        if (!SmeListIsEmpty(&freeChannels)) {
            channel = (SmeChannel*)freeChannels.next->data;
        } else if (!SmeListIsEmpty(&inUseChannels)) {
            // The end of the in-use list gives way first.
            channel = (SmeChannel*)inUseChannels.prev->data;
            channel->Stop();
        } else {
            return SME_ERR_NO_CHANNEL;
        }
    } else if (index >= 0 && index < channelCount) {
        // An explicit index takes that channel even if it is playing.
        channel = &channels[index];
        if (channel->voiceCount > 0) channel->Stop();
    } else {
        return SME_ERR_INVALID_PARAM;
    }
    // Whichever list held the channel, it ends up on playingChannels, which StopDsp walks.
    SmeListRemove(&channel->link);
    SmeListAddTail(&playingChannels, &channel->link);
    *out = channel;
    return SME_OK;
}

// Gives the channel either all the real voices the sound needs or a single virtual voice, never a
// partial set. Fails if a virtual voice is needed and there is no emulated output.
SmeResult SmeSystem::GiveVoices(SmeChannel* channel, SmeSound* sound, uint32_t soundMode) {
    const int wanted = VoicesFor(sound);
    SmeVoice* got[SME_VOICE_MAX_SUBVOICES] = {};
    int count = 0;
    SmeResult result = SME_ERR_NO_CHANNEL;
    SmeOutput* source = VoiceSource(soundMode);
    // Such sounds do not ask the source for voices here and start on a virtual voice.
    // PromoteVirtualChannels may move them to real ones later.
    const bool keptCompressed =
        (soundMode & SME_MODE_COMPRESSED) && ((soundMode & SME_MODE_SOFTWARE) || outputType == OUTPUT_OPENAL);
    if (source && !keptCompressed) result = source->GetFreeVoices(soundMode, got, wanted, &count);
    bool isVirtual = false;
    // A sound that needs 4 voices and gets 3 is treated like one that gets none: it plays on one
    // virtual voice.
    if (result != SME_OK || count < wanted) {
        if (!emulatedOutput) return SME_ERR_NO_CHANNEL;
        count = 0;
        result = emulatedOutput->GetFreeVoices(soundMode, got, 1, &count);
        if (result != SME_OK) return result;
        isVirtual = true;
    }
    // The flag records which kind of voice was given. It must be cleared for real voices, as the
    // channel may have been emulated in an earlier play.
    if (isVirtual)
        channel->flags |= SME_CHANNEL_EMULATED;
    else
        channel->flags &= ~SME_CHANNEL_EMULATED;
    if (sound && sound->IsStream()) {
        // A stream plays on its stream voice, which carries the voices.
        SmeStreamVoice* voice = static_cast<SmeStream*>(sound)->voice;
        if (!voice) return SME_ERR_INTERNAL;
        // The channel then holds one voice however many lie beneath it: a stream with 2 sub-voices
        // has a voiceCount of 1. RealVoices unpacks them again.
        voice->SetSubVoices(got, count);
        got[0] = voice;
        count = 1;
    }
    // Slots past count are cleared so that no voice from an earlier play stays attached.
    for (int i = 0; i < SME_VOICE_MAX_SUBVOICES; ++i)
        channel->voices[i] = i < count ? got[i] : nullptr;
    channel->voiceCount = count;
    return SME_OK;
}

// Checks the sound and its group's limit, finds a channel, gives it voices and starts it. *handle
// is input as well as output: SME_CHANNEL_REUSE reads it to find the channel to keep.
SmeResult SmeSystem::PlaySound(int index, SmeSound* sound, bool paused, uint32_t* handle) {
    if (!handle) return SME_ERR_INVALID_PARAM;
    if (!sound) {
        *handle = 0;
        return SME_ERR_INVALID_PARAM;
    }
    if (sound->openState == SME_OPEN_LOADING) {
        *handle = 0;
        return SME_ERR_NOT_READY;
    }
    if (sound->type == SOUND_TYPE_NO_AUDIO) return SME_ERR_UNSUPPORTED;
    bool groupLimited = false;
    SmeSoundGroup* group = sound->soundGroup;
    int playing = 0;
    // A negative maxAudible means no limit. With a limit of 4, the behaviour below applies once 4
    // sounds of the group are playing, not at 3.
    if (group && group->maxAudible >= 0 && group->GetNumPlaying(&playing) == SME_OK && playing >= group->maxAudible) {
        if (group->behavior == SME_SOUNDGROUP_FAIL) return SME_ERR_SOUNDGROUP_LIMIT;
        // A muting group does not block the sound. It still takes a channel and voices, and the
        // channel is told about the limit when it starts.
        if (group->behavior == SME_SOUNDGROUP_MUTE) groupLimited = true;
        if (group->behavior == SME_SOUNDGROUP_STEAL) {
            // The group's least important channel plays the new sound.
            for (SmeListNode* node = inUseChannels.prev; node != &inUseChannels; node = node->prev) {
                // The walk starts at the end of the list and takes the first channel that plays a
                // sound of this group. If none is found, the requested index stands.
                SmeChannel* channel = (SmeChannel*)node->data;
                const SmeSound* played = channel->PlayedSound();
                if (played && played->soundGroup == group) {
                    index = channel->index;
                    break;
                }
            }
        }
    }
    // Kept to tell afterwards whether the caller's own handle led to the channel.
    const uint32_t asked = *handle;
    // Held while voices are bound, so that no block being mixed reads a voice half set up.
    SmeCriticalSectionScope mixing(sound->IsStream() || (sound->mode & SME_MODE_SOFTWARE) ? mixingLock : nullptr);
    SmeChannel* channel = nullptr;
    SmeResult result = FindChannel(index, sound, handle, &channel);
    if (result != SME_OK) return result;
    // The index alone does not prove reuse, because FindChannel may have fallen back to another
    // channel. The handles match only if the old one was still live.
    const bool reused = index == SME_CHANNEL_REUSE && channel->handle == asked;
    result = GiveVoices(channel, sound, sound->mode);
    if (result == SME_OK) result = channel->PlaySound(sound, paused, true, groupLimited);
    // The channel is already on the playing list and may hold voices, so a failed start has to
    // stop it.
    if (result != SME_OK) {
        *handle = 0;
        channel->Stop();
        return result;
    }
    // A channel taken over for a new play gets a fresh handle, while a reused one keeps the handle
    // the caller already holds.
    if (!reused) channel->RefreshHandle(true);
    *handle = channel->handle;
    return SME_OK;
}

// Follows the same path as PlaySound, but without a sound there is no group limit or load state to
// check. A unit is mixed in software, so the mixing lock is taken in every case.
SmeResult SmeSystem::PlayDsp(int index, SmeDspUnit* dsp, bool paused, uint32_t* handle) {
    if (!handle) return SME_ERR_INVALID_PARAM;
    if (!dsp) {
        *handle = 0;
        return SME_ERR_INVALID_PARAM;
    }
    const uint32_t asked = *handle;
    SmeCriticalSectionScope mixing(mixingLock);
    SmeChannel* channel = nullptr;
    SmeResult result = FindChannel(index, nullptr, handle, &channel);
    if (result != SME_OK) return result;
    const bool reused = index == SME_CHANNEL_REUSE && channel->handle == asked;
    // With no sound, GiveVoices asks for one software 2D voice, or falls back to a virtual one.
    result = GiveVoices(channel, nullptr, SME_MODE_SOFTWARE | SME_MODE_2D);
    if (result == SME_OK) result = channel->PlayDsp(dsp, paused, true, false);
    if (result != SME_OK) {
        *handle = 0;
        channel->Stop();
        return result;
    }
    if (!reused) channel->RefreshHandle(true);
    *handle = channel->handle;
    return SME_OK;
}

// Stops every playing channel whose voice plays this unit. The first channel that fails to stop
// ends the walk, and its error is returned.
SmeResult SmeSystem::StopDsp(SmeDspUnit* dsp) {
    if (!dsp) return SME_ERR_INVALID_PARAM;
    // Held while stopping, so that no block being mixed still reads the unit when it goes.
    SmeCriticalSectionScope mixing(mixingLock);
    for (SmeListNode* node = playingChannels.next; node != &playingChannels;) {
        SmeChannel* channel = (SmeChannel*)node->data;
        // Read before Stop, which may move the channel to another list.
        node = node->next;
        // Checking the first voice is enough, as GiveVoices gives a channel that plays a unit a
        // single voice.
        if (channel->voiceCount > 0 && channel->voices[0] && channel->voices[0]->dsp == dsp) {
            SmeResult result = channel->Stop();
            if (result != SME_OK) return result;
        }
    }
    return SME_OK;
}

// Walks the in-use list from the start, where the more important channels are, and moves channels
// from virtual to real voices. Free voices are used first; then channels of the same voice class
// at the end of the list give theirs up and continue on virtual voices.
SmeResult SmeSystem::PromoteVirtualChannels() {
    if (!emulatedOutput || !emulatedOutput->pool2d) return SME_OK;
    int used = 0;
    emulatedOutput->pool2d->GetUsedCount(&used);
    // With no virtual voice in use there is nothing to promote, so the list is not walked.
    if (used == 0) return SME_OK;
    // Per voice class, the next channel to take voices from: from the end of the list toward its start; null
    // until the class first steals.
    SmeListNode* cursors[VOICE_CLASSES] = {};
    int left = channelCount; // the list may reorder under the swaps; no channel is looked at more than this
    // From a cursor on lie the channels that just gave their voices away, or were looked at for it.
    auto met = [&](const SmeListNode* at) {
        for (const SmeListNode* cursor : cursors)
            if (cursor == at) return true;
        return false;
    };
    // Ends at the end of the list, after channelCount steps, or where the walk meets a cursor
    // coming from the other end. Without the last test, channels that had just given up their
    // voices would take them back.
    for (SmeListNode* node = inUseChannels.next; node != &inUseChannels && left-- > 0 && !met(node);) {
        SmeChannel* channel = (SmeChannel*)node->data;
        node = node->next;
        // Channels flagged SME_CHANNEL_VIRTUAL stay on their virtual voice and are not candidates.
        if (!OnVirtualVoice(channel) || (channel->flags & SME_CHANNEL_VIRTUAL)) continue;
        SmeSound* sound = channel->PlayedSound();
        if (!sound && !channel->voices[0]->dsp) return SME_ERR_INTERNAL;
        // A channel that plays a unit has no sound mode, so it gets the same software 2D mode that
        // PlayDsp used.
        const uint32_t soundMode = sound ? sound->mode : SME_MODE_SOFTWARE | SME_MODE_2D;
        const int voiceClass = VoiceClass(output, soundMode);
        const int wanted = VoicesFor(sound);
        SmeVoice* got[SME_VOICE_MAX_SUBVOICES] = {};
        // May return fewer than wanted. These voices are held in got while donors are sought for
        // the rest.
        int count = TakeFreeVoices(VoiceSource(soundMode), soundMode, got, wanted);

        SmeChannel* donors[SME_VOICE_MAX_SUBVOICES] = {};
        int donorCount = 0;
        int offered = 0;
        if (count < wanted) {
            SmeListNode*& cursor = cursors[voiceClass];
            // Continues where the last search in this class stopped, so channels already passed
            // over are not examined again for a later candidate.
            SmeListNode* at = cursor ? cursor : inUseChannels.prev;
            // Stops at the candidate itself, so voices come only from channels behind it in the
            // list, never from more important ones.
            while (count + offered < wanted && at != &inUseChannels && at != &channel->inUse) {
                SmeChannel* donor = (SmeChannel*)at->data;
                at = at->prev;
                if (!donor->voiceCount || !donor->voices[0]) continue;
                // A channel already on a virtual voice has no real voice to offer.
                if (OnVirtualVoice(donor)) {
                    donor->flags &= ~SME_CHANNEL_EMULATED;
                    continue;
                }
                const SmeSound* played = donor->PlayedSound();
                const uint32_t donorMode = played ? played->mode : SME_MODE_SOFTWARE | SME_MODE_2D;
                // Voices of another class come from another pool and would not serve this sound.
                if (VoiceClass(output, donorMode) != voiceClass) continue;
                // Compressed software sounds play only on voices that play compressed data.
                if (voiceClass == VOICE_CLASS_SOFTWARE && (soundMode & SME_MODE_COMPRESSED) &&
                    !(donorMode & SME_MODE_COMPRESSED))
                    continue;
                // Only the number of voices matters here. They are collected again when the donor
                // is actually swapped.
                SmeVoice* real[SME_VOICE_MAX_SUBVOICES];
                donors[donorCount++] = donor;
                // Whole channels are counted, so the offer can overshoot. With 4 wanted, 1 free
                // and two donors of 2 voices each, 5 are available and one is left over.
                offered += RealVoices(donor, real);
            }
            // Saved even when the search fell short, so the next candidate in this class starts
            // beyond these channels.
            cursor = at;
        }
        // No donor has been touched yet, so giving up only means returning the free voices. The
        // walk goes on, since a later channel may need fewer voices or belong to another class.
        if (count + offered < wanted) {
            ReturnVoices(got, count);
            channel->flags &= ~SME_CHANNEL_EMULATED;
            if (met(&channel->inUse)) break;
            continue;
        }
        // Each donor goes on on a virtual voice; the voices it played on come free for the candidate.
        for (int d = 0; d < donorCount; ++d) {
            SmeChannel* donor = donors[d];
            SmeVoice* real[SME_VOICE_MAX_SUBVOICES];
            // Collected before the swap, which replaces the voices held by the donor.
            const int n = RealVoices(donor, real);
            const SmeSound* played = donor->PlayedSound();
            SmeVoice* virtualVoice = nullptr;
            int one = 0;
            SmeResult result = emulatedOutput->GetFreeVoices(played ? played->mode : SME_MODE_SOFTWARE | SME_MODE_2D,
                                                             &virtualVoice, 1, &one);
            if (result == SME_OK) result = donor->SwapVoices(&virtualVoice, 1);
            // Stops the whole pass. Donors swapped before this one stay on their virtual voices.
            if (result != SME_OK) {
                ReturnVoices(got, count);
                return result;
            }
            for (int i = 0; i < n; ++i) {
                // Claims the voices again after the donor has let go of them, so the pool does not
                // treat them as free before the candidate gets them.
                real[i]->flags = (real[i]->flags | SME_VOICE_TAKEN | SME_VOICE_HELD) & ~SME_VOICE_STOPPED;
                // The candidate takes what it needs and any surplus returns to the pool. In the
                // case of 1 free voice and two donors of 2, the fifth voice goes back.
                if (count < wanted)
                    got[count++] = real[i];
                else
                    ReturnVoices(&real[i], 1);
            }
        }
        // By now count equals wanted, so the candidate leaves its virtual voice with a full set.
        SmeResult result = channel->SwapVoices(got, count);
        if (result != SME_OK) return result;
        channel->flags &= ~SME_CHANNEL_EMULATED;
        if (met(&channel->inUse)) break;
    }
    return SME_OK;
}

// Creates a sound group with its own copy of the name; a null name leaves it unnamed. The group
// joins the system's list last, once its fields are filled in.
SmeResult SmeSystem::CreateSoundGroup(const char* name, SmeSoundGroup** group) {
    if (!group) return SME_ERR_INVALID_PARAM;
    *group = nullptr;
    void* memory = SME_MEM_ALLOC(sizeof(SmeSoundGroup));
    if (!memory) return SME_ERR_MEMORY;
    SmeSoundGroup* made = new (memory) SmeSoundGroup;
    made->system = this;
    if (name) {
        const size_t length = SmeStrLen(name);
        // The extra byte holds the terminator, which is written separately after the copy: a name
        // of 5 characters takes 6 bytes.
        made->name = (char*)SME_MEM_ALLOC(length + 1);
        if (!made->name) {
            made->Release();
            return SME_ERR_MEMORY;
        }
        SmeStrCopyN(made->name, name, length);
        made->name[length] = 0;
    }
    // Protects the list insertion; the group is not reachable through the list before this point.
    SmeCriticalSectionScope lock(g_smeGlobals.soundListLock);
    SmeListAddHead(&soundGroups, &made->link);
    *group = made;
    return SME_OK;
}

// Does not check whether the system is initialised, because InitAfterOutput uses it to make the
// master group before that flag is set. CreateChannelGroup adds the check for callers.
SmeResult SmeSystem::MakeChannelGroup(const char* name, SmeChannelGroup** group) {
    *group = nullptr;
    void* memory = SME_MEM_ALLOC(sizeof(SmeChannelGroup));
    if (!memory) return SME_ERR_MEMORY;
    SmeChannelGroup* made = new (memory) SmeChannelGroup;
    made->system = this;
    // Linked before the steps that can fail. Each failure below undoes the work through Destroy.
    SmeListAddTail(&channelGroups, &made->link);
    if (name) {
        const size_t length = SmeStrLen(name);
        made->name = (char*)SME_MEM_ALLOC(length + 1);
        if (!made->name) {
            made->Destroy();
            return SME_ERR_MEMORY;
        }
        SmeStrCopyN(made->name, name, length);
        made->name[length] = 0;
    }
    // The target unit exists only with software mixing. Without it the group is still created, but
    // has no unit of its own.
    if (channelGroupTarget) {
        SmeDspDescription description = {};
        SmeStrCopy(description.name, "ChannelGroup");
        if (name) {
            // 18 characters of the group's name fill the unit's 32 with the prefix.
            SmeStrCat(description.name, ":");
            // The prefix takes 12 characters and the colon 1; with 18 from the name that makes 31,
            // which leaves one byte for the terminator.
            SmeStrCatN(description.name, name, 18);
        }
        SmeResult result = CreateDspFromDescription(&description, &made->dspHead);
        if (result == SME_OK) {
            made->dspHead->SetDefaults((float)outputRate, -1, -1, -1);
            made->dspHead->AddFlags(DSP_UNIT_ACTIVE);
            // Connects the group's unit as an input of the target unit, which InitDspNetwork has
            // connected to the sound card unit.
            result = channelGroupTarget->ConnectNow(made->dspHead, false, nullptr, nullptr, true);
        }
        if (result != SME_OK) {
            made->Destroy();
            return result;
        }
    }
    // The name must match exactly. If several groups are called this, the one created last is the
    // one the output refers to.
    if (output && name && SmeStrCompare(name, "music") == 0) output->musicGroup = made;
    *group = made;
    return SME_OK;
}

// The public way to make a group: it requires a finished Init and places the new group under the
// master group.
SmeResult SmeSystem::CreateChannelGroup(const char* name, SmeChannelGroup** group) {
    if (!group) return SME_ERR_INVALID_PARAM;
    *group = nullptr;
    if (!initialised || !masterChannelGroup) return SME_ERR_UNINITIALIZED;
    SmeResult result = MakeChannelGroup(name, group);
    if (result != SME_OK) return result;
    return masterChannelGroup->AddGroup(*group);
}

// Before Init has finished, or after Shutdown, the caller gets null along with the error.
SmeResult SmeSystem::GetMasterChannelGroup(SmeChannelGroup** group) {
    if (!group) return SME_ERR_INVALID_PARAM;
    *group = initialised ? masterChannelGroup : nullptr;
    return initialised ? SME_OK : SME_ERR_UNINITIALIZED;
}
