// The system's side of sounds: making a sound from memory, raw data or a file through the codec that accepts it,
// as a sample decoded into memory or as a stream, and stopping what plays a sound before it goes.
#include <new>

#include "SmeChannel.h"
#include "SmeCodec.h"
#include "SmeFile.h"
#include "SmeGlobals.h"
#include "SmeLoader.h"
#include "SmeMemory.h"
#include "SmeNetFile.h"
#include "SmeOutput.h"
#include "SmeSoftwareOutput.h"
#include "SmeSoftwareSample.h"
#include "SmeSound.h"
#include "SmeStream.h"
#include "SmeString.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace {

// The loop modes are tested and replaced as a group, so that a sound never keeps an old loop bit
// beside a new one.
constexpr uint32_t LOOP_BITS = SME_MODE_LOOP_OFF | SME_MODE_LOOP_NORMAL | SME_MODE_LOOP_BIDI;
constexpr uint32_t DECODE_CHUNK = 16384;

// Gives null when memory runs out, so callers have to check before using the result.
template <class T> T* MakeSound() {
    void* memory = SME_MEM_ALLOC(sizeof(T));
    return memory ? new (memory) T : nullptr;
}

// The lock covers just the append. A sound must not be linked twice, which is why the open code
// first tests whether the link still points to itself.
void Link(SmeSystem* system, SmeSound* sound) {
    SmeCriticalSectionScope lock(g_smeGlobals.soundListLock);
    SmeListAddTail(&system->sounds, &sound->soundLink);
}

// The settings a sound takes from its data: format, length, the codec's loop and the system's distances.
void TakeFormat(SmeSystem* system, SmeSound* sound, uint32_t mode, const SmeWaveFormat& wave) {
    sound->system = system;
    sound->mode = mode;
    sound->format = wave.format;
    sound->channels = wave.channels;
    sound->channelLayout = wave.channelLayout;
    sound->defaultFrequency = (float)wave.frequency;
    sound->length = wave.lengthSamples;
    sound->loopStart = 0;
    sound->loopLength = wave.lengthSamples;
    // loopEnd is the last sample inside the loop, hence the + 1: 100 to 199 gives a length of 100.
    // A loop that is empty, reversed or runs past the data is ignored, and the whole sound becomes
    // the loop.
    if (wave.loopStart < wave.loopEnd && wave.loopEnd < wave.lengthSamples) {
        sound->loopStart = wave.loopStart;
        sound->loopLength = wave.loopEnd - wave.loopStart + 1;
    }
    // Both distances scale with the system's factor: a factor of 1 gives 1 and 10000, a factor of
    // 3 gives 3 and 30000.
    sound->minDistance = system->distanceFactor;
    sound->maxDistance = 10000 * system->distanceFactor;
}

// A new sample takes the data's settings and joins the system's sounds.
void SetUpSample(SmeSystem* system, SmeSample* made, uint32_t mode, const SmeWaveFormat& format) {
    TakeFormat(system, made, mode, format);
    Link(system, made);
}

// The name a sound keeps: the sub-sound's own, else what it was opened by.
SmeResult KeepName(SmeSound* sound, const void* fileName, bool wide, const SmeWaveFormat& wave) {
    // The buffer starts zeroed and at most SME_SOUND_NAME_CHARS - 1 characters are copied into it,
    // so the last byte always ends the string.
    sound->name = (char*)SME_MEM_CALLOC(SME_SOUND_NAME_CHARS);
    if (!sound->name) return SME_ERR_MEMORY;
    // Without a file name the data's name is taken even if it is empty, which gives an empty name
    // rather than none.
    if (wave.name[0] || !fileName) {
        SmeStrCopyN(sound->name, wave.name, SME_SOUND_NAME_CHARS - 1);
    } else if (wide) {
        // Only ASCII survives in the 8-bit name; the file itself was opened by its 16-bit name.
        const char16_t* from = (const char16_t*)fileName;
        for (int i = 0; i < SME_SOUND_NAME_CHARS - 1 && from[i]; ++i)
            sound->name[i] = from[i] < 0x80 ? (char)from[i] : '?';
    } else {
        SmeStrCopyN(sound->name, (const char*)fileName, SME_SOUND_NAME_CHARS - 1);
    }
    return SME_OK;
}

