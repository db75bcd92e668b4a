// The codec base: the object the factory makes from a description, its unit conversions, staging buffer and tags,
// and the search for the codec that accepts a file.
#include <cstddef>
#include <cstring>

#include "SmeCodec.h"
#include "SmeFile.h"
#include "SmeMemory.h"
#include "SmePluginRegistry.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeTag.h"
#include "SmeVoice.h"

namespace {

SmeResult FileRead(SmeCodecState* state, void* buffer, uint32_t bytes, uint32_t* read) {
    return state->file->Read(buffer, 1, bytes, read);
}

SmeResult FileSeek(SmeCodecState* state, uint32_t position) {
    return state->file->Seek(position, 0);
}

SmeResult AddTagService(SmeCodecState* state, int kind, const char* name, const void* data, uint32_t length,
                        int dataType, bool unique) {
    return SmeCodecOf(state)->AddTag(kind, name, data, length, dataType, unique);
}

// Stands in for codecs that bring no callback of their own. With a sub-sound count of 0 the array
// holds one format and only index 0 is accepted; with a count of 3, indices 0 to 2 are.
SmeResult DefaultWaveFormat(SmeCodecState* state, int index, SmeWaveFormat* format) {
    if (!state->waveFormats) return SME_ERR_INTERNAL;
    if (index < 0 || (state->subsoundCount > 0 ? index >= state->subsoundCount : index > 0))
        return SME_ERR_INVALID_PARAM;
    *format = state->waveFormats[index];
    return SME_OK;
}

// A refused or finished probe: the codec goes, the file stays the caller's.
void Discard(SmeCodec* codec) {
    // The close callback runs inside Release and therefore finds a null file here. Release frees
    // only the codec's own `file` member, which a probe never sets.
    codec->state.file = nullptr;
    codec->Release();
}

} // namespace

// Steps back from the embedded state to the object around it, so it holds only for a state that
// lives inside a SmeCodec.
SmeCodec* SmeCodecOf(SmeCodecState* state) {
    return (SmeCodec*)((char*)state - offsetof(SmeCodec, state));
}

// One zeroed block holds the base object and, right behind it, the codec's own fields. A
// description size below the base size is raised to it, and `pluginData` then stays null.
SmeResult SmePluginRegistry::CreateCodec(const SmeCodecDesc* description, SmeCodec** codec) {
    if (!description || !codec) return SME_ERR_INVALID_PARAM;
    const size_t bytes = description->objectSize > sizeof(SmeCodec) ? description->objectSize : sizeof(SmeCodec);
    void* memory = SME_MEM_CALLOC(bytes);
    if (!memory) return SME_ERR_MEMORY;
    SmeCodec* made = new (memory) SmeCodec;
    made->desc = *description;
    // The copied link would still point into the registry's list, so the copy gets an empty node
    // of its own.
    SmeListInit(&made->desc.link, nullptr);
    if (!made->desc.getWaveFormat) made->desc.getWaveFormat = DefaultWaveFormat;
    made->timeUnits = description->timeUnits;
    made->state.fileRead = FileRead;
    made->state.fileSeek = FileSeek;
    made->state.addTag = AddTagService;
    if (bytes > sizeof(SmeCodec)) made->state.pluginData = (char*)memory + sizeof(SmeCodec);
    made->system = system;
    *codec = made;
    return SME_OK;
}

// Close runs first, while the file, staging buffer and tags still exist. Its error is returned,
// but everything is freed regardless.
SmeResult SmeCodec::Release() {
    SmeResult result = desc.close ? desc.close(&state) : SME_OK;
    if (file) SmeFileRelease(file);
    file = state.file = nullptr;
    if (ownsStaging) SME_MEM_FREE(staging);
    staging = nullptr;
    if (tags) tags->Free();
    tags = nullptr;
    // The object was built by placement new in allocator memory, so it is destroyed by hand and
    // its block freed separately.
    this->~SmeCodec();
    SME_MEM_FREE(this);
    return result;
}

