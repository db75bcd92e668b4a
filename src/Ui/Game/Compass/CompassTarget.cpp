/*
 * Keeps the moving marks on the compass face: agent dots, the ring around the target's dot, the
 * quest marker and the player's arrow. TargetUpdate does the work of a step, rewriting the dot
 * geometry and setting each model's transform and visibility, and TargetContent hands the models
 * to the frame. The Target owns the model handles and holds the rectangle, the quest point and the
 * spin between steps. The transform calls build one current matrix, which a model takes when it is
 * set, so each sequence starts by loading identity.
 */
#include <algorithm>
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Game/Compass/CompassLocal.h"
#include "Ui/Ui.h"

using namespace ICompass;

namespace {

constexpr uint32_t ART_DOTS = 50465, ART_RING = 50466, ART_QUEST = 111829, SOUND_QUEST = 122702;
constexpr uint32_t ART_ARROW = 23867, ART_ARROW_OBSERVER = 158487;
constexpr uint32_t DOT_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0, MATERIAL_FLAGS = 0x20003E0;
constexpr unsigned DOT_LAYER = 4, QUEST_LAYER = 8, EFFECT_CHILD = 0;
constexpr float TWO_PI = 6.2831853f, NEAR_RADIUS = 0.1015625f, EFFECT_SIZE = 65, DOT_V = 0.484375f;
// An infinite questPoint.x means that there is no quest to mark; TargetClearQuest writes it and
// TargetUpdate tests it.
constexpr float INF = __builtin_huge_valf();

// The groups of agents drawn as dots, later ones over earlier ones: the agent view's category mask, and the dot's
// draw flags (bit 0 halves the colour, bit 1 takes the right half of the art).
struct DotGroup {
    uint32_t mask, flags;
};
constexpr DotGroup kDotGroups[] = {{0xFC0008, 1}, {0x140900, 1}, {0x40001, 1}, {0x1F8D0, 2},
                                   {0x1F808, 0},  {0x5F900, 0},  {0x801, 0}};

// Written straight into the locked vertex buffer, so the order of the fields has to match DOT_FVF:
// position, colour, texture coordinates.
struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

// The quad is one unit wide and centred on the origin, so a later scale is its size on the face
// and a translation its centre. The caller owns the returned model; the material and texture
// handles are needed only to build it.
HGrModel QuadModel(uint32_t art, uint32_t loadFlags, uint32_t op, uint32_t opFlags, unsigned sort) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    HGrTexture texture = GrTextureLoad(path, loadFlags);
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, MATERIAL_FLAGS, sort);
    HGrModel model = GrModelCreateQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0, 1, material);
    GrModelSetLayer(model, 6);
    HandleClose(material);
    HandleClose(texture);
    return model;
}

// Restricts a model to part of its art. With u = 0.5 and scales 0.5 and 1, coordinates 0 to 1
// sample the right half at full height.
void SetTextureWindow(HGrModel model, float u, float scaleU, float scaleV) {
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {u, 0, 0});
    GrTransformScale(GR_TRANSFORM_TEXTURE, {scaleU, scaleV, 1});
    GrModelSetLocalTransform(model, 0);
}

HGrModel ArrowModel() {
    // A square of 32 units for a face of 256. It reaches from 11.5 below the origin to 20.5 above,
    // so the arrow turns about a point 4.5 units below its middle.
    struct ArrowVertex {
        float x, y, z, u, v;
    } const vertices[4] = {{-16, 20.5f, 0, 0.015625f, 0.015625f},
                           {16, 20.5f, 0, 0.984375f, 0.015625f},
                           {-16, -11.5f, 0, 0.015625f, 0.984375f},
                           {16, -11.5f, 0, 0.984375f, 0.984375f}};
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, kIndices, 0);
    char16_t path[FILE_ID_PATH_CHARS];
    // The art is chosen once, when the model is made; a later change of observer state does not
    // alter it.
    FileIdToPath(MissionCliIsObserver() ? ART_ARROW_OBSERVER : ART_ARROW, path);
    HGrTexture texture = GrTextureLoad(path, 16);
    const uint32_t op = 7, opFlags = 0x192;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetLayer(model, 6);
    HandleClose(material);
    HandleClose(texture);
    HandleClose(geoset);
    return model;
}