bool Included(const SmeSoundExInfo* exInfo, int index) {
    // Without a list every sub-sound is wanted; a list with a count of zero includes none.
    if (!exInfo || !exInfo->inclusionList) return true;
    for (int i = 0; i < exInfo->inclusionListCount; ++i)
        if (exInfo->inclusionList[i] == index) return true;
    return false;
}

// Decodes the current sub-sound into the sample through its lock, in chunks of whole codec blocks. What the data
// do not reach stays silent.
SmeResult Decode(SmeCodec* codec, SmeSample* sample, uint32_t blockAlign) {
    uint64_t total = 0;
    SmeResult result = SmeSoundSamplesToBytes(sample->length, sample->format, sample->channels, &total);
    if (result != SME_OK) return result;
    // Reads stay on block boundaries. A block size of 36 gives 16384 - 4 = 16380 bytes, which is
    // 455 blocks; a block larger than the default becomes the chunk itself.
    uint32_t chunk = DECODE_CHUNK;
    if (blockAlign > DECODE_CHUNK)
        chunk = blockAlign;
    else if (blockAlign > 1)
        chunk -= chunk % blockAlign;
    // offset moves by what the codec delivered and not by the chunk, so after a short read the
    // next lock starts where the data ended.
    for (uint64_t offset = 0; offset < total;) {
        const uint32_t n = total - offset < chunk ? (uint32_t)(total - offset) : chunk;
        void* first = nullptr;
        void* second = nullptr;
        uint32_t firstLength = 0, secondLength = 0;
        result = sample->LockData((uint32_t)offset, n, &first, &second, &firstLength, &secondLength);
        if (result != SME_OK) return result;
        // The unlock is made even when the lock gave no memory, to keep the two calls paired.
        if (!first) {
            sample->UnlockData(first, second, firstLength, secondLength);
            return SME_ERR_FILE_BAD;
        }
        uint32_t got = 0;
        // Just the first part of the lock is filled. Should the lock have split the range, the
        // rest is locked again in the next round, as offset has not passed it.
        result = codec->Read(first, firstLength, &got);
        // Unlocked before the result is looked at, so that no way out of the loop leaves the
        // sample locked.
        sample->UnlockData(first, second, firstLength, secondLength);
        offset += got;
        // Data that end early are no error: the sample keeps its full length.
        if (result == SME_ERR_FILE_EOF) return SME_OK;
        if (result != SME_OK) return result;
        // A successful read of nothing also ends the decoding; otherwise offset would stand still
        // and the loop would never finish.
        if (!got) return SME_OK;
    }
    return SME_OK;
}

} // namespace

// Checks what can be refused without opening anything, then either hands the work to the loader or
// opens the sound before returning.
SmeResult SmeSystem::CreateSound(const void* nameOrData, uint32_t mode, const SmeSoundExInfo* exInfo,
                                 SmeSound** sound) {
    if (sound && !(mode & SME_MODE_NONBLOCKING)) *sound = nullptr;
    if (!initialised) return SME_ERR_UNINITIALIZED;
    // Only a sound of the user's own data may come without a name or pointer.
    if (!sound || (!nameOrData && !(mode & SME_MODE_OPEN_USER))) return SME_ERR_INVALID_PARAM;
    // A non-blocking sound with no choice made asks for hardware; the open itself falls back to
    // software if the output has no voices of that kind.
    if ((mode & SME_MODE_NONBLOCKING) && !(mode & (SME_MODE_HARDWARE | SME_MODE_SOFTWARE))) mode |= SME_MODE_HARDWARE;
    // Without an output a sound has to ask for software explicitly.
    if (!output && !(mode & SME_MODE_SOFTWARE)) return SME_ERR_OUTPUT_NONE;
    // A hardware sample can't be played from the caller's memory in place. Streams are exempt,
    // since they read through the file.
    if ((mode & SME_MODE_HARDWARE) && (mode & SME_MODE_OPEN_MEMORY_POINT) && !(mode & SME_MODE_STREAM))
        return SME_ERR_NEEDS_SOFTWARE;
    if (mode & SME_MODE_NONBLOCKING) return OpenNonBlocking(nameOrData, mode, exInfo, sound);
    SmeResult result = CreateSoundInternal(nameOrData, mode, exInfo, sound);
    // The non-blocking way sets the group itself, before its request goes to the loader.
    if (result == SME_OK) (*sound)->SetSoundGroup(exInfo ? exInfo->initialSoundGroup : nullptr);
    return result;
}

