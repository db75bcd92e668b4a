// The nearby interaction list and its selector: agents enter within 138 units and leave beyond 156, so an agent at
// the edge does not flicker in and out.
#include <cmath>
#include <initializer_list>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Agents/GmAgentDialogue.h"
#include "Ui/Game/Agents/GmPosseRoster.h"
#include "Ui/Game/Common/GmCoreAction.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/UiInput.h"

namespace {

// Keeps a list of the agents near the player that can be interacted with, and a window that steps
// through them. GmAgentDialogueNearbyUpdate drops lost agents on each call and lets Scan look for
// new ones at intervals; both report changes by broadcast. The selector does not read the list: it
// builds its own copy, with one row per agent, from those broadcasts. Its copy starts empty, so
// the two agree only if the list is empty when the window is made. Selection changes go out as a
// further broadcast, while using the selected agent is told to the parent.
constexpr float LEAVE_RANGE = 156, ENTER_RANGE = 138, SCAN_SECONDS = 0.2f;
constexpr uint32_t SCAN_VIEW_TYPES = 0x0301FEB1;
constexpr uint32_t INTERACT_KINDS = 0x2C;
constexpr unsigned LIST_GROWTH = 21, SCRATCH_GROWTH = 64;
constexpr uint32_t FIRST_MARK = 0x55555555;
constexpr float GLYPH_SIDE = 28, GLYPH_TOP_BELOW = 71.6f;
constexpr float ROW_ICON = 24, ROW_INSET = 2.4f, ROW_NAME_LEFT = 48, ROW_HEIGHT = 28.8f;
constexpr unsigned ROW_ITEM_STYLE = 128, NAME_STYLE_NPC = 0x9000, NAME_STYLE = 0x1000, NAME_TEXT_STYLE = 7;
constexpr unsigned ROW_MSG_SELECTED = FRAME_MSG_EX;

// Agent, interaction kind, and the scan mark (in the list) or the row's child code (in the selector).
struct NearbyAgentEntry {
    AgentId agent;
    uint32_t kind;
    uint32_t third;
};

// State shared by the update, the scan and the clearing. The scratch array is kept between scans
// so its memory can be reused.
struct NearbyList {
    TArray<NearbyAgentEntry> entries;
    float seconds = 0;
    TArray<AgentId> scratch;
    uint32_t mark = FIRST_MARK;
};
NearbyList s_nearby;

float DistanceSq(const AvPoint& a, const AvPoint& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Returns false and leaves the point unwritten when there is no valid player agent. The point
// given is the view's focus point, not the agent's own position.
bool PlayerPosition(AvPoint* at) {
    AgentId player = AvGetPlayerAgent();
    if (!player || !AgentIsValid(player)) return false;
    AvGetFocusPoint(at);
    return true;
}

void Announce(unsigned msgId, const NearbyAgentEntry& entry) {
    const uint32_t words[2] = {entry.agent, entry.kind};
    FrameBroadcastMsg(msgId, words, nullptr);
}

// The entry is copied first because deleting it moves the others up, and it is gone from the list
// before listeners hear of it.
void RemoveAt(unsigned index) {
    const NearbyAgentEntry entry = s_nearby.entries[index];
    s_nearby.entries.DeleteOrdered(index);
    Announce(UI_MSG_NEARBY_AGENT_REMOVED, entry);
}

int Find(AgentId agent) {
    for (unsigned i = 0; i < s_nearby.entries.Count(); ++i)
        if (s_nearby.entries[i].agent == agent) return (int)i;
    return -1;
}

// Marks the entries seen again, collects the new ones, then removes what was not marked. Without a
// player the scratch array stays empty, so the unset point is never read and the whole list is
// removed.
void Scan() {
    AvPoint at;
    s_nearby.scratch.Trunc(0);
    if (PlayerPosition(&at)) {
        // The square is only a coarse first choice: its corners lie about 220 units away, so the
        // true distance is tested below.
        const float rect[4] = {at.x - LEAVE_RANGE, at.y - LEAVE_RANGE, at.x + LEAVE_RANGE, at.y + LEAVE_RANGE};
        AvEnumViewsInRect(rect, SCAN_VIEW_TYPES, &s_nearby.scratch);
    }
    TArray<NearbyAgentEntry> found;
    for (unsigned i = s_nearby.scratch.Count(); i-- > 0;) {
        AgentId agent = s_nearby.scratch[i];
        AvPoint where;
        AvGetPosition(&where, agent);
        const float distanceSq = DistanceSq(where, at);
        // Distances are compared squared, which saves the root. An agent at 150 units gives 22500:
        // under 24336, so it stays if listed, but over 19044, so it does not enter.
        if (distanceSq > LEAVE_RANGE * LEAVE_RANGE) continue;
        int index = Find(agent);
        if (index >= 0) {
            s_nearby.entries[index].third = s_nearby.mark;
            continue;
        }
        if (distanceSq > ENTER_RANGE * ENTER_RANGE) continue;
        // The kind is settled when the agent enters and is not looked up again while it stays
        // listed.
        unsigned kind = GmCoreActionKind(agent);
        if (GmAgentDialogueIsInteractKind(kind)) found.Add({agent, kind, s_nearby.mark});
    }
    // Runs backwards so a deletion does not shift entries still to be checked. Removals are
    // announced before the additions that follow.
    for (unsigned i = s_nearby.entries.Count(); i-- > 0;)
        if (s_nearby.entries[i].third != s_nearby.mark) RemoveAt(i);
    for (unsigned i = 0; i < found.Count(); ++i) {
        s_nearby.entries.Add(found[i]);
        Announce(UI_MSG_NEARBY_AGENT_ADDED, found[i]);
    }
    s_nearby.scratch.Trunc(0);
    // At this point each entry left carries the current mark. Flipping all bits, 0x55555555 to
    // 0xAAAAAAAA and back, makes them all count as unseen in the next scan without a pass to reset
    // them.
    s_nearby.mark = ~s_nearby.mark;
}

// A row of the selector: the agent's icon and name.
class CNearbyRow : public CUiCtlFrame {
public:
    // The entry lives in the caller's stack frame, so what is needed is read here and no pointer
    // is kept. Child 0, the item picture, exists only for things to pick up; child 1 is the name.
    void OnFrameCreate(void* data) override {
        const NearbyAgentEntry& entry = **(const NearbyAgentEntry* const*)data;
        if (entry.kind == GM_CORE_WORLD_PICK_UP) {
            const GmCtlItemImageCreate item = {0, 0, ItemCliGetAgentItem(entry.agent), 0};
            FrameCreate(m_frameId, ROW_ITEM_STYLE, 0, GmCtlItemImageProc, (uintptr_t)&item, nullptr);
        }
        FrameId name = FrameCreate(m_frameId, entry.kind == GM_CORE_WORLD_TALK ? NAME_STYLE_NPC : NAME_STYLE, 1,
                                   GmAgentNameLabelProc, 0, nullptr);
        FrameSendMsg(name, GM_NAME_LABEL_MSG_SHOW_AGENT, (void*)(uintptr_t)entry.agent, nullptr);
        FrameSendMsg(name, GM_NAME_LABEL_MSG_TEXT_STYLE, (void*)(uintptr_t)NAME_TEXT_STYLE, nullptr);
    }
    // Only the selected row shows the glyph of the use key, in the first column from 0 to 24; the
    // item picture starts at 24 and the name at 48. Without a glyph for the action nothing is
    // drawn.
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 2) || !m_selected) return;
        HFrameImageList list = nullptr;
        unsigned index = 0, key = 0;
        FrameGamepadBindingDesc binding = {};
        if (!UiInputGetActionGlyph(GM_PROXIMITY_KEY_USE, &list, &index, &key, &binding)) return;
        const MathRect rect = {0, ROW_INSET, ROW_ICON, ROW_INSET + ROW_ICON};
        FrameAddImage(m_frameId, &rect, list, index, 1, nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Rows for other kinds have no child 0, hence the test. At the full row height of 28.8 the
        // two insets leave 24 for the name, the same as the icon.
        if (FrameId icon = FrameGetChild(m_frameId, 0)) FrameSetRect(icon, {ROW_ICON, ROW_INSET}, {ROW_ICON, ROW_ICON});
        FrameSetRect(FrameGetChild(m_frameId, 1), {ROW_NAME_LEFT, ROW_INSET},
                     {std::fmax(layout.width - ROW_NAME_LEFT, 0.0f), std::fmax(layout.height - 2 * ROW_INSET, 0.0f)});
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = std::fmax(measure.width, ROW_ICON);
        measure.size[1] = ROW_HEIGHT;
    }
    // Bit 2 is the layer OnFrameBuildLayers tests for, so the glyph appears or goes at the next
    // build.
    void Select(bool selected) {
        m_selected = selected;
        FrameInvalidateLayers(m_frameId, 2);
    }

private:
    bool m_selected = false;
};