// The player's arrow shows the camera's direction while the face keeps north up.
void UpdateArrow(Target* target, Vec2 centre, Vec2 dir, Vec2 viewDir) {
    AgentId player = AvGetPlayerAgent();
    if (!PrefGetFlag(PREF_FLAG_COMPASS_LOCK) || !player || !AvValidate(player)) {
        GrModelSetVisible(target->arrowModel, 0);
        return;
    }
    const MathRect& rect = target->rect;
    // On a 256 face the scale is 0.6, which makes the 32-unit arrow 19.2 across.
    float scale = 0.6f * std::min(rect.x1 - rect.x0, rect.y1 - rect.y0) / 256;
    AvPoint position;
    AvGetPosition(&position, player);
    Vec2 p = WorldToCompass(rect, centre, dir, {position.x, position.y}, FACE_RADIUS);
    // Turns the arrow's up axis (0, 1) onto viewDir, so viewDir (1, 0) points it to the right.
    // viewDir has to be of unit length, or the matrix would also resize the arrow.
    const float turn[3][4] = {{viewDir.y, viewDir.x, 0, 0}, {-viewDir.x, viewDir.y, 0, 0}, {0, 0, 1, 0}};
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {p.x, p.y + rect.y0, 0});
    GrTransformMultiply(GR_TRANSFORM_WORLD, turn);
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
    GrModelSetTransform(target->arrowModel, 0);
    GrModelSetVisible(target->arrowModel, 1);
}

// Works in two passes: the first collects the dots on the face, which gives the count needed to
// lock the buffers, and the second writes four vertices for each dot.
void UpdateDots(Target* target, Vec2 centre, Vec2 dir) {
    const MathRect& rect = target->rect;
    float size = std::min(rect.x1 - rect.x0, rect.y1 - rect.y0), half = 6 * size / 256;
    AgentId player = AvGetPlayerAgent();
    AgentId targetAgent = MissionCliIsObserver() ? player : AvGetTarget();
    bool fixed = PrefGetFlag(PREF_FLAG_COMPASS_LOCK);
    // Hidden first and shown again only when the target's dot is among those drawn, so no ring
    // stays behind for a target that has gone or is off the face.
    GrModelSetVisible(target->ringModel, 0);
    target->dots.clear();
    for (const DotGroup& group : kDotGroups) {
        TArray<AgentId> agents;
        AvEnumViews(group.mask, &agents);
        for (unsigned i = 0; i < agents.Count(); ++i) {
            AgentId agent = agents[i];
            // With the compass locked, UpdateArrow marks the player instead of a dot.
            if (fixed && agent == player) continue;
            AvPoint position;
            AvGetPosition(&position, agent);
            float a = (position.x - centre.x) * SCALE, b = (position.y - centre.y) * SCALE;
            if (a * a + b * b > FACE_RADIUS * FACE_RADIUS) continue; // dots are not held on the rim
            target->dots.push_back(
                {agent, group.flags, WorldToCompass(rect, centre, dir, {position.x, position.y}, FACE_RADIUS)});
        }
    }
    unsigned count = (unsigned)target->dots.size();
    Vertex* v = (Vertex*)GrDynasetLockVertices(target->dotSet, 4 * count);
    for (const Dot& dot : target->dots) {
        uint32_t color;
        AvGetNameColor(&color, dot.agent, 0);
        // Halves each colour channel and keeps the alpha. The mask drops the bit shifted in from
        // the channel above: 0xFF80FF40 becomes 0xFF407F20.
        if (dot.flags & 1) color = (color & 0xFF000000) | (color >> 1 & 0x7F7F7F);
        float u0 = dot.flags & 2 ? 0.5f : 0, u1 = u0 + 0.5f, x = dot.point.x, y = dot.point.y + rect.y0;
        *v++ = {x - half, y + half, 0, color, u0, 0};
        *v++ = {x + half, y + half, 0, color, u1, 0};
        *v++ = {x - half, y - half, 0, color, u0, DOT_V};
        *v++ = {x + half, y - half, 0, color, u1, DOT_V};
        // The second test keeps an agent id of zero, meaning no target, from ever matching.
        if (dot.agent == targetAgent && targetAgent) {
            GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
            // The ring is 3 * half wide against the dot's 2 * half: 18 and 12 on a 256 face. It
            // samples its art from the same u0 as the dot, so both use the same half.
            GrTransformScaleTranslate(GR_TRANSFORM_WORLD, {3 * half, 3 * half, 3 * half}, {x, y, 0});
            GrModelSetTransform(target->ringModel, 0);
            SetTextureWindow(target->ringModel, u0, 0.5f, 0.5f);
            GrModelSetVisible(target->ringModel, 1);
        }
    }
    float bound = count ? 256 : 0;
    GrDynasetUnlockVertices(target->dotSet, {0, 0, 0}, {bound, bound, bound});
    uint16_t* index = GrDynasetLockIndices(target->dotSet, 6 * count);
    for (uint16_t k = 0; k < 4 * count; k += 4) {
        // Two triangles share the edge between corners 1 and 2. The third dot has k = 8 and gets
        // 8, 9, 10, 10, 9, 11.
        const uint16_t quad[6] = {
            k, (uint16_t)(k + 1), (uint16_t)(k + 2), (uint16_t)(k + 2), (uint16_t)(k + 1), (uint16_t)(k + 3)};
        index = std::copy(quad, quad + 6, index);
    }
    GrDynasetUnlockIndices(target->dotSet);
}

} // namespace

