/*
 * Moves a model's animation forward by a number of ticks and turns the result into bone and
 * texture matrices. Advance steps the primary, fade and layer plays through PlayAdvance, which
 * also fires the sounds and spawns passed on the way, and returns the weight of the blend play.
 * That weight goes on to BonePass, which walks the bones in stored order on the world matrix
 * stack, mixes the plays' keys in Evaluate and finishes with the texture transforms. Both work on
 * the CModel's play states, so Advance has to run first for the weight and the positions to belong
 * together.
 */
#include <cmath>

#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelLocal.h"

using namespace IModel;

namespace {

// The BONE_ values split a bone's flags: 0x203 means pop 3 levels (low byte) and attach 2 action
// points (bits 8 to 12). The TEX_ values belong to a different word, the one stored behind the
// offset in a texture animation's data.
enum : uint32_t {
    BONE_POP_MASK = 0xFF,
    BONE_ACTION_POINTS_SHIFT = 8,
    BONE_ACTION_POINTS_MASK = 0x1F,
    BONE_LIGHT = 0x4000000,
    BONE_NO_SLOT = 0x10000000,
    BONE_FACING = 0x40000000,
    BONE_FACING_UPRIGHT = 0x80000000,
    TEX_LOOPS = 0x8000000,
    TEX_FLIP = 0x20000000,
};

// Blended loop seams need room for both halves.
constexpr int32_t SEAM_TICKS = 10000;

// Needs at least two keys, since KeySearch stops the program on fewer, so callers test count
// first. Reading b one key after a stays in range because KeySearch never returns the last index.
Vec3 Lerp3(const ModelKeyList& keys, int32_t time) {
    KeyPos at = KeySearch(keys, time);
    const float* a = keys.values + 3 * at.index;
    const float* b = a + 3;
    return {a[0] + at.fraction * (b[0] - a[0]), a[1] + at.fraction * (b[1] - a[1]), a[2] + at.fraction * (b[2] - a[2])};
}

// Unlike Lerp3 this accepts an empty list and gives no rotation, which Evaluate needs when just
// one of its two bones has rotation keys.
void Quat(const ModelKeyList& keys, int32_t time, float out[4]) {
    static const float identity[4] = {0, 0, 0, 1};
    if (!keys.count) {
        for (int i = 0; i < 4; ++i)
            out[i] = identity[i];
        return;
    }
    KeyPos at = KeySearch(keys, time);
    const float* a = keys.values + 4 * at.index;
    QuatBlend(a, a + 4, at.fraction, out);
}

Vec3 Add(const Vec3& a, const Vec3& b, float w) {
    return {a.x + w * b.x, a.y + w * b.y, a.z + w * b.z};
}

// Takes the rotation gathered so far out of the world matrix and puts the top view's in its place,
// so the bone's own and its parents' rotation are lost while the position stays. It therefore has
// to run after the bone's move and before its scale. At least one view must be on the stack.
void Facing(const ModelBone& bone) {
    const TArray<View>& views = s_model.views;
    if (!views.Count()) FATAL("m_count");
    GrTransformStrip(GR_TRANSFORM_WORLD, GR_MATRIX_STRIP_ROTATION);
    const View& view = views.Top();
    GrTransformMultiply(GR_TRANSFORM_WORLD, (bone.flags & BONE_FACING_UPRIGHT) ? view.upright : view.facing);
}

// One bone's local transform mixing a with weight 1 - w and b with weight w (b may be a, w 0).
void Evaluate(const ModelBone& a, int32_t ta, const ModelBone& b, int32_t tb, float w) {
    // The pivot comes from a alone and counts in full; only the key offsets are weighted, giving
    // pivot + (1 - w) * a + w * b. A bone without move keys adds nothing to the sum.
    const Vec3 pivot = {a.pivot[0], a.pivot[1], a.pivot[2]};
    Vec3 p = pivot;
    if (a.keys[0].count) p = Add(p, Lerp3(a.keys[0], ta), 1 - w);
    if (w != 0 && b.keys[0].count) p = Add(p, Lerp3(b.keys[0], tb), w);
    bool rotates = a.keys[1].count || (w != 0 && b.keys[1].count);
    if (rotates) {
        float q[4], qa[4], qb[4];
        Quat(a.keys[1], ta, qa);
        if (w != 0) {
            Quat(b.keys[1], tb, qb);
            QuatBlend(qa, qb, w, q);
        }
        float rows[3][4];
        QuatRows(w != 0 ? q : qa, p, rows);
        GrTransformMultiply(GR_TRANSFORM_WORLD, rows);
    } else {
        GrTransformTranslate(GR_TRANSFORM_WORLD, p);
    }
    if (a.flags & (BONE_FACING | BONE_FACING_UPRIGHT)) Facing(a);
    bool scales = a.keys[2].count || (w != 0 && b.keys[2].count);
    if (!scales) return;
    // A missing scale track counts as 1, not 0. With no keys in a, a scale of 3 in b and w = 0.25,
    // the result is 0.25 * 3 + 0.75 * 1 = 1.5.
    Vec3 sa = a.keys[2].count ? Lerp3(a.keys[2], ta) : Vec3{1, 1, 1};
    Vec3 s = sa;
    if (w != 0) {
        Vec3 sb = b.keys[2].count ? Lerp3(b.keys[2], tb) : Vec3{1, 1, 1};
        s = {w * sb.x + (1 - w) * sa.x, w * sb.y + (1 - w) * sa.y, w * sb.z + (1 - w) * sa.z};
    }
    GrTransformScale(GR_TRANSFORM_WORLD, s);
}

int32_t LastTime(const ModelKeyList& keys) {
    return keys.count ? keys.times[keys.count - 1] : 0;
}

void TextureTransforms(CModel* model, float w) {
    const ModelSkeleton* skeleton = model->m_skel;
    for (uint32_t k = 0; k < skeleton->m_texAnimCount; ++k) {
        const ModelTexAnim& anim = skeleton->m_texAnims[k];
        Vec3 offset;
        uint32_t flags;
        // The record is raw bytes, three floats and then the flags at byte 12, so it is copied out
        // instead of being read through a typed pointer.
        MemCopy(&offset, anim.data, sizeof offset);
        MemCopy(&flags, anim.data + 12, sizeof flags);
        const ModelKeyList& moves = anim.keys[0];
        const ModelKeyList& scales = anim.keys[1];
        int32_t time = model->m_primary.position;
        if (flags & TEX_LOOPS) {
            // A looping animation runs on the shared clock over the longer of its two tracks,
            // independent of the sequence. It has no second position to mix with, which is why
            // blend is off for it. A length of 0 must not reach the modulo.
            int32_t length = LastTime(moves) > LastTime(scales) ? LastTime(moves) : LastTime(scales);
            time = length > 0 ? (int32_t)(s_model.clock % length) : 0;
        }
        bool blend = !(flags & TEX_LOOPS) && w != 0;
        int32_t source = model->m_blend.position;
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        Vec3 move = offset;
        if (moves.count)
            move = blend ? Add(Add(offset, Lerp3(moves, source), w), Lerp3(moves, time), 1 - w)
                         : Add(offset, Lerp3(moves, time), 1);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, move);
        if (scales.count) {
            Vec3 s = Lerp3(scales, time);
            if (blend) s = Add(Add({0, 0, 0}, Lerp3(scales, source), w), s, 1 - w);
            GrTransformScale(GR_TRANSFORM_TEXTURE, s);
        }
        // Given last, this shift acts on the coordinates first, as -pivot does for bones, so the
        // scale works around the middle of the texture.
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-0.5f, -0.5f, 0});
        if (flags & TEX_FLIP) {
            // The half step cancels the one before, leaving 0.5 * u and -0.5 * v: the input 1, 1
            // becomes 0.5, -0.5 before the scale and move above apply.
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0});
            GrTransformScale(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1});
        }
        GrModelSetLocalTransform(model->m_grModel, k);
    }
}