// Returns a sound in the loading state. The loader later opens into this same object, so the
// caller's pointer stays valid while format, length and codec are filled in.
SmeResult SmeSystem::OpenNonBlocking(const void* nameOrData, uint32_t mode, const SmeSoundExInfo* exInfo,
                                     SmeSound** out) {
    *out = nullptr;
    if (exInfo && exInfo->size != sizeof(SmeSoundExInfo)) return SME_ERR_INVALID_PARAM;
    // The sound exists at once: a stream, or an empty sample that the loader fills.
    SmeSound* sound = nullptr;
    if (mode & SME_MODE_STREAM) {
        // Just the system and the list link are set here; format and codec come with the open,
        // which leaves the link alone when it finds it in place.
        SmeStream* stream = MakeSound<SmeStream>();
        if (!stream) return SME_ERR_MEMORY;
        stream->system = this;
        Link(this, stream);
        sound = stream;
    } else {
        // A placeholder of zero length. Its mono 44100 Hz format only satisfies CreateSample and
        // is replaced by the data's own when the open reaches TakeFormat.
        SmeWaveFormat empty = {};
        empty.format = SME_SOUND_FORMAT_PCM16;
        empty.channels = 1;
        empty.frequency = 44100;
        // From the output when it makes samples and has voices of the sound's kind, as the open will decide.
        const SmeVoicePool* pool = output ? ((mode & SME_MODE_3D) ? output->pool3d : output->pool2d) : nullptr;
        const bool hardware = (mode & SME_MODE_HARDWARE) && !(mode & SME_MODE_SOFTWARE) && output &&
                              output->desc.createSample && pool && pool->count > 0;
        SmeSample* sample = nullptr;
        SmeResult result =
            CreateSample(hardware ? mode : (mode | SME_MODE_SOFTWARE) & ~SME_MODE_HARDWARE, &empty, &sample);
        if (result != SME_OK) return result;
        sound = sample;
    }
    // Mode, state and group are set before the request, because from then on the loader may work
    // on the sound and a later write here could overwrite its outcome.
    sound->mode = SmeSoundNormaliseMode(mode);
    sound->openState = SME_OPEN_LOADING;
    sound->SetSoundGroup(exInfo ? exInfo->initialSoundGroup : nullptr);
    SmeResult result = SmeLoaderRequest(this, sound, nameOrData, mode, exInfo);
    // The caller never sees a sound whose request was refused: it is released and *out stays null.
    if (result != SME_OK) {
        sound->openState = SME_OPEN_ERROR;
        sound->ReleaseSelf(true);
        return result;
    }
    *out = sound;
    return SME_OK;
}