// Advances the spin and works out how the quest marker looks in this step. The quest point must be
// finite, because an infinite one would turn the angle into NaN; TargetUpdate checks this before
// the call.
QuestPose ICompass::QuestStep(Target* target, Vec2 centre, Vec2 dir, float seconds) {
    // A sixteenth of a turn per second, so a full turn takes 16 seconds.
    target->questSpin -= seconds * 0.0625f * TWO_PI;
    if (target->questSpin < 0) target->questSpin += TWO_PI;
    Vec2 d = {(target->questPoint.x - centre.x) * SCALE, (target->questPoint.y - centre.y) * SCALE};
    // Direction to the quest as seen on the turned face: the first argument is the part along dir,
    // the second the part to its right. With dir (0, 1) and the quest straight ahead, the angle is
    // a quarter turn.
    float angle = std::atan2(dir.x * d.x + dir.y * d.y, dir.y * d.x - dir.x * d.y);
    float r2 = d.x * d.x + d.y * d.y, r = std::sqrt(r2);
    QuestPose pose = {WorldToCompass(target->rect, centre, dir, target->questPoint, FACE_RADIUS), angle, 0, 0xFF,
                      false};
    if (r2 <= FACE_RADIUS * FACE_RADIUS) {
        // Fades the marker out as the quest point nears the centre: at half of NEAR_RADIUS alpha
        // is 127, at the centre 0.
        if (r < NEAR_RADIUS) pose.alpha = (uint32_t)std::floor(255 * r / NEAR_RADIUS);
        pose.angle += target->questSpin;
        // The factors 8 and 12 are whole numbers, so the pulse does not jump when the spin wraps.
        // Here it swings between 0.8 and 1.2 every 2 seconds; outside the face it stays between
        // 1.4 and 1.6 and the marker does not spin.
        pose.pulse = 1 + 0.2f * std::sin(8 * target->questSpin);
    } else {
        pose.outside = true;
        pose.pulse = 1.5f + 0.1f * std::sin(12 * target->questSpin);
    }
    return pose;
}

// The frame id and the quest model have to be in place before the quest is set or cleared at the
// end, since both paths use them.
Target* ICompass::TargetCreate(FrameId frameId, const MathRect& rect) {
    Target* target = new Target;
    target->frameId = frameId;
    target->dotSet = GrDynasetCreate(DOT_FVF, 0);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ART_DOTS, path);
    HGrTexture texture = GrTextureLoad(path, 32);
    const uint32_t op = 7, opFlags = 0x1E2;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, MATERIAL_FLAGS, 10);
    // The model draws from the dynaset itself, so UpdateDots changes the picture by rewriting
    // dotSet and never has to build a new model.
    HGrGeoset geoset = (HGrGeoset)target->dotSet;
    target->dotModel = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetLayer(target->dotModel, 6);
    // Dot vertices already hold face positions, so their model keeps the identity transform.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(target->dotModel, 0);
    HandleClose(material);
    HandleClose(texture);
    target->ringModel = QuadModel(ART_RING, 32, 4, 0x99A, 11);
    target->questModel = QuadModel(ART_QUEST, 16, 7, 0x99A, 11);
    target->arrowModel = ArrowModel();
    GrModelSetVisible(target->arrowModel, 0);
    GrModelSetVisible(target->ringModel, 0);
    TargetSetRect(target, rect);
    uint32_t quest;
    CharMapPoint marker;
    if (CharCliGetActiveQuest(&quest, &marker, nullptr) && !(std::isinf(marker.x) && std::isinf(marker.y))) {
        TargetSetQuest(target, quest, {marker.x, marker.y}, false);
    } else {
        TargetClearQuest(target);
    }
    return target;
}

