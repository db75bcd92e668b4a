/*
 * Draws fading ribbons that trail a model between two of its action points. AvStreakCreate samples
 * the points, builds the texture, material and vertex buffer, and links the streak into a shared
 * list that holds a reference. AvStreakUpdateAll then fades each streak's segments, adds those
 * that have come due and hands out a model handle for drawing, or unlinks and releases a streak
 * that is done. The list of free slots is shared by all streaks, so its contents have meaning
 * within a single streak's update.
 */
#include <cmath>
#include <cstring>

#include "AgentView/AgentViewLocal.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstColor.h"
#include "Const/ConstStore.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Math/Math.h"

namespace IAgentView {

constexpr uint32_t STREAK_FVF = 0x109; // position, diffuse colour, one texture-coordinate pair
// 12 bytes of position, 4 of colour and 8 of texture coordinates; this has to agree with
// STREAK_FVF and the offsets in Put.
constexpr unsigned VERTEX_BYTES = 24;
// The colour starts at offset 12 and is stored low byte first, so its alpha is at 12 + 3.
constexpr unsigned ALPHA_BYTE = 15; // the colour's top byte
// Two separate triangles, so the corners on their common diagonal are stored twice.
constexpr unsigned SEGMENT_VERTICES = 6;
constexpr uint32_t STREAK_POINT = 0x5D820664;
constexpr float FALLBACK_HALF = 5;
constexpr float STREAK_DURATION_LIMIT = 60;
constexpr uint32_t HSTREAK_KEY = HandleKey("strk");

static Streaks& S() {
    return s_av->streaks;
}

// The streak owns these handles; m_model is a duplicate, so the creator's own handle is
// unaffected.
AvStreak::~AvStreak() {
    HandleCloseSafe(m_model);
    HandleCloseSafe(m_dynaset);
    HandleCloseSafe(m_grModel);
}

// A then B; with the fallback a vertical pair about action point 0.
static bool Sample(HModel model, bool allowFallback, Vec3 points[2]) {
    if (AvGetActionPoints(model, STREAK_POINT, 2, points)) return true;
    Vec3 centre;
    // A centre at z 20 gives A at 15 and B at 25.
    if (!allowFallback || !AvGetActionPoint(model, 0, &centre)) return false;
    points[0] = {centre.x, centre.y, centre.z - FALLBACK_HALF};
    points[1] = {centre.x, centre.y, centre.z + FALLBACK_HALF};
    return true;
}

static HGrTexture ClassTexture(const ConstStreakClass& c) {
    HGrTexture texture;
    if (c.textureFileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(c.textureFileId, path);
        texture = GrTextureLoad(path, 0x40);
    } else {
        const uint32_t color = 0xFFC04040;
        texture = GrTextureCreateSolidEx(&color, 0x40);
    }
    // Negative factors pass as they are: the adjustment clamps its channels.
    float shift[3];
    ConstColorShiftToFloats(c.hueShift, c.saturationShift, c.valueShift, shift);
    GrTextureAdjustColor(texture, 0, 1, shift[0], shift[1], shift[2]);
    return texture;
}

// Null does not always mean failure: with STREAK_FLAG_NO_HANDLE the streak exists and runs, held
// by the list alone. The limit test is written as a negation so that a NaN duration is refused as
// well.
HStreak AvStreakCreate(uint32_t streakClass, HModel model, float duration, uint32_t flags, bool allowFallback) {
    ASSERT(streakClass < STREAK_CLASSES);
    // A duration from a server's flight time is held under the limit rather than fatal.
    if (!(duration < STREAK_DURATION_LIMIT)) {
        AvLogf(LOG_TYPE_ERROR, "Streak duration %g refused", (double)duration);
        return nullptr;
    }
    if (!model || !(duration > 0)) return nullptr;
    Vec3 points[2];
    if (!Sample(model, allowFallback, points) || !std::isfinite(points[1].x)) return nullptr;
    const ConstStreakClass* c = ConstStreakGetClass(streakClass);
    if (!c->segments || !(c->fadeTime > 0)) return nullptr; // class 0 draws nothing

    AvStreak* streak = new (__FILE__, __LINE__) AvStreak;
    streak->m_class = c;
    streak->m_alpha = c->alpha;
    // Segments per unit of time: 20 segments over 0.5 make 40.
    streak->m_createRate = (float)c->segments / duration;
    streak->m_fadeTime = c->fadeTime;
    // Alpha lost per unit of time: 200 over a fade time of 0.5 makes 400, so a step of 0.05 takes
    // off 20.
    streak->m_fadeRate = c->alpha / c->fadeTime;
    streak->m_dynaset = GrDynasetCreate(STREAK_FVF, 0);
    HGrTexture texture = ClassTexture(*c);
    const uint32_t texOp = 7, texFlags = 0x21;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0xC2, 0);
    const HGrGeoset geometry = (HGrGeoset)streak->m_dynaset;
    streak->m_grModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // The model is used after these closes, so it has to hold references of its own.
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    GrTransformLoadIdentity(2);
    GrModelSetTransform(streak->m_grModel, 0);
    GrModelSetLayer(streak->m_grModel, 2);
    // Both stored samples start at the same place, so the first spline sees no movement before it.
    streak->m_earlier[0] = streak->m_previous[0] = points[0];
    streak->m_earlier[1] = streak->m_previous[1] = points[1];
    streak->m_model = (HModel)HandleDuplicate(model);
    // This reference belongs to the list and is given back by the Release that follows each
    // Unlink.
    streak->AddRef();
    S().list.Link(streak, LIST_LINK_BEFORE, nullptr);
    if (flags & STREAK_FLAG_NO_HANDLE) return nullptr;
    return (HStreak)HandleCreate(streak, "HStreak", HSTREAK_KEY, nullptr, nullptr);
}