// The message's data is only a flag: null clears the selection and anything else sets it.
unsigned RowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == ROW_MSG_SELECTED) {
        static_cast<CNearbyRow*>(UiCtlInstanceGet(*hdr))->Select(data != nullptr);
        return 0;
    }
    return UiCtlInstanceProc<CNearbyRow>(hdr, data, result);
}

// m_selected is an index into m_entries, or -1 for none. It is -1 only while the copy is empty,
// apart from the moments inside Added and Removed.
class CProximitySelector : public CUiCtlFrame {
public:
    // The children come before the registrations, since the handlers look them up to add rows and
    // set the glyph.
    void OnFrameCreate(void*) override {
        FrameId glyph = FrameCreate(m_frameId, 0, GM_PROXIMITY_CHILD_GLYPH, CtlImageListProc, 0, nullptr);
        FrameShow(glyph, 0);
        FrameCreate(m_frameId, 0, GM_PROXIMITY_CHILD_LIST, CtlFrameListProc, 0, nullptr);
        for (unsigned msgId : {(unsigned)FRAME_MSG_GAMEPAD_ACTIVE, (unsigned)UI_MSG_NEARBY_AGENT_ADDED,
                               (unsigned)UI_MSG_NEARBY_AGENT_REMOVED})
            FrameRegisterMsg(m_frameId, msgId);
        FrameRegisterKey(m_frameId, GM_PROXIMITY_KEY_NEXT, 0);
        FrameRegisterKey(m_frameId, GM_PROXIMITY_KEY_USE, 0);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        UpdateGlyph();
    }
    void OnFrameDestroy() override {
        // Tells listeners that nothing is selected any more; with no selection they have been told
        // already or never had one.
        if (m_selected >= 0) Broadcast(nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(Glyph(), {0, layout.height - GLYPH_TOP_BELOW}, {GLYPH_SIDE, GLYPH_SIDE});
        FrameSetRect(List(), {GLYPH_SIDE, 0}, {std::fmax(layout.width - GLYPH_SIDE, 1.0f), layout.height});
    }

    void Key(unsigned key) {
        // Steps round the end: with three entries, 2 goes to 0. The test for entries also prevents
        // a remainder by zero.
        if (key == GM_PROXIMITY_KEY_NEXT && m_entries.Count()) Select((m_selected + 1) % (int)m_entries.Count());
        if (key != GM_PROXIMITY_KEY_USE || m_selected < 0) return;
        const NearbyAgentEntry& entry = m_entries[m_selected];
        // The agent may have gone since the last update, so it is checked again before the parent
        // hears of it.
        if (!AvValidate(entry.agent)) return;
        uint32_t words[2] = {entry.agent, entry.kind};
        FrameNotify(m_frameId, GM_PROXIMITY_NOTIFY_USE, words, nullptr);
    }
    // Codes count up and are not taken from the index, so a new row cannot share a code with one
    // still shown after removals.
    void Added(const uint32_t* words) {
        const NearbyAgentEntry entry = {words[0], words[1], m_nextCode++};
        m_entries.Add(entry);
        CtlFrameListAddItem(List(), 0, entry.third, RowProc, (uintptr_t)&entry);
        // The first agent to arrive is selected by itself. The row must exist by now, as Select
        // sends it a message.
        if (m_selected < 0) Select((int)m_entries.Count() - 1);
        UpdateGlyph();
    }
    void Removed(const uint32_t* words) {
        int index = -1;
        for (unsigned i = 0; i < m_entries.Count() && index < 0; ++i)
            if (m_entries[i].agent == words[0]) index = (int)i;
        // An agent that is not in the copy is ignored.
        if (index < 0) return;
        // The row goes first because its code is found in the entry deleted next.
        if (FrameId row = FrameGetChild(List(), m_entries[index].third)) FrameDestroy(row);
        m_entries.DeleteOrdered((unsigned)index);
        if (index < m_selected) {
            // The same agent stays selected under its new index, so nothing is broadcast: with 3
            // selected and 1 removed, the selection becomes 2.
            --m_selected;
        } else if (index == m_selected) {
            // Cleared before Select, which would otherwise take the entry now at this index for
            // the old selection. The following agent takes over, or the new last one if the end
            // was removed: of four entries, losing 3 selects 2.
            m_selected = -1;
            if (!m_entries.Count())
                Broadcast(nullptr);
            else
                Select(index < (int)m_entries.Count() ? index : (int)m_entries.Count() - 1);
        }
        UpdateGlyph();
    }
    // The glyph of the next key shows only with an active gamepad and more than one agent to step
    // through. Called after each change to either, and at creation.
    void UpdateGlyph() {
        HFrameImageList list = nullptr;
        unsigned index = 0, key = 0;
        FrameGamepadBindingDesc binding = {};
        bool shown = FrameGamepadIsActive() && m_entries.Count() > 1 &&
                     UiInputGetActionGlyph(GM_PROXIMITY_KEY_NEXT, &list, &index, &key, &binding);
        if (shown) {
            const CtlImageListImage image = {list, index};
            FrameSendMsg(Glyph(), CTL_IMAGE_LIST_MSG_SET_IMAGE, (void*)&image, nullptr);
        }
        FrameShow(Glyph(), shown);
    }

private:
    FrameId Glyph() { return FrameGetChild(m_frameId, GM_PROXIMITY_CHILD_GLYPH); }
    FrameId List() { return FrameGetChild(m_frameId, GM_PROXIMITY_CHILD_LIST); }
    // A null entry is sent as agent 0 and kind 0, which stands for no selection.
    void Broadcast(const NearbyAgentEntry* entry) {
        const uint32_t words[2] = {entry ? entry->agent : 0, entry ? entry->kind : 0};
        FrameBroadcastMsg(UI_MSG_INTERACT_SELECTION, words, nullptr);
    }
    // The index must be valid. The old row is switched off before the new one is switched on, so
    // choosing the same row again leaves it selected.
    void Select(int index) {
        if (m_selected >= 0 && m_selected < (int)m_entries.Count())
            FrameSendMsg(FrameGetChild(List(), m_entries[m_selected].third), ROW_MSG_SELECTED, nullptr, nullptr);
        m_selected = index;
        FrameSendMsg(FrameGetChild(List(), m_entries[index].third), ROW_MSG_SELECTED, (void*)1, nullptr);
        Broadcast(&m_entries[index]);
    }

    TArray<NearbyAgentEntry> m_entries;
    uint32_t m_nextCode = 0;
    int m_selected = -1;
};

} // namespace