// Stores the rectangle only; positions follow at the next TargetUpdate.
void ICompass::TargetSetRect(Target* target, const MathRect& rect) {
    target->rect = rect;
}

// Without the effect, a pulse that is still running is left alone and moves to the new point with
// the next TargetUpdate. With it, the old pulse goes first, since both would use the same child
// code.
void ICompass::TargetSetQuest(Target* target, uint32_t quest, Vec2 point, bool effect) {
    target->questId = quest;
    target->questPoint = point;
    GrModelSetVisible(target->questModel, 1);
    if (!effect) return;
    if (FrameId old = FrameGetChild(target->frameId, EFFECT_CHILD)) FrameDestroy(old);
    float size = EFFECT_SIZE;
    // The parameter is the address of a local, so it is valid only until this function returns.
    FrameId pulse = FrameCreate(target->frameId, 0, EFFECT_CHILD, CompassQuestEffectProc, (uintptr_t)&size, nullptr);
    FrameSetLayer(pulse, 1);
    FrameSetSize(pulse, {EFFECT_SIZE, EFFECT_SIZE});
    char16_t sound[FILE_ID_PATH_CHARS];
    FileIdToPath(SOUND_QUEST, sound);
    UiPlaySound(sound, false);
}

void ICompass::TargetClearQuest(Target* target) {
    target->questId = (uint32_t)-1;
    target->questPoint = {INF, INF};
    GrModelSetVisible(target->questModel, 0);
    if (FrameId old = FrameGetChild(target->frameId, EFFECT_CHILD)) FrameDestroy(old);
}

void ICompass::TargetUpdate(Target* target, Vec2 centre, Vec2 dir, Vec2 viewDir, float seconds) {
    if (MapIsCreated()) { // agents have views only on a map
        UpdateDots(target, centre, dir);
        UpdateArrow(target, centre, dir, viewDir);
    }
    // Past this point the quest point is used in arithmetic, so the mark for no quest has to be
    // caught here.
    if (std::isinf(target->questPoint.x)) return;
    QuestPose pose = QuestStep(target, centre, dir, seconds);
    const MathRect& rect = target->rect;
    // On a 256 face a pulse of 1 gives a marker 16 across.
    float size = std::min(rect.x1 - rect.x0, rect.y1 - rect.y0), scale = pose.pulse * 16 * size / 256;
    SetTextureWindow(target->questModel, pose.outside ? 0.5f : 0, 0.5f, 1);
    uint32_t color = pose.alpha << 24 | 0xFFFFFF;
    GrModelSetColor(target->questModel, &color);
    float x = pose.point.x, y = pose.point.y + rect.y0;
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, {scale, scale, scale}, {x, y, 0});
    // The last call acts on the quad first: it turns about its own centre, then is scaled and
    // moved into place.
    GrTransformRotate(GR_TRANSFORM_WORLD, pose.angle, {0, 0, -1});
    GrModelSetTransform(target->questModel, 0);
    if (FrameId pulse = FrameGetChild(target->frameId, EFFECT_CHILD))
        FrameSetPosition(pulse, {x - EFFECT_SIZE / 2, y - EFFECT_SIZE / 2});
}

// Hands over all four models, hidden ones too; visibility is switched on the models themselves.
void ICompass::TargetContent(const Target& target, FrameId frameId) {
    FrameAddModels(frameId, 1, &target.dotModel, DOT_LAYER);
    FrameAddModels(frameId, 1, &target.questModel, QUEST_LAYER);
    FrameAddModels(frameId, 1, &target.ringModel, DOT_LAYER);
    FrameAddModels(frameId, 1, &target.arrowModel, QUEST_LAYER);
}

// The dynaset has its own handle besides the dot model that draws from it, so both are closed.
void ICompass::TargetFree(Target* target) {
    HandleClose(target->dotModel);
    HandleClose(target->dotSet);
    HandleClose(target->ringModel);
    HandleClose(target->questModel);
    HandleClose(target->arrowModel);
    delete target;
}
