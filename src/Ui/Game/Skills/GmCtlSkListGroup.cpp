/*
 * Runs one group: an optional header with title and entry count above a selectable list of
 * entries, laid out as a centred grid for icons and by the list itself for rows. Commands come
 * down as group messages to OnMessage, while events from the header and the entries come in
 * through OnChildNotify and are passed up as the group's own notifications. A header click is only
 * reported; the group opens or closes when it is sent SKILL_LIST_GROUP_MSG_SET_OPEN. Agent and
 * view mode are kept here so that entries added later get them too.
 */
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"

namespace {

constexpr TextStringId TEXT_HEADER = 59833;
constexpr unsigned HEADER_STYLE = 0x300, ENTRIES_STYLE = 0x8300, ENTRY_GAMEPAD_FLAGS = 0x30;
constexpr float ENTRY_INDENT = 10;

// Views 0 and 1: the entries in rows of as many cells as fit, centred.
Vec2 GridCell(const TArray<FrameId>& items, float width, unsigned* perRow) {
    // The first item stands for all, as a group's entries share one view mode; the list must not
    // be empty. At width 300 a cell of 84 gives floor(3.57) = 3 per row. At least 1 is returned,
    // so callers can divide by it even when the list is too narrow.
    Vec2 cell = FrameGetPreferredSizeWithin(items[0], {0, 0});
    *perRow = cell.x > 0 ? std::max(MathFloorUnsigned(width / cell.x), 1u) : 1u;
    return cell;
}

void GridArrange(const TArray<FrameId>& items, const void* data) {
    if (!items.Count()) return;
    const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
    unsigned perRow;
    Vec2 cell = GridCell(items, layout.width, &perRow);
    // Splits the leftover width: (300 - 3 * 84) / 2 = 24 on each side. If not even one cell fits,
    // the margin is negative and the cell sticks out equally on both sides.
    float margin = (layout.width - perRow * cell.x) * 0.5f;
    MathRect margins = {margin, 0, layout.width - margin, layout.height};
    for (unsigned first = 0; first < items.Count(); first += perRow) {
        // Placing items uses up the row's own copy from the left; the outer margins only move
        // down, by one cell height per row.
        MathRect row = margins;
        // The last row may be short, 7 items at 3 per row making 3, 3 and 1; it starts at the left
        // edge of the block and is not centred by itself.
        for (unsigned i = first; i < std::min(first + perRow, items.Count()); ++i) {
            FrameMarginsParams size = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                       cell.x, cell.y};
            FrameSetMargins(items[i], LEFT | TOP | STACK_H, &row, &size);
        }
        FrameMarginsInset(cell.y, TOP, &margins);
    }
}

void GridMeasure(const TArray<FrameId>& items, const FrameMsgMeasure& measure) {
    if (!items.Count()) return;
    unsigned perRow;
    Vec2 cell = GridCell(items, measure.width, &perRow);
    measure.size[0] = perRow * cell.x;
    // Rounds up to whole rows: 7 items at 3 per row give (7 + 2) / 3 = 3. Using GridCell here as
    // well keeps the measured height in step with GridArrange at the same width.
    measure.size[1] = cell.y * ((items.Count() + perRow - 1) / perRow);
}

struct Group : CtlInstance {
    AgentId m_agent = 0;
    TArray<char16_t> m_title; // coded, with its terminator
    // Counts each copy, not each different skill; shown in the header.
    uint32_t m_entryCount = 0;
    // Closed until told otherwise, which matches the entry list being created hidden.
    bool m_open = false;
    uint32_t m_sortCode = 0xFFFFFFFF;
    unsigned m_viewMode = SKILL_LIST_VIEW_MODES;
    // While set, Add leaves the header alone, so filling a group with 200 entries encodes its text
    // once at release and not 200 times.
    bool m_headerHeld = false;

    FrameId Header() const { return FrameGetChild(m_frameId, SKILL_LIST_GROUP_CHILD_HEADER); }
    FrameId Entries() const { return FrameGetChild(m_frameId, SKILL_LIST_GROUP_CHILD_ENTRIES); }
    // The frame of that copy, or 0 if the group does not hold it.
    FrameId Entry(unsigned copy, SkillId skill) const {
        return CtlFrameListGetItemFrameId(Entries(), GmCtlSkListEntryCode(copy, skill));
    }