// Staging carries surplus bytes over to the next call. With a 1024-byte buffer, a request for 1500
// decodes twice, copying 1024 and then 476; the next call starts at offset 476 without decoding.
SmeResult SmeCodec::Read(void* buffer, uint32_t bytes, uint32_t* read) {
    *read = 0;
    if (!desc.read) return SME_ERR_UNSUPPORTED_CALL;
    SmeResult result = SME_OK;
    if (stagingSize > 0) {
        unsigned char* to = (unsigned char*)buffer;
        uint32_t done = 0;
        while (done < bytes) {
            // A read offset of 0 means nothing is left over, since a partly used buffer has an
            // offset above 0 and a drained one is set back to 0.
            if (stagingRead == 0) {
                stagingFill = 0;
                result = desc.read(&state, staging, stagingSize, &stagingFill);
                // An end of file may still have delivered bytes, so they are copied before the
                // loop ends. Any other error leaves at once, reporting the bytes copied so far.
                if (result != SME_OK && result != SME_ERR_FILE_EOF) break;
                if (stagingFill > stagingSize) stagingFill = stagingSize;
            }
            const uint32_t left = stagingFill - stagingRead;
            const uint32_t n = left < bytes - done ? left : bytes - done;
            std::memcpy(to + done, staging + stagingRead, n);
            done += n;
            stagingRead += n;
            if (stagingRead >= stagingFill) stagingRead = 0;
            // A codec that delivers nothing without an error would otherwise keep this loop
            // running forever.
            if (n == 0 || result == SME_ERR_FILE_EOF) break;
        }
        *read = done;
    } else {
        result = desc.read(&state, buffer, bytes, read);
    }
    if (result == SME_OK) UpdateTags();
    return result;
}

SmeResult SmeCodec::GetWaveFormat(int index, SmeWaveFormat* format) {
    if (!format) return SME_ERR_INVALID_PARAM;
    return desc.getWaveFormat(&state, index, format);
}

SmeResult SmeCodec::GetLength(uint32_t* length, uint32_t unit) {
    if (!length) return SME_ERR_INVALID_PARAM;
    if (unit == SME_TIMEUNIT_RAWBYTES) {
        SmeWaveFormat wave;
        SmeResult result = GetWaveFormat(currentSubsound, &wave);
        if (result != SME_OK) return result;
        *length = wave.lengthBytes;
        return SME_OK;
    }
    if (!desc.getLength) {
        *length = 0;
        return SME_ERR_UNSUPPORTED_CALL;
    }
    return desc.getLength(&state, length, unit);
}

SmeResult SmeCodec::SetPosition(int subsound, uint32_t position, uint32_t unit) {
    // Sub-sound -1 passes this check and is resolved below. A sound without sub-sounds takes any
    // index as 0.
    if (state.subsoundCount > 0 && subsound >= state.subsoundCount) return SME_ERR_INVALID_PARAM;
    if (!desc.setPosition) return SME_ERR_UNSUPPORTED_CALL;
    if (subsound == -1) subsound = currentSubsound;
    if (state.subsoundCount == 0) subsound = 0;
    SmeWaveFormat wave;
    SmeResult result = GetWaveFormat(subsound, &wave);
    if (result != SME_OK) return result;
    if (!(timeUnits & unit)) {
        // Through samples into a unit the codec takes.
        uint64_t samples = position;
        // 500 ms at 44100 Hz become 22050 samples. If the codec takes only PCM bytes, 16-bit
        // stereo turns those into 88200.
        if (unit == SME_TIMEUNIT_MS) {
            samples = (uint64_t)((double)position * wave.frequency * 0.001);
        } else if (unit == SME_TIMEUNIT_PCMBYTES) {
            result = SmeSoundBytesToSamples(position, wave.format, wave.channels, &samples);
            if (result != SME_OK) return result;
        } else if (unit != SME_TIMEUNIT_PCM) {
            // Raw file bytes have no fixed relation to samples here, so they work only when the
            // codec takes them directly.
            return SME_ERR_UNSUPPORTED;
        }
        uint64_t converted;
        if (timeUnits & SME_TIMEUNIT_PCM) {
            converted = samples;
            unit = SME_TIMEUNIT_PCM;
        } else if (timeUnits & SME_TIMEUNIT_PCMBYTES) {
            result = SmeSoundSamplesToBytes(samples, wave.format, wave.channels, &converted);
            if (result != SME_OK) return result;
            unit = SME_TIMEUNIT_PCMBYTES;
        } else if ((timeUnits & SME_TIMEUNIT_MS) && wave.frequency > 0) {
            converted = (uint64_t)((double)samples / wave.frequency * 1000);
            unit = SME_TIMEUNIT_MS;
        } else {
            return SME_ERR_UNSUPPORTED;
        }
        // Too large a position is held at the 32-bit maximum rather than wrapping round to an
        // early one.
        position = converted > UINT32_MAX ? UINT32_MAX : (uint32_t)converted;
    }
    // Staged bytes belong to the old position. Dropping them makes the next Read decode from the
    // new one.
    stagingRead = stagingFill = 0;
    result = desc.setPosition(&state, subsound, position, unit);
    if (result == SME_ERR_FILE_EOF) result = SME_OK;
    // A failed seek leaves the current sub-sound as it was, and with it what -1 refers to.
    if (result == SME_OK) currentSubsound = subsound;
    return result;
}

