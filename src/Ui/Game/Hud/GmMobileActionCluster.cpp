/*
 * Lays out the touch controls on a grid and turns their input into notifications for the parent.
 * The cluster creates the children once, places them by cell whenever it is laid out, and passes a
 * new agent on to every skill slot. Presses on the weapon slot are first gathered by its host,
 * which notifies the cluster, which in turn notifies its own parent; button clicks go up the same
 * way with an action number. The host procedures wrap existing controls so that they fill the
 * cells they are given.
 */
#include "Ui/Game/Hud/GmMobileActionCluster.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Ui/Game/Hud/GmSkSlot.h"
#include "Ui/Game/Hud/GmWeaponBar.h"

namespace {

// Slots 0 to 7 use their index as child code, which keeps them clear of the weapon and button
// codes, 9 and up.
constexpr unsigned SKILL_SLOTS = 8;
// Grid cells (column, row from the top) of the skill slots, by slot.
constexpr unsigned SLOT_CELLS[SKILL_SLOTS][2] = {{2, 2}, {3, 2}, {2, 1}, {3, 1}, {4, 4}, {5, 4}, {4, 3}, {5, 3}};
constexpr unsigned COLUMNS = 6, ROWS = 5;
// By button index: the number sent to the parent when that button is clicked.
constexpr unsigned BUTTON_ACTIONS[3] = {158, 147, 149};
constexpr uint32_t ART_BUTTONS = 382154;
constexpr uint32_t SLOT_STYLE_MASK = 0x6000, SLOT_STYLE = 0x8000;
constexpr float BUTTON_IMAGE_FIT = 3, BUTTON_IMAGE_INSET = -8;

// A rectangle of grid cells, rows counted from the top.
void PlaceCells(FrameId child, Vec2 cell, float height, float column, float row, float columns, float rows) {
    // Frame positions count from the bottom, so the row is turned over. With a height of 500 and 5
    // rows, two rows from row 1 give y = 500 - 3 * 100 = 200 and a height of 200.
    FrameSetRect(child, {column * cell.x, height - (row + rows) * cell.y}, {columns * cell.x, rows * cell.y});
}

struct Cluster : CtlInstance {
    void OnCreate(uintptr_t param) {
        // A null parameter means no agent and the style without the outpost bit.
        const GmMobileActionClusterCreate create = param ? *(const GmMobileActionClusterCreate*)param
                                                         : GmMobileActionClusterCreate{0, GM_MOBILE_CLUSTER_STYLE};
        const SkillSlotMode mode = {0, (create.style & GM_MOBILE_CLUSTER_STYLE_OUTPOST) ? 1u : 0u};
        for (unsigned slot = 0; slot < SKILL_SLOTS; ++slot) {
            // Only the two masked bits of the caller's style reach a slot, with one bit added:
            // 0x4000 becomes 0xC000, and 0x6000 on an outpost becomes 0xE000.
            FrameId frame = FrameCreate(m_frameId, (create.style & SLOT_STYLE_MASK) | SLOT_STYLE, slot, GmSkSlotProc,
                                        slot, nullptr);
            FrameSendMsg(frame, SKILL_SLOT_MSG_SET_MODE, (void*)&mode, nullptr);
        }
        // Must follow the loop, since SetAgent sends to the slot children. Agent 0 is not sent at
        // creation.
        if (create.agent) SetAgent(create.agent);
        FrameCreate(m_frameId, 0, GM_MOBILE_CLUSTER_CHILD_WEAPON_BAR, GmMobileWeaponBarHostProc, 0, nullptr);
        FrameCreate(m_frameId, 0, GM_MOBILE_CLUSTER_CHILD_WEAPON_SLOT, GmMobileWeaponSlotHostProc, 0, nullptr);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ART_BUTTONS, path);
        HFrameImageList images = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {64, 64}, {256, 64}, path, 3);
        for (unsigned i = 0; i < 3; ++i) {
            FrameId button = FrameCreate(m_frameId, 0, GM_MOBILE_CLUSTER_CHILD_BUTTON + i, CtlBtnProc, 0, nullptr);
            // Added over the button's own procedure, so it sees the messages first and can change
            // the content and metrics.
            FrameAddClass(button, GmMobileActionButtonProc, 0);
            CtlBtnSetImage(button, images, i);
        }
        // All three buttons are given the same list, so the handle is closed once, after the loop.
        HandleClose(images);
    }
    void SetAgent(uint32_t agent) {
        for (unsigned slot = 0; slot < SKILL_SLOTS; ++slot)
            FrameSendMsg(FrameGetChild(m_frameId, slot), SKILL_SLOT_MSG_SET_AGENT, (void*)(uintptr_t)agent, nullptr);
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        const Vec2 cell = {layout.width / COLUMNS, layout.height / ROWS};
        for (unsigned slot = 0; slot < SKILL_SLOTS; ++slot)
            PlaceCells(FrameGetChild(m_frameId, slot), cell, layout.height, SLOT_CELLS[slot][0], SLOT_CELLS[slot][1], 1,
                       1);
        PlaceCells(FrameGetChild(m_frameId, GM_MOBILE_CLUSTER_CHILD_WEAPON_BAR), cell, layout.height, 2, 0, 4, 1);
        PlaceCells(FrameGetChild(m_frameId, GM_MOBILE_CLUSTER_CHILD_WEAPON_SLOT), cell, layout.height, 4, 1, 2, 2);
        // Three buttons share the two columns 2 and 3 of row 3, each two thirds of a cell wide:
        // they start at columns 2, 2.67 and 3.33 and end at 4.
        for (unsigned i = 0; i < 3; ++i)
            PlaceCells(FrameGetChild(m_frameId, GM_MOBILE_CLUSTER_CHILD_BUTTON + i), cell, layout.height,
                       2 + i * 2.0f / 3, 3, 2.0f / 3, 1);
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == GM_MOBILE_CLUSTER_CHILD_WEAPON_SLOT &&
            notify.notifyId == GM_MOBILE_CLUSTER_NOTIFY_WEAPON)
            FrameNotify(m_frameId, GM_MOBILE_CLUSTER_NOTIFY_WEAPON, nullptr, nullptr);
        // Unsigned on purpose of the test below: a child code under 15 wraps to a huge number, so
        // the single comparison with 3 rejects codes on both sides of the range.
        unsigned button = notify.childCode - GM_MOBILE_CLUSTER_CHILD_BUTTON;
        if (button < 3 && notify.notifyId == CTL_BTN_NOTIFY_CLICK)
            FrameNotify(m_frameId, GM_MOBILE_CLUSTER_NOTIFY_ACTION, (void*)(uintptr_t)BUTTON_ACTIONS[button], nullptr);
    }
};