// The keys of the animation block that plays the sequence, which may be a lineage skeleton's.
void FireSpawnKeys(CModel* model, const ModelSequence* sequence, int64_t from, int64_t to) {
    const ModelSkeleton* skeleton = Block(model, sequence);
    for (uint32_t i = 0; i < skeleton->m_spawnKeyCount; ++i) {
        const ModelSpawnKey& key = skeleton->m_spawnKeys[i];
        // The range includes from and excludes to, so a key lying exactly where one step ends and
        // the next begins fires once, in the later step.
        if (key.time != MODEL_SPAWN_PERMANENT && key.time >= from && key.time < to)
            Spawn(model, skeleton, key.time, key);
    }
}

void Fire(CModel* model, const ModelSequence* sequence, int64_t from, int64_t to) {
    if (from >= to) return;
    // Sound events take times counted from the sequence start, spawn keys the absolute ones: with
    // start 2000, a from of 2100 is passed here as 100 but to FireSpawnKeys as 2100.
    if (model->m_skel->m_soundEventCount && !(model->m_flags & MODEL_FLAG_NO_SOUNDS))
        SoundEventsFire(model, sequence, (int32_t)(from - sequence->start), (int32_t)(to - sequence->start));
    FireSpawnKeys(model, sequence, from, to);
}

} // namespace

