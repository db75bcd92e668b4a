// What every text over an agent shares: the projection of its agent into the view, the box around the anchor, the
// base frame procedure, and the module's life.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Ui/Game/AgentText/AtLocal.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Common/GmApi.h"

namespace {

constexpr uint32_t MATERIAL_FLAGS = 0x20003e0;
constexpr uint32_t BACKGROUND_COLORS[2] = {0x40000000, 0x80000000};
// Heights in world z, which grows downward: gaps are subtracted to go up, the drop is added to go
// down.
constexpr float HEAD_GAP = 12, MARKER_GAP = 28, NPC_MARKER_GAP = 50, GROUND_DROP = 2;
constexpr float BOX_MARGIN = 3, VIEW_MARGIN = 1;
constexpr float HIT_BAND = 10;
constexpr unsigned CONTROL_DESCRIPTION = 1;
constexpr uint32_t SELECT_DBL_CLICK = 1, SELECT_DUE_TO_CLICK = 2;

HGrMaterial s_backgroundMaterial[2];

// The camera of the frame being drawn, kept by AtUpdate so that texts made between passes project the same way.
struct Camera {
    GrMatrix view, projection;
};
// Identity matrices stand in until the first AtUpdate.
Camera s_camera = {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0}, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0}};

} // namespace

// The result is not yet divided by its depth: Project does that, because it must treat points at
// or behind the camera differently for edge texts.
Vec3 AtProjectPoint(const Vec3& world) {
    Vec3 point;
    GrMatrixTransformPoint(s_camera.view, &point, world);
    GrMatrixTransformPoint(s_camera.projection, &point, point);
    return point;
}

// Squared, to spare the root: offsets of 3, 4 and 0 give 25, so compare it with a squared range.
float AtCameraDistanceSq(AgentId agent) {
    Vec3 camera, target;
    float fov;
    GmCamGetView(&camera, &target, &fov);
    AvPoint at;
    AvGetPosition(&at, agent);
    const float dx = at.x - camera.x, dy = at.y - camera.y, dz = at.z - camera.z;
    return dx * dx + dy * dy + dz * dz;
}

// Finds the anchor for this frame and keeps the hidden flag in step with it. A vanished agent
// hides the text, and so does an anchor off screen unless the text is an edge one, which is
// clamped to the view instead. On false the old anchor stays as it was.
bool CAtBase::Project() {
    if (!AvValidate(m_agent)) {
        Hide();
        return false;
    }
    AvPoint at;
    AvGetPosition(&at, m_agent);
    const float height = AvGetHeight(m_agent);
    float z; // grows downward
    // The first flag set wins, in this order. For an agent at z 0 and of height 80, head gives
    // -92, marker -108 (-130 with an NPC marker), body -72, and no flag 2.
    if (m_flags & AT_FLAG_ANCHOR_HEAD)
        z = at.z - (height + HEAD_GAP);
    else if (m_flags & AT_FLAG_ANCHOR_MARKER)
        z = at.z - (height + (AvHasNpcMarker(m_agent) ? NPC_MARKER_GAP : MARKER_GAP));
    else if (m_flags & AT_FLAG_ANCHOR_BODY)
        z = at.z - (0.75f * height + HEAD_GAP);
    else
        z = at.z + GROUND_DROP;
    const Vec3 p = AtProjectPoint({at.x, at.y, z});
    Vec2 n;
    if (!(m_flags & AT_FLAG_EDGE)) {
        n = {p.x / p.z, p.y / p.z}; // a depth of 0 gives no number and counts as off screen
        if (!(p.z >= 0 && n.x >= -1 && n.x <= 1 && n.y >= -1 && n.y <= 1)) {
            if (!(m_flags & AT_FLAG_HIDDEN)) Hide();
            return false;
        }
    } else {
        const float f = p.z != 0 ? 1 / p.z : 1;
        n = {p.x * f, p.y * f};
        // Dividing by a negative depth mirrors the point, so x is turned back and y is pinned to
        // one edge. For example, (2, 1, -4) divides to (-0.5, -0.25) and ends as (0.5, -1).
        if (p.z < 0) n = {-n.x, -1};
        // fmax and fmin return the other operand when one is no number, so such a coordinate ends
        // at -1.
        n = {std::fmin(std::fmax(n.x, -1.0f), 1.0f), std::fmin(std::fmax(n.y, -1.0f), 1.0f)};
    }
    if (m_flags & AT_FLAG_HIDDEN) Show();
    m_anchor = FrameNormalizedToLocal(FrameGetParent(m_frame), n);
    return true;
}

// Centres the box on the anchor plus offset, then shifts it whole, keeping its size. In a view 800
// wide, a box from 750 to 850 moves by -51 to end at 799. The right edge is tested first, so a box
// wider than the view overhangs on the left.
void CAtBase::Place(Vec2 box) {
    const float cx = m_anchor.x + m_offset.x, cy = m_anchor.y + m_offset.y;
    m_box = {cx - box.x / 2, cy - box.y / 2, cx + box.x / 2, cy + box.y / 2};
    const Vec2 view = GmViewGetSize();
    float dx = 0, dy = 0;
    if (m_box.x1 > view.x - VIEW_MARGIN)
        dx = view.x - VIEW_MARGIN - m_box.x1;
    else if (m_box.x0 < VIEW_MARGIN)
        dx = VIEW_MARGIN - m_box.x0;
    // Other texts may overhang the top or bottom, since Project tested just their anchor.
    if (m_flags & AT_FLAG_EDGE) {
        if (m_box.y1 > view.y - VIEW_MARGIN)
            dy = view.y - VIEW_MARGIN - m_box.y1;
        else if (m_box.y0 < VIEW_MARGIN)
            dy = VIEW_MARGIN - m_box.y0;
    }
    m_box = {m_box.x0 + dx, m_box.y0 + dy, m_box.x1 + dx, m_box.y1 + dy};
    m_position = {m_box.x0, m_box.y0};
}