static uint8_t* Vertex(uint8_t* vertices, unsigned slot, unsigned index) {
    return vertices + (slot * SEGMENT_VERTICES + index) * VERTEX_BYTES;
}

// Works in signed arithmetic and stops at 0; in a byte, 10 - 20 would wrap to 246 and light the
// vertex up again.
static uint8_t Fade(uint8_t* vertex, int32_t fade) {
    const int32_t alpha = vertex[ALPHA_BYTE] - fade;
    vertex[ALPHA_BYTE] = (uint8_t)(alpha > 0 ? alpha : 0);
    return vertex[ALPHA_BYTE];
}

// The box only grows, so it still covers places whose segments have faded.
static void Widen(AvStreak* s, const Vec3& p) {
    ASSERT(p.x != HUGE_VALF);
    s->m_max = {std::fmax(s->m_max.x, p.x), std::fmax(s->m_max.y, p.y), std::fmax(s->m_max.z, p.z)};
    s->m_min = {std::fmin(s->m_min.x, p.x), std::fmin(s->m_min.y, p.y), std::fmin(s->m_min.z, p.z)};
}

static void Put(uint8_t* vertex, const Vec3& p, float u, float v, uint8_t alpha) {
    memcpy(vertex, &p, 12);
    // The material adds the vertex colour to the texture's: black keeps the class's colour.
    const uint32_t color = (uint32_t)alpha << 24;
    memcpy(vertex + 12, &color, 4);
    memcpy(vertex + 16, &u, 4);
    memcpy(vertex + 20, &v, 4);
}

// Writes one segment from the end of the last one to the point at fraction x between the previous
// sample and the new one. It has to run before m_created and m_lastSegment move on, since both
// describe the segment before this one.
static void FillSegment(AvStreak* s, uint8_t* vertices, unsigned slot, float x, const Vec3 sample[2]) {
    Vec3 a0 = s->m_previous[0], b0 = s->m_previous[1];
    uint8_t alphaB0 = s->m_alpha, alphaA0 = s->m_alpha;
    if (s->m_lastSegment >= 0) {
        // Vertices 2 and 5 are the far ends of A and B. Copying them with their faded alpha joins
        // the segments without a gap or a jump in brightness.
        const uint8_t* a1 = Vertex(vertices, (unsigned)s->m_lastSegment, 2);
        const uint8_t* b1 = Vertex(vertices, (unsigned)s->m_lastSegment, 5);
        memcpy(&a0, a1, 12);
        memcpy(&b0, b1, 12);
        alphaA0 = a1[ALPHA_BYTE];
        alphaB0 = b1[ALPHA_BYTE];
    }
    Vec3 a1, b1;
    uint8_t alphaA1 = s->m_alpha, alphaB1 = s->m_alpha;
    if (x == 1) {
        a1 = sample[0];
        b1 = sample[1];
    } else {
        GmCamSplinePoint(x, &s->m_earlier[0].x, &s->m_previous[0].x, &sample[0].x, &a1.x);
        GmCamSplinePoint(x, &s->m_earlier[1].x, &s->m_previous[1].x, &sample[1].x, &b1.x);
        // Climbs from the last segment's alpha to the full one. From 100 to 200 in four segments,
        // each starting where the one before ended, the values are 125, 163, 191 and 200.
        alphaA1 = (uint8_t)std::lround(x * (s->m_alpha - alphaA0) + alphaA0);
        alphaB1 = (uint8_t)std::lround(x * (s->m_alpha - alphaB0) + alphaB0);
    }
    // Each segment covers a tenth of the texture, so ten go across it once.
    const float u0 = 0.1f * (float)s->m_created, u1 = u0 + 0.1f;
    Put(Vertex(vertices, slot, 0), b0, u0, 0, alphaB0);
    Put(Vertex(vertices, slot, 1), a0, u0, 1, alphaA0);
    Put(Vertex(vertices, slot, 2), a1, u1, 1, alphaA1);
    Put(Vertex(vertices, slot, 3), b0, u0, 0, alphaB0);
    Put(Vertex(vertices, slot, 4), a1, u1, 1, alphaA1);
    Put(Vertex(vertices, slot, 5), b1, u1, 0, alphaB1);
    Widen(s, a1);
    Widen(s, b1);
}