    void OnCreate(uintptr_t param) {
        ASSERT_TEXT(param, "msg.createParam");
        const GmCtlSkListGroupCreate& create = *(const GmCtlSkListGroupCreate*)param;
        // A null title counts as an empty one. Such a group gets no header, so uses of Header()
        // have to allow for 0.
        const CodedString* title = create.title ? create.title : u"";
        m_title.SetGrowthStep(128);
        m_title.SetCount(StrLen(title) + 1);
        StrCopy(m_title.Ptr(), title, m_title.Count());
        m_sortCode = create.sortCode;
        if (m_title[0]) {
            FrameId header =
                FrameCreate(m_frameId, HEADER_STYLE, SKILL_LIST_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc, 0, nullptr);
            FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_OPEN, (void*)(uintptr_t)m_open, nullptr);
        }
        FrameId entries = FrameCreate(m_frameId, ENTRIES_STYLE | FRAME_STYLE_HIDDEN, SKILL_LIST_GROUP_CHILD_ENTRIES,
                                      CtlFrameListSelectProc, 0, nullptr);
        // Set while the list is still empty, so the entries are ordered by it from the first one
        // on.
        CtlFrameListSetSortHandler(entries, create.entryCompare);
        UpdateHeader();
    }
    void UpdateHeader() {
        if (FrameId header = Header())
            FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_NAME,
                         (void*)TextEncode(TEXT_HEADER, 10, m_title.Ptr(), 1, m_entryCount, 0), nullptr);
    }
    unsigned CopyCount(SkillId skill) const {
        unsigned copies = 0;
        // Counts by probing codes 0, 1, 2 and so on until one is missing. That is right only while
        // a skill's copies are numbered without gaps, which Add and Remove keep up.
        while (Entry(copies, skill))
            ++copies;
        return copies;
    }

    void Add(const SkillListEntry& entry) {
        ASSERT_TEXT(entry.skillId < (1u << 16), "skillId < (1 << 16)");
        // The new copy takes the next free number: with copies 0 and 1 present it becomes 2.
        unsigned copy = CopyCount(entry.skillId);
        ASSERT_TEXT(copy < (1u << 16), "copyIndex < (1 << 16)");
        // The group's no-card style is handed on, since the entry checks its own style when
        // selected. The entry copies the create data, so the caller's struct need not outlive the
        // call.
        FrameId item =
            CtlFrameListAddItem(Entries(), FrameTestStyles(m_frameId, GM_CTL_SKILL_LIST_STYLE_NO_CARD),
                                GmCtlSkListEntryCode(copy, entry.skillId), GmCtlSkListEntryProc, (uintptr_t)&entry);
        FrameSendMsg(item, SKILL_LIST_ENTRY_MSG_SET_AGENT, (void*)(uintptr_t)m_agent, nullptr);
        // Needed for the entry to show anything, as it has no children before its first view mode.
        FrameSendMsg(item, SKILL_LIST_ENTRY_MSG_SET_VIEW_MODE, (void*)(uintptr_t)m_viewMode, nullptr);
        ++m_entryCount;
        if (!m_headerHeld) UpdateHeader();
        FrameGamepadSetFlags(item, ENTRY_GAMEPAD_FLAGS, 0);
    }
    void Remove(SkillId skill) {
        unsigned copies = CopyCount(skill);
        if (!copies) return; // not listed here
        // Takes the highest-numbered copy, so the remaining ones still run from 0 without a gap.
        CtlSendValue86(Entries(), GmCtlSkListEntryCode(copies - 1, skill));
        ASSERT(m_entryCount);
        --m_entryCount;
        UpdateHeader();
    }
    // The entry that became the selection: the list hears that this group wants to be its selected one, then the
    // entry.
    void SelectionChanged(unsigned code) {
        // The notification may end with this frame destroyed, so its id is kept in a local and
        // checked before the members are used again.
        FrameId frame = m_frameId;
        FrameNotify(frame, SKILL_LIST_GROUP_NOTIFY_SELECT_ME, nullptr, nullptr);
        if (!FrameIsValid(frame)) return;
        FrameId item = CtlFrameListGetItemFrameId(Entries(), code);
        ASSERT_TEXT(item, "itemFrameId");
        SkillListEntry entry = {};
        FrameSendMsg(item, SKILL_LIST_ENTRY_MSG_GET_ENTRY, nullptr, &entry);
        FrameNotify(frame, SKILL_LIST_GROUP_NOTIFY_SELECTED, &entry, nullptr);
    }
    // Visits the entries in list order. Each step starts from the code of the current item, so the
    // callback must not remove the item it is given.
    template <typename Each> void ForEachEntry(Each each) {
        FrameId item = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(Entries(), CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
             CtlFrameListGetRelatedItem(Entries(), CTL_FRAME_LIST_NEXT, code, &item, &code))
            each(item);
    }

    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == SKILL_LIST_GROUP_CHILD_HEADER) {
            // Passed up without changing m_open; the open state is changed by
            // SKILL_LIST_GROUP_MSG_SET_OPEN alone.
            if (notify.notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN)
                FrameNotify(m_frameId, SKILL_LIST_GROUP_NOTIFY_HEADER_CLICKED, nullptr, nullptr);
            else if (notify.notifyId == UI_CTL_GROUP_HEADER_NOTIFY_NAME && !notify.data)
                FrameNotify(m_frameId, SKILL_LIST_GROUP_NOTIFY_TITLE_READY, nullptr, nullptr);
            return;
        }
        switch (notify.notifyId) {
        case CTL_FRAME_LIST_NOTIFY_DESELECTED:
            FrameNotify(m_frameId, SKILL_LIST_GROUP_NOTIFY_SELECTION_LOST, nullptr, nullptr);
            break;
        case CTL_FRAME_LIST_NOTIFY_SELECTED: SelectionChanged((unsigned)(uintptr_t)notify.data); break;
        case CTL_FRAME_LIST_NOTIFY_ITEM: {
            // The list wraps an entry's notification in its own, so the data is a second
            // notification whose childCode is the entry's code.
            const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
            if (item.notifyId == SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE)
                FrameNotify(m_frameId, SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE, item.data, item.result);
            else if (item.notifyId == SKILL_LIST_ENTRY_NOTIFY_DRAG_ALLOWED)
                FrameNotify(m_frameId, SKILL_LIST_GROUP_NOTIFY_DRAG_ALLOWED, item.data, item.result);
            else if (item.notifyId == SKILL_LIST_ENTRY_NOTIFY_NAME_READY)
                CtlFrameListSortItem(Entries(), item.childCode);
            break;
        }
        }
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        if (!layout.width || !layout.height) return;
        MathRect margins = {0, 0, layout.width, layout.height};
        // Takes its height off the top of the margins; the entries fill the rest.
        if (FrameId header = Header()) FrameSetMargins(header, TOP | FILL_H | STACK_V, &margins, nullptr);
        if (!FrameIsShown(Entries())) return;
        // Entries are indented only under a header; an untitled group uses the full width.
        if (Header()) FrameMarginsInset(ENTRY_INDENT, LEFT, &margins);
        FrameSetMargins(Entries(), FILL_H | FILL_V, &margins, nullptr);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The width is what was offered and the height adds up from 0: a closed group is as high
        // as its header, and without one it has no height. The steps mirror OnLayout so that both
        // agree on the room needed.
        Vec2 occupied = {measure.width, 0};
        MathRect margins = {0, 0, measure.width, measure.height};
        if (FrameId header = Header()) FrameMarginsOccupy(header, TOP | FILL_H | STACK_V, &margins, &occupied, nullptr);
        if (FrameIsShown(Entries())) {
            if (Header()) FrameMarginsInset(ENTRY_INDENT, LEFT, &margins);
            FrameMarginsOccupy(Entries(), TOP | FILL_H | STACK_V, &margins, &occupied, nullptr);
        }
        measure.size[0] = occupied.x;
        measure.size[1] = occupied.y;
    }

    void OnMessage(unsigned msgId, void* data, void* result) {
        switch (msgId) {
        case SKILL_LIST_GROUP_MSG_DESELECTED: CtlFrameListClearSelection(Entries()); break;
        case SKILL_LIST_GROUP_MSG_SELECTED: {
            unsigned selected;
            FrameId first = 0;
            unsigned code = 0;
            CtlFrameListGetRelatedItem(Entries(), CTL_FRAME_LIST_FIRST, 0, &first, &code);
            // Keeps an existing selection, such as the clicked entry that led to this message, and
            // picks the first entry only if there is none. An empty group selects nothing.
            if (CtlFrameListGetSelection(Entries(), &selected) || !first) break;
            CtlFrameListSelectItem(Entries(), code);
            break;
        }
        case SKILL_LIST_GROUP_MSG_ADD: Add(*(const SkillListEntry*)data); break;
        case SKILL_LIST_GROUP_MSG_REMOVE: Remove((SkillId)(uintptr_t)data); break;
        case SKILL_LIST_GROUP_MSG_IS_EMPTY:
            ASSERT_TEXT(result, "isEmpty");
            *(uint32_t*)result = CtlFrameListIsEmpty(Entries());
            break;
        case SKILL_LIST_GROUP_MSG_GET_TITLE:
            ASSERT_TEXT(result, "decodedText");
            if (FrameId header = Header())
                FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_GET_NAME, result, nullptr);
            else
                ((TArray<char16_t>*)result)->Add(0);
            break;
        case SKILL_LIST_GROUP_MSG_GET_SELECTION: {
            // The result is cleared first, so skill id 0 tells the caller that nothing is
            // selected.
            ASSERT_TEXT(result, "selection");
            *(SkillListEntry*)result = {};
            unsigned code;
            if (CtlFrameListGetSelection(Entries(), &code))
                FrameSendMsg(CtlFrameListGetItemFrameId(Entries(), code), SKILL_LIST_ENTRY_MSG_GET_ENTRY, nullptr,
                             result);
            break;
        }
        case SKILL_LIST_GROUP_MSG_GET_COPY_COUNT:
            ASSERT_TEXT(result, "copyCount");
            *(uint32_t*)result = CopyCount((SkillId)(uintptr_t)data);
            break;
        case SKILL_LIST_GROUP_MSG_GET_ENTRIES: {
            ASSERT_TEXT(data, "skillEntries");
            // The array comes in as data, not as result, and is appended to, so one array can
            // gather the entries of several groups.
            auto& entries = *(TArray<SkillListEntry>*)data;
            ForEachEntry([&](FrameId item) {
                SkillListEntry entry = {};
                FrameSendMsg(item, SKILL_LIST_ENTRY_MSG_GET_ENTRY, nullptr, &entry);
                entries.Add(entry);
            });
            break;
        }
        case SKILL_LIST_GROUP_MSG_GET_SORT_CODE:
            ASSERT_TEXT(result, "sortCode");
            *(uint32_t*)result = m_sortCode;
            break;
        case SKILL_LIST_GROUP_MSG_SELECT_SKILL: {
            // Copy 0 exists whenever the group has the skill at all; a group without it ignores
            // the message.
            unsigned code = GmCtlSkListEntryCode(0, (SkillId)(uintptr_t)data);
            if (!CtlFrameListGetItemFrameId(Entries(), code)) break;
            CtlFrameListSelectItem(Entries(), code);
            // Sent even if the entry was already selected here, so that this group still becomes
            // the list's selected one.
            FrameNotify(m_frameId, SKILL_LIST_GROUP_NOTIFY_SELECT_ME, nullptr, nullptr);
            break;
        }
        case SKILL_LIST_GROUP_MSG_SET_AGENT: {
            AgentId agent = (AgentId)(uintptr_t)data;
            if (agent == m_agent) break;
            m_agent = agent;
            ForEachEntry([&](FrameId item) { FrameSendMsg(item, SKILL_LIST_ENTRY_MSG_SET_AGENT, data, nullptr); });
            break;
        }
        case SKILL_LIST_GROUP_MSG_SET_VIEW_MODE: {
            unsigned view = (unsigned)(uintptr_t)data;
            if (view == m_viewMode) break;
            m_viewMode = view;
            ForEachEntry([&](FrameId item) { FrameSendMsg(item, SKILL_LIST_ENTRY_MSG_SET_VIEW_MODE, data, nullptr); });
            bool grid = view == SKILL_LIST_VIEW_LARGE_ICONS || view == SKILL_LIST_VIEW_SMALL_ICONS;
            // Despite their names, these two calls receive the functions that arrange and measure
            // the grid. Null for the detail view drops them again, so rows are not laid out as
            // cells.
            CtlFrameListSetSpacing(Entries(), grid ? GridArrange : nullptr);
            CtlFrameListSetItemFilter(Entries(), grid ? GridMeasure : nullptr);
            break;
        }
        case SKILL_LIST_GROUP_MSG_HOLD_HEADER:
            // Any nonzero value holds the header; release writes the count that the additions have
            // reached meanwhile.
            m_headerHeld = data != nullptr;
            if (!m_headerHeld) UpdateHeader();
            break;
        case SKILL_LIST_GROUP_MSG_SET_OPEN: {
            bool open = data != nullptr;
            if (open == m_open) break;
            m_open = open;
            if (FrameId header = Header())
                FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_OPEN, (void*)(uintptr_t)open, nullptr);
            // OnMeasure and OnLayout go by whether the list is shown, so this changes the group's
            // height and its rect has to be updated afterwards.
            FrameShow(Entries(), open);
            FrameInvalidateRect(m_frameId);
            FrameUpdateRect(m_frameId);
            break;
        }
        }
    }
};

} // namespace

// Routed by range as for the entries: group message ids must lie between these two to reach
// OnMessage, and those are given to FrameDefProc afterwards as well.
unsigned GmCtlSkListGroupProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId < SKILL_LIST_GROUP_MSG_DESELECTED || hdr.msgId > SKILL_LIST_GROUP_MSG_HOLD_HEADER)
        return CtlInstanceProc<Group>(header, data, result);
    static_cast<Group*>(CtlInstanceGet(hdr))->OnMessage(hdr.msgId, data, result);
    return FrameDefProc(header, data, result);
}