// A frame taller than its child 0 (a plate with a description) hangs below it, child 0 centred on the anchor.
bool CAtBase::Update() {
    // Box, position and size keep their last values here; the placement pass skips the text by its
    // hidden flag.
    if (!Project()) return false;
    const FrameId first = FrameGetChild(m_frame, 0);
    const Vec2 size = FrameGetPreferredSizeWithin(first ? first : m_frame, {0, 0});
    m_size = first ? FrameGetPreferredSizeWithin(m_frame, {0, 0}) : size;
    Place({size.x + BOX_MARGIN, size.y + BOX_MARGIN});
    // If the frame is 60 high and child 0 is 20, the frame starts 40 lower. m_box still covers
    // child 0 and its margin alone, so the part hanging below takes no part in the stacking.
    if (first) m_position.y -= m_size.y - size.y;
    return true;
}

// Kept apart from Update because the placement pass may push m_position between the two calls.
void CAtBase::ApplyPosition() {
    FrameSetRect(m_frame, m_position, m_size);
}

void CAtBase::Hide() {
    m_flags |= AT_FLAG_HIDDEN;
    FrameShow(m_frame, 0);
}

void CAtBase::Show() {
    m_flags &= ~AT_FLAG_HIDDEN;
    FrameShow(m_frame, 1);
}

// Shared fallback for the text procedures. It answers 0 while the frame has no object, as before
// creation.
unsigned AtBaseProc(const FrameMsgHdr* hdr, void* data, void*) {
    CAtBase* text = AtGet<CAtBase>(hdr);
    if (!text) return 0;
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(text->m_flags & AT_FLAG_BACKGROUND) || !(build.invalid & 1)) break;
        const MathRect rect = {0, 0, build.width, build.height};
        FrameAddMaterial(frame, &rect, s_backgroundMaterial[text->m_flags & AT_FLAG_BACKGROUND_DARK ? 1 : 0], {1, 1},
                         {0, 0}, 0, nullptr);
        break;
    }
    // Without a shown description the whole frame is hit. With one, it is the corner around child
    // 0: in a frame 60 high with a child of 100 by 20, y above 30 and x below 110. The code is
    // written for unselectable texts too, as 0.
    case FRAME_MSG_HIT_TEST: {
        const FrameMsgHitTest& hit = *(const FrameMsgHitTest*)data;
        bool inside = false;
        if (text->m_flags & AT_FLAG_SELECTABLE) {
            const FrameId description = FrameGetChild(frame, CONTROL_DESCRIPTION);
            inside = !description || !FrameIsShown(description);
            if (!inside) {
                const Vec2 first = FrameGetPreferredSizeWithin(FrameGetChild(frame, 0), {0, 0});
                inside = hit.y > hit.height - (first.y + HIT_BAND) && hit.x < first.x + HIT_BAND;
            }
        }
        *hit.code = inside;
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        // The agent can vanish between two updates, so it is checked again before its id is
        // broadcast.
        if (!(text->m_flags & AT_FLAG_SELECTABLE) || !AvValidate(text->m_agent) || mouse.button != 0 ||
            !mouse.buttonState)
            break;
        const uint32_t select[2] = {SELECT_DUE_TO_CLICK | ((mouse.flags & 1) ? SELECT_DBL_CLICK : 0), text->m_agent};
        FrameBroadcastMsg(UI_MSG_GAME_SELECT, select, nullptr);
        break;
    }
    case FRAME_MSG_MOUSE_OVER:
        if (!(text->m_flags & AT_FLAG_SELECTABLE) || !AvValidate(text->m_agent)) break;
        // Null data broadcasts agent 0 in place of this text's agent.
        FrameBroadcastMsg(UI_MSG_HOVER_AGENT, (const void*)(uintptr_t)(data ? text->m_agent : 0), nullptr);
        break;
    }
    return 0;
}

void AtInitialize() {
    ASSERT(!s_backgroundMaterial[0]);
    ASSERT(!s_backgroundMaterial[1]);
    for (unsigned i = 0; i < 2; ++i)
        s_backgroundMaterial[i] = GrMaterialCreateSolid(&BACKGROUND_COLORS[i], MATERIAL_FLAGS, 0);
    AtSetsInitialize();
    AtFloatInitialize();
    AtModelInitialize();
    AtPartyInitialize();
}

// Clearing each material after closing it lets the asserts of a later AtInitialize hold.
void AtShutdown() {
    ASSERT(s_backgroundMaterial[0]);
    ASSERT(s_backgroundMaterial[1]);
    for (HGrMaterial& material : s_backgroundMaterial) {
        HandleClose(material);
        material = nullptr;
    }
    AtSetsShutdown();
    AtModelShutdown();
    AtPartyShutdown();
}

void AtUpdate() {
    // The camera must be stored before the sets are placed, as their members project through it;
    // the other way round, texts would trail the view by a frame.
    s_camera = {*GrTransformGetMatrix(GR_TRANSFORM_VIEW), *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)};
    AtSetsPlace();
}