// Sets growth steps and scan state only; it does not empty the list.
void GmProximityInteractionInit() {
    s_nearby.entries.SetGrowthStep(LIST_GROWTH);
    s_nearby.scratch.SetGrowthStep(SCRATCH_GROWTH);
    s_nearby.seconds = 0;
    s_nearby.mark = FIRST_MARK;
}

// The list must have been cleared before, so that listeners heard of each removal; freeing
// announces nothing.
void GmProximityInteractionDestroy() {
    ASSERT_TEXT(s_nearby.entries.Count() == 0, "m_list.Count() == 0");
    s_nearby.entries.Free();
    s_nearby.scratch.Free();
}

// Entries are checked on each call, so a lost agent goes without waiting for a scan. Validity is
// tested before the position is asked for.
void GmAgentDialogueNearbyUpdate(float seconds) {
    AvPoint at;
    AvGetFocusPoint(&at);
    for (unsigned i = s_nearby.entries.Count(); i-- > 0;) {
        AgentId agent = s_nearby.entries[i].agent;
        bool keep = AvValidate(agent);
        if (keep) {
            AvPoint where;
            AvGetPosition(&where, agent);
            keep = DistanceSq(where, at) <= LEAVE_RANGE * LEAVE_RANGE;
        }
        if (!keep) RemoveAt(i);
    }
    s_nearby.seconds += seconds;
    if (s_nearby.seconds < SCAN_SECONDS) return;
    // Subtracting keeps the surplus, so the scans hold their average rate. One call scans at most
    // once: 0.5 s leaves 0.3, and the next call scans again.
    s_nearby.seconds -= SCAN_SECONDS;
    Scan();
}