// Fills whatever room it is given.
void MeasureAvailable(void* data) {
    const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
    measure.size[0] = measure.width;
    measure.size[1] = measure.height;
}

// Wraps the weapon slot and reports a press and release of one mouse button as a single
// notification.
struct WeaponSlotHost : CtlInstance {
    unsigned m_button = ~0u; // the button pressed, none

    void OnCreate(uintptr_t) { FrameCreate(m_frameId, 0, 0, GmWeaponSlotProc, 0, nullptr); }
    void OnMouseDown(void* data, void*) {
        // The first button down is the one tracked; a second one pressed meanwhile is ignored
        // until the first is released.
        if (m_button == ~0u) m_button = ((const FrameMouseMsg*)data)->button;
    }
    void OnMouseUp(void* data, void*) {
        // A release without a tracked press ends here too, because m_button then holds the none
        // value. It is reset before the parent is notified, so the host is already ready for the
        // next press.
        if (((const FrameMouseMsg*)data)->button != m_button) return;
        m_button = ~0u;
        FrameNotify(m_frameId, GM_MOBILE_CLUSTER_NOTIFY_WEAPON, nullptr, nullptr);
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(m_frameId, 0), {0, 0}, {layout.width, layout.height});
    }
    void OnMeasure(void* data, void*) { MeasureAvailable(data); }
};

} // namespace

unsigned GmMobileActionClusterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The agent is the data value itself, not a pointer to it.
    if (hdr->msgId == GM_MOBILE_CLUSTER_MSG_SET_AGENT) {
        static_cast<Cluster*>(CtlInstanceGet(*hdr))->SetAgent((uint32_t)(uintptr_t)data);
        return 0;
    }
    return CtlInstanceProc<Cluster>(hdr, data, result);
}

// The weapon bar, its four sets side by side in equal quarters.
unsigned GmMobileWeaponBarHostProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // Puts the real weapon bar underneath as the base class, so messages not answered here reach
    // it through FrameDefProc.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = GmWeaponBarProc; break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        for (unsigned set = 0; set < 4; ++set)
            if (FrameId slot = FrameGetChild(hdr->frameId, GM_WEAPON_BAR_CHILD_SLOT + set))
                FrameSetRect(slot, {set * layout.width / 4, 0}, {layout.width / 4, layout.height});
        // Returning here keeps the bar's own layout from running and moving the slots again. At a
        // width of 400 the sets start at 0, 100, 200 and 300.
        return 0;
    }
    case FRAME_MSG_MEASURE: MeasureAvailable(data); return 0;
    }
    return FrameDefProc(hdr, data, result);
}

unsigned GmMobileWeaponSlotHostProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return CtlInstanceProc<WeaponSlotHost>(hdr, data, result);
}

unsigned GmMobileActionButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_CONTENT:
        // Element 0 of the button's content is left out; the other elements are built as usual.
        if (((const FrameMsgBuildContent*)data)->element == 0) return 0;
        break;
    case CTL_BTN_MSG_METRICS: {
        // The button fills in its metrics first. Setting the fit and insets before this call would
        // let it overwrite them.
        unsigned answer = FrameDefProc(hdr, data, result);
        CtlBtnMetrics& metrics = *(CtlBtnMetrics*)result;
        metrics.fitMode = BUTTON_IMAGE_FIT;
        for (float& inset : metrics.insets)
            inset = BUTTON_IMAGE_INSET;
        return answer;
    }
    }
    return FrameDefProc(hdr, data, result);
}