// Goes from file to codec to sound, then fills the sound or prepares its stream. Ownership moves
// along the same chain: an early failure releases the file, a later one the codec, and once the
// sound holds the codec a failure releases the sound, unless the caller already had it.
SmeResult SmeSystem::CreateSoundInternal(const void* nameOrData, uint32_t askedMode, const SmeSoundExInfo* exInfo,
                                         SmeSound** out) {
    if (!out) return SME_ERR_INVALID_PARAM;
    // For a non-blocking open *out is an input: it holds the sound made beforehand, which must not
    // be lost.
    if (!(askedMode & SME_MODE_NONBLOCKING)) *out = nullptr;
    if (exInfo && exInfo->size != sizeof(SmeSoundExInfo)) return SME_ERR_INVALID_PARAM;
    const uint32_t unit = exInfo ? exInfo->initialPositionUnit : 0;
    // Zero means that no start position was given; of the time units just these three are
    // accepted, before anything is opened.
    if (unit != 0 && unit != SME_TIMEUNIT_MS && unit != SME_TIMEUNIT_PCM && unit != SME_TIMEUNIT_PCMBYTES)
        return SME_ERR_INVALID_PARAM;
    uint32_t mode = SmeSoundNormaliseMode(askedMode);
    // Hardware needs voices in the pool that fits the sound, 2-D or 3-D. With none there the sound
    // becomes a software one instead of failing.
    if (!(mode & SME_MODE_SOFTWARE)) {
        const SmeVoicePool* pool = output ? ((mode & SME_MODE_3D) ? output->pool3d : output->pool2d) : nullptr;
        if (!pool || pool->count <= 0) mode = (mode & ~SME_MODE_HARDWARE) | SME_MODE_SOFTWARE;
    }
    // Raw and user data don't describe themselves, so format, channels and frequency must come
    // from the caller.
    if ((mode & (SME_MODE_OPEN_USER | SME_MODE_OPEN_RAW)) &&
        (!exInfo || exInfo->format == 0 || exInfo->channels <= 0 || exInfo->defaultFrequency == 0))
        return SME_ERR_INVALID_PARAM;

    const bool wide = mode & SME_MODE_UNICODE;
    const bool fromMemory = mode & (SME_MODE_OPEN_MEMORY | SME_MODE_OPEN_MEMORY_POINT);
    SmeFile* file = nullptr;
    // The order matters: memory and user data come first, so that their pointer is never examined
    // as a name. Callbacks count only if all four are given; with one missing, nameOrData is taken
    // as a net or disk name.
    if (fromMemory) {
        file = SmeFileCreate<SmeMemoryFile>(this);
    } else if (mode & SME_MODE_OPEN_USER) {
        file = SmeFileCreate<SmeUserDataFile>(this);
    } else if (exInfo && exInfo->fileOpen && exInfo->fileClose && exInfo->fileRead && exInfo->fileSeek) {
        SmeCallbackFile* served = SmeFileCreate<SmeCallbackFile>(this);
        // A null result falls through to the common check below the chain.
        if (served) {
            served->openCallback = exInfo->fileOpen;
            served->closeCallback = exInfo->fileClose;
            served->readCallback = exInfo->fileRead;
            served->seekCallback = exInfo->fileSeek;
        }
        file = served;
    } else if (SmeFileIsNetName(nameOrData, wide)) {
        file = SmeFileCreate<SmeNetFile>(this);
    } else {
        file = SmeFileCreate<SmeDiskFile>(this);
    }
    if (!file) return SME_ERR_MEMORY;
    SmeResult result = file->Open(nameOrData, 0, exInfo ? exInfo->length : 0, wide, exInfo ? exInfo->key : nullptr);
    if (result != SME_OK) {
        SmeFileRelease(file);
        return result;
    }
    if (exInfo && exInfo->fileOffset) file->SetWindow(exInfo->fileOffset);

    SmeCodec* codec = nullptr;
    result = SmeCodecChoose(this, file, mode, exInfo, &codec);
    if (result != SME_OK) {
        SmeFileRelease(file);
        return result;
    }
    // The codec has the file from here on, and the error paths below release the codec alone.
    codec->file = file;
    SmeWaveFormat wave = {};
    result = codec->GetWaveFormat(0, &wave);
    // Nothing below can work with data lacking channels or a frequency, so such a format is
    // refused before a sound is made for it.
    if (result == SME_OK && (wave.channels < 1 || wave.frequency <= 0)) result = SME_ERR_UNSUPPORTED;
    if (result == SME_OK && wave.channels > maxInputChannels) result = SME_ERR_TOO_MANY_CHANNELS;
    if (result != SME_OK) {
        codec->Release();
        return result;
    }
    // Some codecs prefer to stream. An explicit sample mode overrides that; otherwise the stream
    // bit is set and the compressed one dropped.
    if (codec->desc.defaultAsStream && !(mode & SME_MODE_SAMPLE))
        mode = (mode | SME_MODE_STREAM) & ~SME_MODE_COMPRESSED;
    // Compressed samples are kept only for formats 7, 9 and 10; data in another format are decoded
    // into a plain sample.
    if ((mode & SME_MODE_COMPRESSED) && wave.format != 7 && wave.format != 9 && wave.format != 10)
        mode = (mode & ~SME_MODE_COMPRESSED) | SME_MODE_SAMPLE;
    // The codec's loop wins only where the caller asked for no loop mode of its own.
    if (!(askedMode & LOOP_BITS) && (wave.mode & SME_MODE_LOOP_NORMAL))
        mode = (mode & ~LOOP_BITS) | SME_MODE_LOOP_NORMAL;
    // The caller's count goes before the codec's and may be larger; slots beyond what the codec
    // offers stay null.
    const int subsounds = exInfo && exInfo->subsoundCount > 0 ? exInfo->subsoundCount : codec->state.subsoundCount;
    // A name is kept only where nameOrData can be one: for memory and user data it is no string.
    const bool keepName = !(mode & SME_MODE_NO_NAME) && !fromMemory && !(mode & SME_MODE_OPEN_USER);

    // The loader opens into the sound the caller already has; its kind must be the one the data need.
    SmeSound* const premade = (askedMode & SME_MODE_NONBLOCKING) ? *out : nullptr;
    SmeSoftwareSample* premadeSample = premade ? dynamic_cast<SmeSoftwareSample*>(premade) : nullptr;
    // An empty sample of the output's, which the output sizes now that the data are known.
    SmeSample* premadeHardware = premade && !premadeSample && !premade->IsStream() && (mode & SME_MODE_HARDWARE)
                                     ? dynamic_cast<SmeSample*>(premade)
                                     : nullptr;
    // The kinds can differ although the caller asked correctly: for a codec that streams by
    // default, mode has become a stream above while the sound made beforehand is a sample. A
    // sample can't turn into a stream, so the open fails.
    if (premade && ((mode & SME_MODE_STREAM) ? !premade->IsStream() : !premadeSample && !premadeHardware)) {
        codec->Release();
        return SME_ERR_UNSUPPORTED;
    }
    SmeSound* sound = nullptr;
    if (premadeHardware) {
        // A parent of sub-sounds holds no data of its own; data wider than the output's samples go into one
        // sample per channel, under the caller's sample as their parent.
        if (subsounds == 0) {
            // An output that doesn't state its limit is taken to handle mono only, so stereo data
            // are split into two samples.
            const int limit = output->desc.getSampleMaxChannels
                                  ? output->desc.getSampleMaxChannels(&output->state, mode, wave.format)
                                  : 1;
            result = wave.channels > limit ? SplitSample(output, mode, wave, premadeHardware)
                                           : output->desc.createSample(&output->state, mode, &wave, &premadeHardware);
        }
        // Also reached for a parent of sub-sounds, with result still the success of the format
        // checks.
        if (result != SME_OK) {
            codec->Release();
            return result;
        }
        sound = premade;
    } else if (premade && premadeSample) {
        // A parent of sub-sounds holds no data of its own.
        result = subsounds > 0 ? premadeSample->AllocateData(wave.format, wave.channels, 0, false)
                               : premadeSample->AllocateData(wave.format, wave.channels, wave.lengthSamples, true);
        if (result != SME_OK) {
            codec->Release();
            return result;
        }
        sound = premade;
    } else if (premade) {
        sound = premade;
    } else if (mode & SME_MODE_STREAM) {
        SmeStream* stream = MakeSound<SmeStream>();
        if (!stream) {
            codec->Release();
            return SME_ERR_MEMORY;
        }
        sound = stream;
    } else if (subsounds > 0) {
        // A parent without data of its own; its sub-sounds hold the samples.
        sound = MakeSound<SmeSample>();
        if (!sound) {
            codec->Release();
            return SME_ERR_MEMORY;
        }
    } else {
        SmeSample* sample = nullptr;
        // The caller's memory is played in place only where the codec says its data can be.
        uint32_t sampleMode = mode;
        if ((mode & SME_MODE_OPEN_MEMORY_POINT) && codec->desc.directData && codec->desc.directData(&codec->state))
            sampleMode &= ~SME_MODE_OPEN_MEMORY_POINT;
        result = CreateSample(sampleMode, &wave, &sample);
        if (result != SME_OK) {
            codec->Release();
            return result;
        }
        sound = sample;
    }
    // Repeats for a fresh sample what CreateSample did, but a stream, a parent or a sound made
    // beforehand gets its real format here.
    TakeFormat(this, sound, mode, wave);
    // A sample made before its format was known gets the guard its loop needs.
    if (premadeSample) premadeSample->SetMode(mode & LOOP_BITS);
    if (premadeHardware) premadeHardware->SetMode(mode & LOOP_BITS);
    sound->type = codec->desc.type;
    // From here the codec belongs to the sound, so the failures below no longer release it
    // themselves.
    sound->codec = codec;
    sound->ownsCodec = true;
    if (exInfo) {
        sound->userData = exInfo->userData;
        sound->readCallback = exInfo->readCallback;
        sound->positionCallback = exInfo->positionCallback;
    }
    // A link pointing to itself is in no list yet. Samples from CreateSample and sounds made
    // beforehand are already linked, and appending them again would break the list.
    if (sound->soundLink.next == &sound->soundLink) Link(this, sound);
    if (keepName) result = KeepName(sound, nameOrData, wide, wave);

    if (result == SME_OK && subsounds > 0) {
        // Zeroed, so that a sub-sound left out by the inclusion list shows as a null slot that
        // later loops can skip.
        sound->subsounds = (SmeSound**)SME_MEM_CALLOC(sizeof(SmeSound*) * (size_t)subsounds);
        if (!sound->subsounds) result = SME_ERR_MEMORY;
        if (result == SME_OK) sound->subsoundCount = subsounds;
        // A sample parent has no data of its own and so no length; a stream parent keeps the
        // length from its codec.
        if (result == SME_OK && !sound->IsStream()) sound->length = 0;
        // Bounded by both counts: with 8 slots asked for and 5 sub-sounds in the data, slots 5 to
        // 7 stay null.
        for (int i = 0; result == SME_OK && i < subsounds && i < codec->state.subsoundCount; ++i) {
            if (!Included(exInfo, i)) continue;
            SmeWaveFormat part = {};
            result = codec->GetWaveFormat(i, &part);
            if (result != SME_OK) break;
            SmeSound* sub = nullptr;
            if (sound->IsStream()) {
                SmeStream* stream = MakeSound<SmeStream>();
                if (!stream) {
                    result = SME_ERR_MEMORY;
                    break;
                }
                stream->currentSubsound = i;
                sub = stream;
            } else {
                SmeSample* sample = nullptr;
                // Each sub-sound decodes into memory of its own, even if the caller asked for
                // playing in place.
                result = CreateSample(mode & ~SME_MODE_OPEN_MEMORY_POINT, &part, &sample);
                if (result != SME_OK) break;
                sub = sample;
            }
            TakeFormat(this, sub, mode, part);
            sub->type = codec->desc.type;
            // Sub-sounds borrow the parent's codec; ownsCodec is set on the parent alone, so that
            // the codec has one owner.
            sub->codec = codec;
            sub->codecSubsound = true;
            sub->parent = sound;
            sub->subsoundIndex = i;
            sound->subsounds[i] = sub;
            ++sound->subsoundsSet;
            if (sub->soundLink.next == &sub->soundLink) Link(this, sub);
            if (!sub->IsStream()) {
                // The sub-sounds share one codec and its read position, so it is moved to the
                // start of this one before decoding.
                result = codec->SetPosition(i, 0, SME_TIMEUNIT_PCM);
                if (result == SME_OK) result = Decode(codec, static_cast<SmeSample*>(sub), part.blockAlign);
            }
        }
    }

    if (result == SME_OK && sound->IsStream()) {
        SmeStream* stream = static_cast<SmeStream*>(sound);
        if (subsounds > 0 && codec->state.subsoundCount > 0) {
            // An initial sub-sound that is out of range or was not included falls back to 0: with
            // 4 sub-sounds, asking for 5 selects the first.
            const int first = exInfo && exInfo->initialSubsound > 0 && exInfo->initialSubsound < subsounds &&
                                      sound->subsounds[exInfo->initialSubsound]
                                  ? exInfo->initialSubsound
                                  : 0;
            result = stream->SelectSubsound(first, true);
        }
        if (result == SME_OK && unit) result = stream->SetPosition(exInfo->initialPosition, unit);
        if (result == SME_OK) {
            // The caller's size is used as given, otherwise it is worked out from the default
            // time: 400 ms at 44100 Hz make 17640 samples. The product is taken in 64 bits, as 32
            // would overflow beyond about 97 seconds at that rate.
            const uint32_t decodeBuffer =
                exInfo && exInfo->decodeBufferSize
                    ? exInfo->decodeBufferSize
                    : (uint32_t)((uint64_t)defaultDecodeBufferMs * (uint64_t)stream->defaultFrequency / 1000);
            result = stream->Prepare(decodeBuffer);
        }
        // Has to follow Prepare, so that the sub-streams take over the final ring and its sizes.
        // StopSound later compares this shared ring to find streams that belong together.
        for (int i = 0; result == SME_OK && i < stream->subsoundCount; ++i) {
            SmeStream* sub = static_cast<SmeStream*>(stream->subsounds[i]);
            if (!sub) continue;
            sub->ring = stream->ring;
            sub->ringLength = stream->ringLength;
            sub->blockLength = stream->blockLength;
        }
    } else if (result == SME_OK && !sound->subsounds) {
        SmeSoftwareSample* sample = dynamic_cast<SmeSoftwareSample*>(sound);
        // A software sample that got no data yet is pointed at the caller's memory, past the
        // file's start and the codec's header: with start 0 and dataStart 44 it begins at byte 44.
        // The caller must keep that memory alive as long as the sample uses it.
        if (sample && !sample->data && (mode & SME_MODE_OPEN_MEMORY_POINT)) {
            const unsigned char* memory = (const unsigned char*)nameOrData;
            result = sample->SetDataPointer((void*)(memory + file->start + codec->dataStart));
        } else {
            result = Decode(codec, static_cast<SmeSample*>(sound), wave.blockAlign);
        }
        uint32_t samples = 0;
        // A start position that can't be converted is ignored: the sound starts at its beginning
        // and the open still succeeds.
        if (result == SME_OK && unit && sound->SamplesFromUnit(exInfo->initialPosition, unit, &samples) == SME_OK)
            sound->SetReadPosition(samples);
    }

    // The codec is told last, when the sounds are filled: about each existing sub-sound with its
    // index, or about the sound itself as index 0 if it has none.
    if (result == SME_OK && codec->desc.soundCreated) {
        for (int i = 0; i < sound->subsoundCount; ++i)
            if (sound->subsounds[i]) codec->desc.soundCreated(&codec->state, i, sound->subsounds[i]);
        if (!sound->subsounds) codec->desc.soundCreated(&codec->state, 0, sound);
    }
    if (result != SME_OK) {
        // The caller releases a sound it already has.
        if (!premade) sound->ReleaseSelf(true);
        return result;
    }
    *out = sound;
    return SME_OK;
}