SmeResult SmeCodec::GetPosition(uint32_t* position, uint32_t unit) {
    if (!position) return SME_ERR_INVALID_PARAM;
    if (unit == SME_TIMEUNIT_RAWBYTES) {
        uint32_t at = 0;
        if (state.file) state.file->Tell(&at);
        *position = at - dataStart;
        return SME_OK;
    }
    if (!desc.getPosition) return SME_ERR_UNSUPPORTED_CALL;
    // Unlike SetPosition, this converts nothing: the unit must be one the codec lists.
    if (!(timeUnits & unit)) return SME_ERR_UNSUPPORTED;
    return desc.getPosition(&state, position, unit);
}

SmeResult SmeCodec::AddTag(int kind, const char* name, const void* data, uint32_t length, int dataType, bool unique) {
    // The list is made with the first tag, so a codec without tags keeps a null pointer.
    if (!tags && SmeTagList::Create(&tags) != SME_OK) return SME_ERR_MEMORY;
    return tags->Add(kind, name, data, length, dataType, unique);
}

// Having no file, or a file without tags, is normal and counts as success.
SmeResult SmeCodec::UpdateTags() {
    SmeTagList* fileTags = nullptr;
    if (!state.file || state.file->GetTags(&fileTags) != SME_OK || !fileTags) return SME_OK;
    if (!tags && SmeTagList::Create(&tags) != SME_OK) return SME_ERR_MEMORY;
    return tags->Merge(fileTags);
}

SmeResult SmeCodecChoose(SmeSystem* system, SmeFile* file, uint32_t mode, const SmeSoundExInfo* exInfo,
                         SmeCodec** codec) {
    *codec = nullptr;
    SmePluginRegistry* registry = nullptr;
    SmeResult result = system->GetPluginRegistry(&registry);
    if (result != SME_OK) return result;
    // 0 stands for no suggestion, which leaves all codecs but the raw and user ones in the
    // running.
    const int suggested = exInfo ? exInfo->suggestedCodecType : 0;
    SmeTagList* collected = nullptr;
    int count = 0;
    registry->GetNumCodecs(&count);
    for (int i = 0; i < count && !*codec; ++i) {
        SmeCodecDesc* description = nullptr;
        if (registry->GetCodec(i, &description) != SME_OK) continue;
        const int type = description->type;
        if (mode & SME_MODE_OPEN_USER) {
            if (type != SME_CODEC_TYPE_USER) continue;
        } else if (mode & SME_MODE_OPEN_RAW) {
            if (type != SME_CODEC_TYPE_RAW) continue;
        } else {
            if (type == SME_CODEC_TYPE_RAW || type == SME_CODEC_TYPE_USER) continue;
            if (suggested && type != suggested &&
                !(suggested == SME_CODEC_TYPE_TAGS_ONLY && type == SME_CODEC_TYPE_TAG_READER))
                continue;
        }
        SmeCodec* candidate = nullptr;
        result = registry->CreateCodec(description, &candidate);
        if (result != SME_OK) break;
        // Only the state's pointer is set. The owning `file` member stays null, so releasing a
        // refused candidate leaves the caller's file open.
        candidate->state.file = file;
        candidate->state.fileSize = file->length;
        candidate->mode = mode;
        result = description->open ? description->open(&candidate->state, mode, exInfo) : SME_ERR_UNSUPPORTED;
        if (type == SME_CODEC_TYPE_TAG_READER) {
            // It only gathers the file's tags for whichever codec accepts the file.
            if (candidate->tags) {
                // The first tag reader's list is adopted as it is; a later one is merged into it
                // and then freed. Clearing the candidate's pointer keeps Discard from freeing a
                // list that was just adopted.
                if (!collected)
                    collected = candidate->tags;
                else
                    collected->Merge(candidate->tags);
                if (collected != candidate->tags) candidate->tags->Free();
                candidate->tags = nullptr;
            }
            Discard(candidate);
            // Overwrites whatever the tag reader returned, so its success or failure neither ends
            // the search nor becomes the final answer.
            result = SME_ERR_UNSUPPORTED;
            continue;
        }
        if (result == SME_OK) {
            *codec = candidate;
            break;
        }
        Discard(candidate);
        if (result != SME_ERR_UNSUPPORTED && result != SME_ERR_FILE_EOF) break;
    }
    if (!*codec) {
        if (collected) collected->Free();
        // The result is still OK if no codec matched the mode and type, so that case has to be
        // turned into a refusal here.
        return result == SME_OK || result == SME_ERR_FILE_EOF ? SME_ERR_UNSUPPORTED : result;
    }
    // The accepted codec ends up with the collected tags either way: it takes the list itself if
    // it has none, or merges it and the spare list is freed.
    if (collected) {
        if (!(*codec)->tags) {
            (*codec)->tags = collected;
        } else {
            (*codec)->tags->Merge(collected);
            collected->Free();
        }
    }
    return SME_OK;
}