// Going backwards keeps the remaining indices right. Listeners are told of each agent, which is
// how an open selector empties its own copy.
void GmAgentDialogueNearbyClear(bool selectorClosed) {
    for (unsigned i = s_nearby.entries.Count(); i-- > 0;)
        RemoveAt(i);
    if (selectorClosed) s_nearby.seconds = 0;
}

bool GmAgentDialogueIsInteractKind(unsigned kind) {
    // The mask has one bit per kind: kind 3 gives 8, which is in 0x2C, while kind 4 gives 16,
    // which is not. The range test comes first because a shift by 32 or more is undefined.
    return kind < WORLD_ACTIONS && (INTERACT_KINDS & (1u << kind));
}

// Keys end here, while the broadcasts update the selector and then still go on to the instance
// procedure.
unsigned GmProximityInteractionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN:
        static_cast<CProximitySelector*>(UiCtlInstanceGet(*hdr))->Key(((const FrameMsgKey*)data)->key);
        return 0;
    case FRAME_MSG_GAMEPAD_ACTIVE: static_cast<CProximitySelector*>(UiCtlInstanceGet(*hdr))->UpdateGlyph(); break;
    case UI_MSG_NEARBY_AGENT_ADDED:
        static_cast<CProximitySelector*>(UiCtlInstanceGet(*hdr))->Added((const uint32_t*)data);
        break;
    case UI_MSG_NEARBY_AGENT_REMOVED:
        static_cast<CProximitySelector*>(UiCtlInstanceGet(*hdr))->Removed((const uint32_t*)data);
        break;
    }
    return UiCtlInstanceProc<CProximitySelector>(hdr, data, result);
}