// A lineage skeleton that cannot serve the instance's bones (not loaded, fewer bones) leaves the own one.
const ModelSkeleton* IModel::Block(const CModel* model, const ModelSequence* sequence) {
    // fileIndex counts from 1, with 0 meaning the own skeleton. The bone count test lets BonePass
    // index the returned skeleton with the own skeleton's bone numbers.
    const ModelSkeleton* own = model->m_skel;
    if (!sequence || !sequence->fileIndex) return own;
    const ModelSkeleton* listed = own->m_lineage[sequence->fileIndex - 1];
    return listed && listed->m_geoAnimCount >= own->m_geoAnimCount ? listed : own;
}

IModel::KeyPos IModel::KeySearch(const ModelKeyList& keys, int32_t time) {
    uint32_t n = keys.count;
    if (n < 2) FATAL("keyCount >= 2");
    // Times outside the keys hold the first or last value. The end is given as the last pair with
    // fraction 1, so that index + 1 can be read too. Inside, times 0, 100, 300 at time 150 give
    // index 1 and fraction 50 / 200 = 0.25.
    if (time <= keys.times[0]) return {0, 0.0f};
    if (time >= keys.times[n - 1]) return {n - 2, 1.0f};
    uint32_t lo = KeyIndexSearch(keys, time);
    int32_t t0 = keys.times[lo], t1 = keys.times[lo + 1];
    return {lo, (float)(time - t0) / (float)(t1 - t0)};
}

uint32_t IModel::KeyIndexSearch(const ModelKeyList& keys, int32_t time) {
    uint32_t n = keys.count;
    if (n < 2) FATAL("keyCount >= 2");
    // Here the last index itself can be returned, so callers that read a following key must handle
    // the end first, as KeySearch does.
    if (time >= keys.times[n - 1]) return n - 1;
    if (time < keys.times[0]) return 0;
    uint32_t lo = 0, hi = n - 1; // times[lo] <= time < times[hi]
    while (hi - lo > 1) {
        uint32_t mid = (lo + hi) / 2;
        if (keys.times[mid] <= time)
            lo = mid;
        else
            hi = mid;
    }
    // Keys that do not rise here would make KeySearch divide by zero or a negative span. Only the
    // pair found is tested, not the whole list.
    if (keys.times[lo + 1] <= keys.times[lo]) FATAL("keyTimes[lo+1]>keyTimes[lo]");
    return lo;
}

void IModel::QuatBlend(const float q0[4], const float q1[4], float f, float out[4]) {
    float dot = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    // q and -q are the same rotation, so a negative dot flips q1 and the blend takes the shorter
    // way round. For unit inputs this also keeps m at 0.5 or more, so the square root below cannot
    // become a division by zero.
    float s = dot >= 0 ? f : -f;
    float m = 0;
    for (int i = 0; i < 4; ++i) {
        out[i] = (1 - f) * q0[i] + s * q1[i];
        m += out[i] * out[i];
    }
    float k = 3 - m;
    // Two Newton steps for 1/sqrt(m) from 1 are exact enough near unit length.
    float scale = (m > 1.1f || m < 0.9f) ? 1 / std::sqrt(m) : k * (12 - m * k * k) * 0.0625f;
    for (int i = 0; i < 4; ++i)
        out[i] *= scale;
}

// Expects a unit quaternion; the translation fills the fourth column. The signs set the turning
// direction: z = w = 0.7071 gives 0, 1, 0 as the first row and -1, 0, 0 as the second.
void IModel::QuatRows(const float q[4], const Vec3& t, float rows[3][4]) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    rows[0][0] = 1 - 2 * (y * y + z * z);
    rows[0][1] = 2 * (x * y + z * w);
    rows[0][2] = 2 * (x * z - y * w);
    rows[0][3] = t.x;
    rows[1][0] = 2 * (x * y - z * w);
    rows[1][1] = 1 - 2 * (x * x + z * z);
    rows[1][2] = 2 * (y * z + x * w);
    rows[1][3] = t.y;
    rows[2][0] = 2 * (x * z + y * w);
    rows[2][1] = 2 * (y * z - x * w);
    rows[2][2] = 1 - 2 * (x * x + y * y);
    rows[2][3] = t.z;
}