// Returns true when the streak should be dropped. Fading comes first, so that slots emptied in
// this step can be refilled in it.
static bool Update(AvStreak* s, float elapsed) {
    TArray<uint32_t>& freeSlots = S().freeSlots;
    freeSlots.Trunc(0);
    bool done = true;
    uint8_t* vertices = nullptr;
    if (s->m_slots) {
        const int32_t fade = (int32_t)std::lround(elapsed * s->m_fadeRate);
        vertices = (uint8_t*)GrDynasetLockVertices(s->m_dynaset, s->m_slots * SEGMENT_VERTICES);
        for (unsigned slot = 0; slot < s->m_slots; ++slot) {
            for (unsigned v : {0u, 1u, 3u})
                Fade(Vertex(vertices, slot, v), fade);
            // The far edge is the younger one and decides whether the slot is still visible.
            const uint8_t a = Fade(Vertex(vertices, slot, 2), fade);
            Fade(Vertex(vertices, slot, 4), fade);
            const uint8_t b = Fade(Vertex(vertices, slot, 5), fade);
            if (a || b) {
                done = false;
            } else {
                freeSlots.Add(slot);
                // The freed slot may be overwritten below, so the next segment must not join onto
                // it; it starts from the previous sample instead.
                if (s->m_lastSegment == (int32_t)slot) s->m_lastSegment = -1;
            }
        }
    }
    // Nothing is visible before the first segment, and that must not end the streak.
    if (!s->m_created) done = false;
    ASSERT(s->m_age >= 0.0f);
    s->m_age += elapsed;
    // The total due by now, capped at the class's segments: rate 40 at age 0.25 gives 10.
    const uint32_t due = (uint32_t)std::floor(std::fmin(s->m_createRate * s->m_age, (float)s->m_class->segments));
    if (s->m_created < due) {
        Vec3 sample[2];
        const bool sampled = Sample(s->m_model, true, sample);
        // Losing the points ends the streak at once, even with segments still visible.
        if (!sampled || !std::isfinite(sample[1].x)) {
            done = true;
        } else {
            done = false;
            if (!s->m_created) {
                Widen(s, sample[0]);
                Widen(s, sample[1]);
            }
            const uint32_t count = due - s->m_created;
            // The segments due share the movement since the last sample: four use x = 0.25, 0.5,
            // 0.75 and 1, the last being exactly the new sample.
            for (uint32_t k = 1; k <= count; ++k) {
                unsigned slot;
                if (freeSlots.Count()) {
                    slot = freeSlots.Top();
                    freeSlots.Trunc(freeSlots.Count() - 1);
                } else {
                    slot = s->m_slots++;
                    // The lock covers a fixed number of vertices, so growing needs a new one, and
                    // the old pointer is dropped. Earlier vertices have to survive this, because
                    // FillSegment reads the last segment from the new pointer.
                    if (vertices) GrDynasetUnlockVertices(s->m_dynaset, s->m_min, s->m_max);
                    vertices = (uint8_t*)GrDynasetLockVertices(s->m_dynaset, s->m_slots * SEGMENT_VERTICES);
                }
                FillSegment(s, vertices, slot, (float)k / (float)count, sample);
                ++s->m_created;
                s->m_lastSegment = (int32_t)slot;
            }
            s->m_earlier[0] = s->m_previous[0];
            s->m_earlier[1] = s->m_previous[1];
            s->m_previous[0] = sample[0];
            s->m_previous[1] = sample[1];
        }
    }
    if (vertices) GrDynasetUnlockVertices(s->m_dynaset, s->m_min, s->m_max);
    return done;
}

// Appends duplicated handles, which become the array owner's to close, and returns whether there
// were any.
bool AvStreakUpdateAll(float elapsed, TArray<HGrModel>* models) {
    Streaks& st = S();
    const unsigned first = models->Count();
    for (AvStreak *s = st.list.Head(), *next; s; s = next) {
        // Taken before the update, because releasing s may destroy it along with its link.
        next = st.list.Next(s);
        if (Update(s, elapsed)) {
            s->m_link.Unlink();
            s->Release();
        } else {
            models->Add((HGrModel)HandleDuplicate(s->m_grModel));
        }
    }
    const unsigned count = models->Count() - first;
    // Entries that were in the array on entry are skipped. The pointer is taken after the adds,
    // which may have moved the storage.
    if (count) GrModelsSetFrustum(count, models->Ptr() + first);
    return count != 0;
}

void AvStreakShutdown() {
    Streaks& st = S();
    // Unlinking is what moves Head on, so the loop ends when the list is empty.
    while (AvStreak* s = st.list.Head()) {
        s->m_link.Unlink();
        s->Release();
    }
    st.freeSlots.Free();
}

} // namespace IAgentView