// Makes one sample where the output can hold the channels, else a parent with a mono sample for
// each. Both come back with their settings taken and linked into the system's list.
SmeResult SmeSystem::CreateSample(uint32_t mode, const SmeWaveFormat* wave, SmeSample** sample) {
    if (!wave || !sample) return SME_ERR_INVALID_PARAM;
    *sample = nullptr;
    // Hardware is used only if asked for and if the output makes samples itself; otherwise the
    // software output serves the request.
    SmeOutput* from = (mode & SME_MODE_HARDWARE) && output && output->desc.createSample ? output : softwareOutput;
    if (!from || !from->desc.createSample) return SME_ERR_NEEDS_SOFTWARE;
    const int limit =
        from->desc.getSampleMaxChannels ? from->desc.getSampleMaxChannels(&from->state, mode, wave->format) : 1;
    if (wave->channels <= limit) {
        SmeSample* made = nullptr;
        SmeResult result = from->desc.createSample(&from->state, mode, wave, &made);
        if (result != SME_OK) return result;
        SetUpSample(this, made, mode, *wave);
        // Follows SetUpSample, which writes mode and loop range: the loop mode is applied to a
        // sample that already knows where its loop lies.
        made->SetMode(mode & LOOP_BITS);
        *sample = made;
        return SME_OK;
    }
    // Checked here as well as in SplitSample, so that no parent is made and linked for data that
    // can't be split.
    if (wave->channels > SME_SOUND_MAX_SUBSAMPLES) return SME_ERR_TOO_MANY_CHANNELS;
    // One mono sample per channel under a parent that only interleaves them.
    SmeSample* parent = MakeSound<SmeSample>();
    if (!parent) return SME_ERR_MEMORY;
    SetUpSample(this, parent, mode, *wave);
    SmeResult result = SplitSample(from, mode, *wave, parent);
    if (result != SME_OK) {
        // The parent may already have some channel samples attached; releasing it instead of
        // freeing its memory gives it the chance to deal with them.
        parent->ReleaseSelf(true);
        return result;
    }
    parent->SetMode(mode & LOOP_BITS);
    *sample = parent;
    return SME_OK;
}