float IModel::Envelope(const ModelFade& fade) {
    // Rises over rampIn, holds at 1, then falls over rampOut. With time 1000 and both ramps 200,
    // elapsed 50 gives 0.25 and elapsed 900 gives 0.5. A ramp of 0 is never divided by while
    // elapsed lies between 0 and time, which Advance ensures.
    float x = (float)fade.elapsed;
    if (x < fade.rampIn) return 1 - (fade.rampIn - x) / fade.rampIn;
    if (fade.time - fade.rampOut < x) return 1 - (x + fade.rampOut - fade.time) / fade.rampOut;
    return 1;
}

// Returns whether the play can still change the pose; Advance deletes a layer on false. A frozen
// play keeps its position yet reports true if its sequence has a length, so a frozen layer
// survives.
bool IModel::PlayAdvance(CModel* model, ModelPlayState* play, int32_t ticks) {
    const ModelSequence* sequence = play->sequence;
    if (!sequence) return false;
    // 64 bits keep position plus ticks from overflowing before the range is tested.
    int64_t s = sequence->start, e = sequence->end, loop = s + sequence->loopOffset;
    if (play->flags & MODEL_PLAY_FROZEN) return s != e;
    int64_t old = play->position, next = old + ticks;
    if (s <= next && next < e) {
        play->position = (int32_t)next;
        Fire(model, sequence, old, next);
        return true;
    }
    if (s == e) {
        play->position = (int32_t)next;
        return false;
    }
    if (play->flags & MODEL_PLAY_ONCE) {
        play->position = (int32_t)e;
        // The step that reaches the end still reports true so the last pose is drawn; the next one
        // finds old at the end and reports false.
        if (old >= e) return false;
        Fire(model, sequence, old, e);
        return true;
    }
    int64_t position = e;
    if (e > loop) {
        // The wrap goes to the loop point, not the start: with start 0, loop 40 and end 100, next
        // = 130 gives 40 + 90 % 60 = 70. Stepping backwards to -10 gives 100 - 110 % 60 = 50. A
        // loop point at or past the end holds the play at the end.
        if (next > e)
            position = loop + (next - loop) % (e - loop);
        else if (next < loop)
            position = e - (e - next) % (e - loop);
    }
    play->position = (int32_t)position;
    Fire(model, sequence, old, e);
    Fire(model, sequence, loop, position);
    return true;
}

// A still pose played from the model's own skeleton, firing nothing: its clock changes nothing drawn, so the model
// may rest while the clock runs.
bool IModel::ClockIdle(const CModel* model) {
    const ModelSkeleton* skeleton = model->m_skel;
    const ModelSequence* sequence = model->m_primary.sequence;
    return sequence && !(model->m_flags & (MODEL_FLAG_ANIMATED | MODEL_FLAG_ONE_SHOT)) &&
           !(model->m_state & MODEL_STATE_FADING_IN) && !sequence->fileIndex && !skeleton->m_soundEventCount &&
           !skeleton->m_spawnKeyCount;
}

float IModel::Advance(CModel* model, int32_t ticks) {
    if (PlayAdvance(model, &model->m_primary, ticks) && !ClockIdle(model)) model->m_flags |= MODEL_FLAG_CHANGED;
    ModelFade& fade = model->m_fade;
    float w = 0;
    bool fading = false;
    if (model->m_flags & MODEL_FLAG_BLEND) {
        fade.elapsed += ticks;
        fading = true;
        if (fade.elapsed <= 0 || fade.elapsed >= fade.time) {
            fade.elapsed = fade.time = 0;
            model->m_flags &= ~MODEL_FLAG_BLEND;
            fading = false;
        }
    } else if (fade.time) {
        fade.elapsed += ticks;
        fading = fade.elapsed > 0 && fade.elapsed < fade.time;
        if (!fading) fade.elapsed = fade.time = 0;
    } else if (!(model->m_primary.flags & (MODEL_PLAY_NO_FADE | MODEL_PLAY_ONCE)) && model->m_primary.sequence) {
        const ModelSequence& seq = *model->m_primary.sequence;
        int64_t p = model->m_primary.position, s = seq.start, e = seq.end;
        // Without an explicit fade, a long sequence looping to its very start gets its seam
        // smoothed. Requiring more than two seam lengths keeps the windows at both ends apart.
        if (!seq.loopOffset && e - s > 2 * SEAM_TICKS) {
            if (p - s < SEAM_TICKS) {
                model->m_blend = model->m_primary;
                model->m_blend.position = (int32_t)e;
                fade.ratio = 0;
                // The weight is 0.5 on the seam itself, an equal mix of first and last pose from
                // either side, and fades to 0 at SEAM_TICKS: 5000 ticks after the start it is
                // 0.25.
                w = 0.5f - (float)(p - s) / (2 * SEAM_TICKS);
            } else if (e - p < SEAM_TICKS) {
                model->m_blend = model->m_primary;
                model->m_blend.position = (int32_t)s;
                fade.ratio = 0;
                w = 0.5f - (float)(e - p) / (2 * SEAM_TICKS);
            }
        }
    }
    if (fading) {
        w = Envelope(fade) * fade.ratio;
        // The blend play moves only during a real fade; in a seam its position was just pinned to
        // the opposite end.
        if (PlayAdvance(model, &model->m_blend, ticks)) model->m_flags |= MODEL_FLAG_CHANGED;
    }
    TArray<ModelLayer>& layers = model->m_layers;
    for (unsigned i = 0; i < layers.Count();) {
        if (PlayAdvance(model, &layers[i].play, ticks)) {
            model->m_flags |= MODEL_FLAG_CHANGED;
            ++i;
        } else {
            // Order matters, because BonePass walks the layers once alongside the bones. i stays
            // put since the next layer has moved into its place.
            layers.DeleteOrdered(i);
        }
    }
    return w;
}

