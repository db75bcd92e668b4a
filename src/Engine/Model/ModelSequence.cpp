/*
 * Chooses which animation sequences a model plays and answers queries about them. A sequence plays
 * either as the primary one, through Start, which sets up a fade from the old one and passes the
 * change on to linked children, or as layers on single bones, through LayerPlay. Lookups are
 * binary searches, so a skeleton's sequences must be sorted by id, and the global fallback table
 * is kept sorted as it is filled. Most entry points leave a model without sequences alone, because
 * the lookups would otherwise return an element that does not exist.
 */
#include "Base/Rtl/Log.h"
#include "Engine/Model/ModelFileLocal.h"
#include "Engine/Model/ModelLocal.h"

using namespace IModel;

namespace {

// A fallback entry with this replacement is treated as if there were none.
constexpr uint32_t NO_REPLACEMENT = 0xFFFFFFFF;
constexpr int32_t CROSSFADE_TICKS = 20000;

int32_t Ticks(float seconds) {
    return (int32_t)(seconds * MODEL_TICKS_PER_SECOND);
}

// Gives the first index whose id is not below the one asked for, or m_seqCount if there is none.
// With ids 3, 5, 5, 9, asking for 5 gives 1, 6 gives 3 and 10 gives 4.
uint32_t LowerBound(const ModelSkeleton* skeleton, uint32_t id) {
    uint32_t lo = 0, hi = skeleton->m_seqCount;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (skeleton->m_sequences[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Tries the id itself, then its replacement from the fallback table, then settles for sequence 0,
// so the skeleton must have at least one sequence. A replacement is looked up in the skeleton
// only; its own fallback is not followed. Where several sequences share an id, the first is taken.
const ModelSequence* Find(const ModelSkeleton* skeleton, uint32_t id) {
    uint32_t at = LowerBound(skeleton, id);
    if (at < skeleton->m_seqCount && skeleton->m_sequences[at].id == id) return &skeleton->m_sequences[at];
    const TArray<ModelFallback>& fallback = s_model.fallback;
    uint32_t lo = 0, hi = fallback.Count();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (fallback[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < fallback.Count() && fallback[lo].id == id && fallback[lo].replacement != NO_REPLACEMENT) {
        uint32_t replacement = fallback[lo].replacement;
        at = LowerBound(skeleton, replacement);
        if (at < skeleton->m_seqCount && skeleton->m_sequences[at].id == replacement) return &skeleton->m_sequences[at];
    }
    return &skeleton->m_sequences[0];
}

struct Group {
    uint32_t first, count;
};

// Logs with the model's display name.
template <typename... Args> void Log(int type, const char* format, const ModelSkeleton* skeleton, Args... args) {
    char16_t shown[MAX_PATH];
    LogMsgA(type, format, IModelFile::DisplayName(skeleton->m_name, shown, MAX_PATH), args...);
}

// Finds the run of sequences sharing an id. With ids 3, 5, 5, 9, id 5 gives first 1 and count 2. A
// missing id gives count 0, and first is then merely where it would stand.
Group Range(const ModelSkeleton* skeleton, uint32_t id) {
    uint32_t first = LowerBound(skeleton, id), end = first;
    while (end < skeleton->m_seqCount && skeleton->m_sequences[end].id == id)
        ++end;
    return {first, end - first};
}

const ModelSequence* Indexed(const ModelSkeleton* skeleton, uint32_t index) {
    if (index >= skeleton->m_seqCount) FATAL("seqIndex < m_skel->m_seqCount");
    return &skeleton->m_sequences[index];
}

// Starts the sequence on children that follow their parent. Each child looks the id up in its own
// skeleton, so its fallback may differ, and Start then calls this for the child's children in
// turn.
void Propagate(CModel* model, uint32_t id) {
    if (!model->m_linkCount) return;
    for (unsigned i = 0; i < model->m_actionPoints.Count(); ++i) {
        ModelActionPoint& slot = model->m_actionPoints[i];
        for (unsigned c = 0; c < slot.children.Count(); ++c) {
            CModel* child = slot.children[c];
            if (!(child->m_flags & MODEL_FLAG_FOLLOW_SEQUENCE) || !child->m_skel->m_seqCount) continue;
            // A child keeps its own play flags rather than taking the parent's.
            uint32_t flags = child->m_primary.flags;
            // With the keep flag, a child already playing the sequence carries on from its
            // position instead of restarting.
            if (slot.id == 36543 || (child->m_flags & MODEL_FLAG_ONE_SHOT)) flags |= MODEL_PLAY_KEEP;
            SequenceStart(child, id, flags);
        }
    }
}

// Makes a sequence the primary one. The old primary becomes the fading sequence only if it carries
// the larger part of the pose at this moment; otherwise the fade in progress goes on and just the
// primary beneath it changes.
void Start(CModel* model, const ModelSequence* sequence, uint32_t flags) {
    ModelFade& fade = model->m_fade;
    // The same sequence with the keep flag takes the new play flags but holds its position and
    // fade. Children are not told.
    if ((flags & MODEL_PLAY_KEEP) && model->m_primary.sequence == sequence) {
        model->m_primary.flags = flags;
        model->m_flags |= MODEL_FLAG_CHANGED;
        return;
    }
    if (flags & MODEL_PLAY_NO_FADE) {
        // Cancels a running fade as well, so the new sequence takes over at once.
        fade.ratio = 0;
        fade.elapsed = fade.time = 0;
        model->m_flags &= ~MODEL_FLAG_BLEND;
    } else if (model->m_flags & MODEL_FLAG_BLEND) {
        // The weight the blended sequence holds now; the primary has the rest.
        float w = Envelope(fade) * fade.ratio;
        if (w < 0.5f) {
            // The primary outweighs the blend, so it is what must fade out, starting from its
            // present share. With w at 0.3 the new ratio is 0.7 and the fade time is 0.06 seconds
            // in ticks.
            model->m_blend = model->m_primary;
            fade.ratio = 1 - w;
            fade.time = (int32_t)(w * 0.2f * MODEL_TICKS_PER_SECOND);
            fade.rampIn = 0;
            fade.rampOut = fade.time;
        }
    } else {
        // A fade that has run its time no longer counts, so w is 0 and a whole cross-fade follows.
        float w = fade.elapsed < fade.time ? Envelope(fade) * fade.ratio : 0;
        if (w < 0.5f) {
            model->m_blend = model->m_primary;
            // The old primary starts at full weight, with no ramp in, and ramps out over the
            // entire fade.
            fade = {0, 1.0f, CROSSFADE_TICKS, 0, CROSSFADE_TICKS};
        }
    }
    model->m_primary = {flags, (flags & MODEL_PLAY_AT_END) ? sequence->end : sequence->start, sequence};
    model->m_flags |= MODEL_FLAG_CHANGED;
    // Children receive the id of the sequence found, not the one requested: if a fallback turned
    // 10 into 4, they are asked for 4.
    Propagate(model, sequence->id);
}

} // namespace

void IModel::SequenceStart(CModel* model, uint32_t id, uint32_t playFlags) {
    if (model->m_skel->m_seqCount) Start(model, Find(model->m_skel, id), playFlags);
}

void ModelSetSequence(HModel model, uint32_t id, uint32_t playFlags) {
    SequenceStart(Resolve(model), id, playFlags);
}

// The index must be in range, unless the skeleton has no sequences, in which case the call does
// nothing.
void ModelSetSequenceIndex(HModel model, unsigned index, uint32_t playFlags) {
    CModel* instance = Resolve(model);
    if (instance->m_skel->m_seqCount) Start(instance, Indexed(instance->m_skel, index), playFlags);
}

// Blends a sequence over the primary, which keeps playing unchanged. The request is dropped
// without notice if such a blend is already running.
void ModelSetSequenceBlend(HModel model, unsigned index, float startOffset, float blendTime, float rampIn,
                           float rampOut, float blendRatio) {
    CModel* instance = Resolve(model);
    // Written as a negated range test so that a ratio that is not a number fails too.
    if (!(blendRatio > 0 && blendRatio <= 1.0f)) FATAL("blendRatio > 0 && blendRatio <= 1.0f");
    int32_t offset = Ticks(startOffset), time = Ticks(blendTime), in = Ticks(rampIn), out = Ticks(rampOut);
    const ModelSkeleton* skeleton = instance->m_skel;
    if (!skeleton->m_seqCount) return;
    // The sum is taken in 64 bits, as two long ramps could overflow 32.
    if ((int64_t)in + out > time) FATAL("rampInTime+rampOutTime<=blendTime");
    if (instance->m_flags & MODEL_FLAG_BLEND) return;
    const ModelSequence* sequence = Indexed(skeleton, index);
    // An offset past the end stops at the end: start 1000, end 5000 and offset 6000 give 5000. The
    // 64-bit sum keeps a huge offset from wrapping round.
    int64_t position = (int64_t)sequence->start + offset;
    instance->m_blend = {0, (int32_t)(position < sequence->end ? position : sequence->end), sequence};
    instance->m_fade = {0, blendRatio, time, in, out};
    instance->m_flags |= MODEL_FLAG_BLEND | MODEL_FLAG_CHANGED;
    Propagate(instance, sequence->id);
}

// Plays the first sequence with this id as layers. No fallback is used here: an unknown id is
// logged and ignored.
void ModelPlaySequence(HModel model, uint32_t id, float weight, uint32_t playFlags) {
    CModel* instance = Resolve(model);
    const ModelSkeleton* skeleton = instance->m_skel;
    if (!skeleton->m_seqCount) return;
    Group group = Range(skeleton, id);
    if (!group.count) {
        Log(LOG_TYPE_DEBUG, "model %S has no deformers for sequence 0x%x", skeleton, id);
        return;
    }
    LayerPlay(instance, Indexed(skeleton, group.first), weight, playFlags);
}

// Collects the bone list of the first record matching both id and sub-index. A record holds four
// little-endian words or more: id, sub-index, bone count, then the bones from byte 12, so the
// third bone is at byte 20. Without a match the array is left as it was.
bool IModel::DeformerBones(const ModelSkeleton* block, uint32_t id, uint32_t subIndex, TArray<uint32_t>* bones) {
    const ModelRecordTable& deformers = block->m_tables[MODEL_SKEL_TABLE_DEFORMERS];
    for (uint32_t i = 0; i < deformers.count; ++i) {
        const uint8_t* record = deformers.records[i];
        if (ReadLe32(record) != id || ReadLe32(record + 4) != subIndex) continue;
        const uint32_t count = ReadLe32(record + 8);
        bones->SetCount(count);
        for (uint32_t b = 0; b < count; ++b)
            (*bones)[b] = ReadLe32(record + 12 + 4 * b);
        return true;
    }
    return false;
}

// Plays a sequence on the bones its deformer record names, one layer for each. If layers of the
// sequence exist already, they are updated in place and no new ones are made.
void IModel::LayerPlay(CModel* instance, const ModelSequence* sequence, float weight, uint32_t playFlags) {
    const ModelSkeleton* skeleton = instance->m_skel;
    uint32_t id = sequence->id;
    float x = weight > 1 ? 1.0f : weight > 0 ? weight : 0.0f; // not a number counts as 0
    bool found = false;
    for (unsigned i = 0; i < instance->m_layers.Count(); ++i) {
        ModelLayer& layer = instance->m_layers[i];
        if (layer.play.sequence != sequence) continue;
        found = true;
        layer.play.flags = playFlags;
        // Without the keep flag the existing layers start again; their bone and weight stay as
        // they were.
        if (!(playFlags & MODEL_PLAY_KEEP)) layer.play.position = sequence->start;
    }
    if (found) {
        instance->m_flags |= MODEL_FLAG_CHANGED;
        return;
    }
    TArray<uint32_t> bones;
    if (!DeformerBones(Block(instance, sequence), id, 0, &bones)) {
        Log(LOG_TYPE_DEBUG, "model %S has no deformers for sequence 0x%x:%d", skeleton, id, 0);
        return;
    }
    TArray<ModelLayer>& layers = instance->m_layers;
    for (unsigned i = 0; i < bones.Count(); ++i) {
        // With 10 bones, entries 1 to 10 become bones 0 to 9, while 0 and 11 are skipped.
        if (!bones[i] || bones[i] > skeleton->m_geoAnimCount) continue; // counted from 1
        unsigned at = layers.Count();
        // Searching from the back keeps layers sorted by bone, and puts a new layer behind older
        // ones on the same bone.
        while (at && layers[at - 1].bone > bones[i] - 1)
            --at;
        *layers.InsertAt(at) = {{playFlags, sequence->start, sequence}, bones[i] - 1, x};
    }
}

void ModelSetSequencePosition(HModel model, uint32_t id, float fraction) {
    CModel* instance = Resolve(model);
    const ModelSkeleton* skeleton = instance->m_skel;
    if (!skeleton->m_seqCount) return;
    const ModelSequence* sequence = Indexed(skeleton, Range(skeleton, id).first);
    float f = fraction > 1 ? 1.0f : fraction > 0 ? fraction : 0.0f;
    // A quarter of the way from 1000 to 5000 is 2000. The fraction was limited to 0 to 1, so the
    // position stays inside the sequence.
    int32_t position = sequence->start + (int32_t)(f * (float)(sequence->end - sequence->start));
    for (unsigned i = 0; i < instance->m_layers.Count(); ++i)
        if (instance->m_layers[i].play.sequence == sequence) instance->m_layers[i].play.position = position;
}

void ModelStopSequence(HModel model, uint32_t id) {
    CModel* instance = Resolve(model);
    const ModelSkeleton* skeleton = instance->m_skel;
    if (!skeleton->m_seqCount) return;
    const ModelSequence* sequence = Indexed(skeleton, Range(skeleton, id).first);
    // Runs backwards because a deletion moves the later layers down; the ordered delete preserves
    // their sorting by bone.
    for (unsigned i = instance->m_layers.Count(); i-- > 0;)
        if (instance->m_layers[i].play.sequence == sequence) instance->m_layers.DeleteOrdered(i);
}

void ModelGetSequenceRange(HModel model, uint32_t id, unsigned* seqCount, unsigned* seqStartIndex) {
    CModel* instance = Resolve(model);
    if (!seqCount) FATAL("seqCount");
    if (!seqStartIndex) FATAL("seqStartIndex");
    // An empty skeleton needs no check here: Range gives count 0 and index 0.
    Group group = Range(instance->m_skel, id);
    *seqCount = group.count;
    *seqStartIndex = group.first;
}

// Returns the length in ticks and fills in the same length times 0.00001, so 250000 ticks are
// reported as 2.5. A bad index is logged and answered with sequence 0; a skeleton without
// sequences gives zeros.
int32_t ModelGetSequenceInfo(HModel model, unsigned index, ModelSequenceInfo* data) {
    CModel* instance = Resolve(model);
    if (!data) FATAL("data");
    const ModelSkeleton* skeleton = instance->m_skel;
    *data = {};
    if (!skeleton->m_seqCount) return 0;
    if (index >= skeleton->m_seqCount) {
        char16_t shown[MAX_PATH];
        LogMsgA(LOG_TYPE_ERROR, "Attempt to query invalid sequence %d on model %S", index,
                IModelFile::DisplayName(skeleton->m_name, shown, MAX_PATH));
        index = 0;
    }
    const ModelSequence& sequence = skeleton->m_sequences[index];
    int32_t length = sequence.end - sequence.start;
    *data = {sequence.id, (float)length * 0.00001f, sequence.value};
    return length;
}

// An index out of range gives null and a count of 0, without logging. The keys belong to the
// skeleton and are not copied.
const ModelSeqKey* ModelGetSequenceKeys(HModel model, unsigned index, unsigned* count) {
    CModel* instance = Resolve(model);
    if (!count) FATAL("count");
    const ModelSkeleton* skeleton = instance->m_skel;
    *count = 0;
    if (index >= skeleton->m_seqCount) return nullptr;
    *count = skeleton->m_sequences[index].keyCount;
    return skeleton->m_sequences[index].keys;
}

// Appends to the array without clearing it; an id shared by several sequences is added once for
// each.
void ModelGetSequenceIds(HModel model, TArray<uint32_t>* sequenceArray) {
    CModel* instance = Resolve(model);
    if (!sequenceArray) FATAL("sequenceArray");
    for (uint32_t i = 0; i < instance->m_skel->m_seqCount; ++i)
        sequenceArray->Add(instance->m_skel->m_sequences[i].id);
}

// May be called once only, even if the first call passed no pairs.
void ModelSetSequenceFallbacks(unsigned pairCount, const uint32_t (*pairs)[2]) {
    if (s_model.fallbackSet) FATAL("!s_fallback");
    s_model.fallbackSet = true;
    TArray<ModelFallback>& fallback = s_model.fallback;
    for (unsigned i = 0; i < pairCount; ++i) {
        unsigned at = fallback.Count();
        // Insertion keeps the table sorted for the binary search in Find. Of two pairs with the
        // same id, the earlier stays in front and is the one found.
        while (at && fallback[at - 1].id > pairs[i][0])
            --at;
        *fallback.InsertAt(at) = {pairs[i][0], pairs[i][1]};
    }
}