// Creates the channel samples and attaches them to the parent. On failure those already made stay
// attached, and the caller has to dispose of the parent.
SmeResult SmeSystem::SplitSample(SmeOutput* from, uint32_t mode, const SmeWaveFormat& wave, SmeSample* parent) {
    if (wave.channels > SME_SOUND_MAX_SUBSAMPLES) return SME_ERR_TOO_MANY_CHANNELS;
    SmeWaveFormat mono = wave;
    mono.channels = 1;
    mono.channelLayout = 0;
    uint64_t bytes = 0;
    SmeSoundSamplesToBytes(mono.lengthSamples, mono.format, 1, &bytes);
    // The byte length is worked out again for one channel: 1000 samples of 16-bit stereo are 4000
    // bytes, but each mono sample needs 2000.
    mono.lengthBytes = (uint32_t)bytes;
    for (int c = 0; c < wave.channels; ++c) {
        SmeSample* sub = nullptr;
        // The source interleaves its channels, so a mono sample can't point into it and needs
        // memory of its own.
        SmeResult result = from->desc.createSample(&from->state, mode & ~SME_MODE_OPEN_MEMORY_POINT, &mono, &sub);
        if (result != SME_OK) return result;
        SetUpSample(this, sub, mode, mono);
        sub->parent = parent;
        parent->subSamples[c] = sub;
        // Raised only after the slot is filled, so the count never covers an empty slot, even if
        // the next sample fails.
        parent->subSampleCount = c + 1;
    }
    return SME_OK;
}