IModel::AttachCursors IModel::BonePass(CModel* model, float w) {
    const ModelSkeleton* skeleton = model->m_skel;
    const ModelSkeleton* a1 = Block(model, model->m_primary.sequence);
    // Without a weight the blend sequence is not looked at, and a1 merely fills Evaluate's second
    // bone, which is ignored at w = 0.
    const ModelSkeleton* a2 = w != 0 ? Block(model, model->m_blend.sequence) : a1;
    int32_t t1 = model->m_primary.position, t2 = model->m_blend.position;
    const TArray<ModelLayer>& layers = model->m_layers;
    unsigned layer = 0, slot = 0, depth = 0;
    AttachCursors cursors = {};
    for (uint32_t i = 0; i < skeleton->m_geoAnimCount; ++i) {
        const ModelBone& b1 = a1->m_bones[i];
        // Back to the parent's matrix, then a level of its own; never below the levels the pass opened.
        unsigned pop = b1.flags & BONE_POP_MASK;
        // At depth 3 a pop of 2 and the push that follows give depth 2. A first bone asking for a
        // pop at depth 0 gets none.
        if (pop > depth) pop = depth;
        if (pop) GrTransformPop(GR_TRANSFORM_WORLD, pop);
        GrTransformPush(GR_TRANSFORM_WORLD);
        depth = depth - pop + 1;
        // Relies on the layers being sorted by bone number. A bone with layers mixes the primary
        // pose with the layer's own weight and leaves w out.
        while (layer < layers.Count() && layers[layer].bone < i)
            ++layer;
        if (layer < layers.Count() && layers[layer].bone == i) {
            for (; layer < layers.Count() && layers[layer].bone == i; ++layer) {
                const ModelLayer& entry = layers[layer];
                const ModelBone& be = Block(model, entry.play.sequence)->m_bones[i];
                Evaluate(b1, t1, be, entry.play.position, entry.weight);
            }
        } else {
            Evaluate(b1, t1, a2->m_bones[i], t2, w);
        }
        // Lights and action points come before the shift below, while the matrix origin still sits
        // on the bone's pivot.
        if (b1.flags & BONE_LIGHT) AttachLight(model, &cursors);
        if (unsigned points = (b1.flags >> BONE_ACTION_POINTS_SHIFT) & BONE_ACTION_POINTS_MASK)
            AttachActionPoints(model, points, &cursors);
        // Lets the matrix take points given in model space. Child bones inherit it, so their
        // pivots are in model space as well.
        GrTransformTranslate(GR_TRANSFORM_WORLD, {-b1.pivot[0], -b1.pivot[1], -b1.pivot[2]});
        // Such a bone still moves its children but uses up no slot, so slot and bone numbers drift
        // apart after it.
        if (b1.flags & BONE_NO_SLOT) continue;
        // The graphics model has slots for the bones its geometry uses only.
        if (slot < model->m_geom->m_groupCount) {
            GrModelSetTransform(model->m_grModel, slot);
            if (model->m_grModel2 && (model->m_flags & MODEL_FLAG_EFFECT_BONES))
                GrModelSetTransform(model->m_grModel2, slot);
        }
        ++slot;
    }
    // The final pop count closes what the bones left open; closing exactly that keeps damaged files balanced.
    if (depth) GrTransformPop(GR_TRANSFORM_WORLD, depth);
    TextureTransforms(model, w);
    return cursors;
}