// To be called before a sound's data go: ends a recording into it, then stops the channels that
// play it, one of its sub-sounds or a stream tied to it.
SmeResult SmeSystem::StopSound(SmeSound* sound) {
    if (!sound) return SME_ERR_INVALID_PARAM;
    if (output && output->recording && output->record.sound == sound) SmeOutputRecordStop(output);
    // Held while stopping, so that no block being mixed still reads the sound's data when it goes.
    SmeCriticalSectionScope mixing(sound->IsStream() || (sound->mode & SME_MODE_SOFTWARE) ? mixingLock : nullptr);
    for (SmeListNode* node = playingChannels.next; node != &playingChannels;) {
        SmeChannel* channel = (SmeChannel*)node->data;
        // The next node is taken before the stop, which may move this channel out of the playing
        // list.
        node = node->next;
        // The first voice stands for the channel; a channel without voices plays nothing and is
        // passed over.
        SmeVoice* voice = channel->voiceCount > 0 ? channel->voices[0] : nullptr;
        const SmeSound* played = voice ? voice->sound : nullptr;
        if (!played) continue;
        // Stopping a parent also stops its sub-sounds, while stopping one sub-sound leaves its
        // siblings playing unless the stream test below ties them together.
        bool plays = played == sound || played->parent == sound;
        if (!plays && sound->IsStream() && voice->IsStreamVoice()) {
            // A stream also stops when one of its sub-sounds or its ring goes.
            const SmeStream* stream = static_cast<const SmeStream*>(played);
            plays = sound->parent == played || stream->ring == static_cast<const SmeStream*>(sound)->ring;
        }
        if (plays) channel->StopEx(true, true, true, true, true, true, true, false);
    }
    return SME_OK;
}
