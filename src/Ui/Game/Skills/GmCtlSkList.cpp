/*
 * Shows skills in collapsible groups, with menus for sorting and viewing, a label and, unless the
 * style forbids it, a card for the selected skill. A grouping strategy chosen by the sort method
 * turns each skill and the agent into a group key, and the groups, not the list, hold the entries.
 * Menu choices are written to the preferences, and the list acts on them when the preference
 * broadcast comes back. GmCtlSkListProc sends the list's own messages and the broadcasts to List,
 * and leaves the other messages to the control instance code.
 */
#include "Ui/Game/Skills/GmCtlSkList.h"

#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstSealedDeck.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlSkCard.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"

namespace {

constexpr unsigned VIEW_STYLE = 0x20000, MENU_STYLE = FRAME_STYLE_PARENT_LAYOUT, LABEL_STYLE = 0x80100;
constexpr int SCROLL_STEP = 64;
constexpr float CARD_HEIGHT = 145, CARD_GAP = 3, GROUPS_MIN = 60, MENU_GAP = 2, LABEL_INSET = 4;
constexpr unsigned UI_MSG_BASE = 0x10000000; // the game state's broadcasts

struct List : CtlInstance {
    AgentId m_agent = 0;
    uint32_t m_options = 0xFFFFFFFF;
    // Null until the first SetSortMethod, which OnCreate calls; GroupKey asserts it, so no entry
    // can be added before that.
    SkillListGroupingStrategy m_groupingStrategy = nullptr;
    unsigned m_prefType = GM_CTL_SKILL_LIST_PREF_TYPES;
    // The sort method and view mode start at their counts, one past the last valid value. The
    // first valid value therefore differs from them and is applied, not skipped as unchanged.
    unsigned m_sortMethod = SKILL_LIST_SORT_METHODS;
    unsigned m_viewMode = SKILL_LIST_VIEW_MODES;
    bool m_noCard = false;
    bool m_regrouping = false; // new groups hold their headers until every entry is back

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // The groups live in the view's content frame, each under its group key as child code.
    FrameId Groups() const { return CtlViewGetContent(Child(SKILL_LIST_CHILD_GROUPS)); }
    // Gives 0 for a list without a card, so callers test the result and need not look at m_noCard.
    FrameId Card() const { return m_noCard ? 0 : Child(SKILL_LIST_CHILD_CARD); }
    // The next group is looked up from the current one's code after the callback has run. A
    // callback must therefore not remove or re-sort groups; Regroup gathers them into an array
    // first for that reason.
    template <typename Each> void ForEachGroup(Each each) const {
        FrameId item = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(Groups(), CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
             CtlFrameListGetRelatedItem(Groups(), CTL_FRAME_LIST_NEXT, code, &item, &code))
            each(item, code);
    }

    void OnCreate(uintptr_t) {
        // Read before anything else, because it decides below whether the card is created.
        m_noCard = FrameTestStyles(m_frameId, GM_CTL_SKILL_LIST_STYLE_NO_CARD) != 0;
        const CtlViewFrame content = {CTL_FRAME_LIST_STYLE_SELECT_NEIGHBOUR, CtlFrameListSelectProc, 0};
        FrameId view =
            FrameCreate(m_frameId, VIEW_STYLE, SKILL_LIST_CHILD_GROUPS, UiCtlViewProc, (uintptr_t)&content, nullptr);
        CtlViewSetScrollStep(view, SCROLL_STEP);
        CtlFrameListSetSortHandler(CtlViewGetContent(view), GmCtlSkListGroupCompare);
        FrameAddClass(view, UiCtlBorderProc, 0);
        // On other maps this menu does not exist, and OnLayout passes over it.
        if (ConstSealedDeckIsSealedMap(MissionCliGetMissionId())) {
            FrameId sealed =
                FrameCreate(m_frameId, MENU_STYLE, SKILL_LIST_CHILD_SEALED_MENU, GmCtlSkListMenuProc, 0, nullptr);
            FrameSendMsg(sealed, SKILL_LIST_MENU_MSG_SEALED, nullptr, nullptr);
        }
        FrameCreate(m_frameId, MENU_STYLE, SKILL_LIST_CHILD_SORT_MENU, GmCtlSkListMenuProc, 0, nullptr);
        FrameCreate(m_frameId, MENU_STYLE, SKILL_LIST_CHILD_VIEW_MENU, GmCtlSkListMenuProc, 0, nullptr);
        if (!m_noCard) FrameCreate(m_frameId, 0, SKILL_LIST_CHILD_CARD, GmCtlSkCardProc, 0, nullptr);
        FrameCreate(m_frameId, LABEL_STYLE, SKILL_LIST_CHILD_LABEL, UiCtlLabelProc, 0, nullptr);
        // The menus must exist by now, since both setters send them the value to show.
        SetSortMethod(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD));
        SetViewMode(PrefGetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE));
        for (unsigned msgId :
             {UI_MSG_PROFESSIONS_CHANGED, UI_MSG_PREF_VALUE_CHANGED, UI_MSG_SKILL_LIST_GROUP_OPEN_CHANGED})
            FrameRegisterMsg(m_frameId, msgId);
    }

    // The stored preferences are refused when out of range; the list keeps what it shows.
    void SetSortMethod(uint32_t method) {
        if (method >= SKILL_LIST_SORT_METHODS) {
            LogMsgA(LOG_TYPE_ERROR, "Skill list sort method %u is not a sort method", method);
            // With a strategy in place a bad value changes nothing. On the first call there is
            // none, so the list falls back to sorting by attribute and always ends up with a
            // strategy.
            if (m_groupingStrategy) return;
            method = SKILL_LIST_SORT_ATTRIBUTE;
        }
        if (method == m_sortMethod) return;
        // Stored before Regroup, because Add uses the sort method to look up whether a group is
        // open.
        m_sortMethod = method;
        FrameSendMsg(Child(SKILL_LIST_CHILD_SORT_MENU), SKILL_LIST_MENU_MSG_SORT, (void*)(uintptr_t)method, nullptr);
        SkillListGroupingStrategy strategy = GmCtlSkListGetStrategy(method);
        // Sort methods may share a strategy; the groups would come out the same, so they are not
        // rebuilt.
        if (strategy == m_groupingStrategy) return;
        m_groupingStrategy = strategy;
        Regroup();
    }
    void SetViewMode(uint32_t view) {
        if (view >= SKILL_LIST_VIEW_MODES) {
            LogMsgA(LOG_TYPE_ERROR, "Skill list view mode %u is not a view mode", view);
            // The same rule as for the sort method: a bad value is refused once a valid mode is
            // set, and means large icons before that.
            if (m_viewMode < SKILL_LIST_VIEW_MODES) return;
            view = SKILL_LIST_VIEW_LARGE_ICONS;
        }
        if (view == m_viewMode) return;
        m_viewMode = view;
        FrameSendMsg(Child(SKILL_LIST_CHILD_VIEW_MENU), SKILL_LIST_MENU_MSG_VIEW, (void*)(uintptr_t)view, nullptr);
        // This reaches the groups that exist now; Add gives the mode to those made later.
        ForEachGroup([&](FrameId group, unsigned) {
            FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SET_VIEW_MODE, (void*)(uintptr_t)view, nullptr);
        });
    }
    // Asks the strategy for the key alone, with null for the outputs not wanted. The key can
    // depend on the agent, so it holds only as long as m_agent stays the same.
    uint32_t GroupKey(SkillId skill) const {
        ASSERT(m_groupingStrategy);
        uint32_t key = 0;
        m_groupingStrategy(skill, m_agent, &key, nullptr, nullptr, nullptr);
        return key;
    }

    // Finds the entry's group by key, or creates and prepares it, then hands the entry over.
    // Regroup uses the same path to refill the list.
    void Add(const SkillListEntry& entry) {
        uint32_t key = GroupKey(entry.skillId);
        if (FrameId group = CtlFrameListGetItemFrameId(Groups(), key)) {
            FrameSendMsg(group, SKILL_LIST_GROUP_MSG_ADD, (void*)&entry, nullptr);
            return;
        }
        bool wasEmpty = CtlFrameListIsEmpty(Groups());
        GmCtlSkListGroupCreate create = {};
        // The second form of the strategy call: no key, but the sort code, title and entry order a
        // new group needs. These are passed by the address of a local, valid only during the add
        // call.
        m_groupingStrategy(entry.skillId, m_agent, nullptr, &create.sortCode, &create.title, &create.entryCompare);
        bool open = SkillListContext::IsGroupOpen(m_agent, m_prefType, m_sortMethod, key);
        FrameId group = CtlFrameListAddItem(Groups(), m_noCard ? GM_CTL_SKILL_LIST_STYLE_NO_CARD : 0, key,
                                            GmCtlSkListGroupProc, (uintptr_t)&create);
        // Agent, view mode, open state and header hold are all sent before the first entry, so the
        // entry arrives in a group that is already set up.
        FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SET_AGENT, (void*)(uintptr_t)m_agent, nullptr);
        FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SET_VIEW_MODE, (void*)(uintptr_t)m_viewMode, nullptr);
        FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SET_OPEN, (void*)(uintptr_t)open, nullptr);
        if (m_regrouping) FrameSendMsg(group, SKILL_LIST_GROUP_MSG_HOLD_HEADER, (void*)1, nullptr);
        FrameSendMsg(group, SKILL_LIST_GROUP_MSG_ADD, (void*)&entry, nullptr);
        // The first group in an empty list is selected, so that Selection has a group to ask.
        if (wasEmpty) CtlFrameListSelectItem(Groups(), key);
    }
    void Remove(SkillId skill) {
        uint32_t key = GroupKey(skill);
        // The server's copy changes reach the list whether it shows the skill or not.
        FrameId group = CtlFrameListGetItemFrameId(Groups(), key);
        if (!group) return;
        FrameSendMsg(group, SKILL_LIST_GROUP_MSG_REMOVE, (void*)(uintptr_t)skill, nullptr);
        // The group keeps its own entries, so it has to be asked whether the removal left it
        // empty; only then is its key sent to the group list.
        uint32_t empty = 0;
        FrameSendMsg(group, SKILL_LIST_GROUP_MSG_IS_EMPTY, nullptr, &empty);
        if (empty) CtlSendValue86(Groups(), key);
    }
    // Works in two steps: the list knows the selected group, and that group knows its selected
    // entry. Without a selected group the entry stays zeroed, and skill 0 means none.
    SkillListEntry Selection() const {
        SkillListEntry entry = {};
        unsigned code;
        if (CtlFrameListGetSelection(Groups(), &code))
            FrameSendMsg(CtlFrameListGetItemFrameId(Groups(), code), SKILL_LIST_GROUP_MSG_GET_SELECTION, nullptr,
                         &entry);
        return entry;
    }
    void ShowOnCard(const SkillListEntry& entry) {
        if (FrameId card = Card()) {
            FrameSendMsg(card, SKILL_CARD_MSG_SET_SKILL, (void*)(uintptr_t)entry.skillId, nullptr);
            // Only the low three flag bits go to the card: flags 13 arrive as 5.
            FrameSendMsg(card, SKILL_CARD_MSG_SET_FLAGS, (void*)(uintptr_t)(entry.flags & 7), nullptr);
        }
    }
    void SelectSkill(SkillId skill) {
        if (FrameId group = CtlFrameListGetItemFrameId(Groups(), GroupKey(skill)))
            FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SELECT_SKILL, (void*)(uintptr_t)skill, nullptr);
        // The card shows what is really selected afterwards, not the skill asked for, which may
        // have no group here.
        ShowOnCard(Selection());
    }
    // Rebuilds the groups after the strategy or its answers change: save the selection and all
    // entries, clear, add each entry again, release the headers, restore the selection.
    void Regroup() {
        SkillListEntry selected = Selection();
        TArray<SkillListEntry> entries;
        entries.SetCount(100, 0); // room for 100 at first
        ForEachGroup(
            [&](FrameId group, unsigned) { FrameSendMsg(group, SKILL_LIST_GROUP_MSG_GET_ENTRIES, &entries, nullptr); });
        // The same call that serves SKILL_LIST_MSG_CLEAR. The entries and the selection must be
        // copied out before it, since the groups hold them.
        CtlBtnClick(Groups());
        // While this is set, Add tells each new group to hold its header, so a header does not
        // change with every entry.
        m_regrouping = true;
        for (unsigned i = 0; i < entries.Count(); ++i)
            Add(entries[i]);
        m_regrouping = false;
        // Each header shows its count once; the groups are gathered first, since a new title re-sorts its group.
        TArray<FrameId> groups;
        ForEachGroup([&](FrameId group, unsigned) { groups.Add(group); });
        // Null data releases the header, where Add sent 1 to hold it.
        for (unsigned i = 0; i < groups.Count(); ++i)
            FrameSendMsg(groups[i], SKILL_LIST_GROUP_MSG_HOLD_HEADER, nullptr, nullptr);
        if (selected.skillId) SelectSkill(selected.skillId);
    }
    void SetAgent(AgentId agent) {
        if (agent == m_agent) return;
        // Stored before the rest, because Regroup and RefreshOpen both read it.
        m_agent = agent;
        if (FrameId card = Card()) FrameSendMsg(card, SKILL_CARD_MSG_SET_AGENT, (void*)(uintptr_t)agent, nullptr);
        ForEachGroup([&](FrameId group, unsigned) {
            FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SET_AGENT, (void*)(uintptr_t)agent, nullptr);
        });
        // Only the profession sort is regrouped for a new agent; under the other sorts the groups
        // stay and are just told of the agent.
        if (m_sortMethod == SKILL_LIST_SORT_PROFESSION) Regroup();
        // Open states are kept per agent, so groups that were not rebuilt need theirs looked up
        // again.
        RefreshOpen();
    }
    void RefreshOpen() {
        ForEachGroup([&](FrameId group, unsigned key) {
            bool open = SkillListContext::IsGroupOpen(m_agent, m_prefType, m_sortMethod, key);
            FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SET_OPEN, (void*)(uintptr_t)open, nullptr);
        });
    }
    void NotifyHost(const SkillListEntry& entry) {
        FrameNotify(m_frameId, SKILL_LIST_NOTIFY_SELECTION, (void*)&entry, nullptr);
    }

    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case SKILL_LIST_CHILD_GROUPS: {
            if (notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) break;
            // A group's notification arrives wrapped in one from the group list. The inner one
            // holds the real id and data, and its childCode is the group key.
            const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
            switch (item.notifyId) {
            case SKILL_LIST_GROUP_NOTIFY_SELECTION_LOST: {
                // A zeroed entry empties the card and tells the host that nothing is selected.
                const SkillListEntry none = {};
                ShowOnCard(none);
                NotifyHost(none);
                break;
            }
            case SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE:
                // The group's result pointer is passed along, so the host's answer goes straight
                // to where the group asked for it.
                FrameNotify(m_frameId, SKILL_LIST_NOTIFY_DRAG_SIZE, item.data, item.result);
                break;
            case SKILL_LIST_GROUP_NOTIFY_DRAG_ALLOWED:
                FrameNotify(m_frameId, SKILL_LIST_NOTIFY_DRAG_ALLOWED, item.data, item.result);
                break;
            case SKILL_LIST_GROUP_NOTIFY_HEADER_CLICKED:
                // This changes only the stored state; the group itself is told when the
                // open-changed broadcast reaches OnUiMsg.
                SkillListContext::ToggleGroup(m_agent, m_prefType, m_sortMethod, item.childCode);
                break;
            // A title can arrive after its group was placed, and the order may depend on it, so
            // the group is sorted in again.
            case SKILL_LIST_GROUP_NOTIFY_TITLE_READY: CtlFrameListSortItem(Groups(), item.childCode); break;
            case SKILL_LIST_GROUP_NOTIFY_SELECTED: {
                const SkillListEntry& entry = *(const SkillListEntry*)item.data;
                ASSERT_TEXT(entry.skillId, "selection.skillId");
                ShowOnCard(entry);
                NotifyHost(entry);
                break;
            }
            }
            break;
        }
        case SKILL_LIST_CHILD_SEALED_MENU:
            if (notify.notifyId == SKILL_LIST_MENU_NOTIFY_VALUE) {
                // The receiver gets these by position: seed, count, the five flags, then the value
                // from the menu in the last place.
                const uint32_t pick[8] = {PrefGetValue(PREF_VALUE_SEALED_SEED), PrefGetValue(PREF_VALUE_SEALED_COUNT),
                                          PrefGetFlag(PREF_FLAG_SEALED_C0),     PrefGetFlag(PREF_FLAG_SEALED_C1),
                                          PrefGetFlag(PREF_FLAG_SEALED_C2),     PrefGetFlag(PREF_FLAG_SEALED_C3),
                                          PrefGetFlag(PREF_FLAG_SEALED_C4),     (uint32_t)(uintptr_t)notify.data};
                FrameBroadcastMsg(UI_MSG_SEALED_DECK_PICK, pick, nullptr);
            }
            break;
        case SKILL_LIST_CHILD_SORT_MENU:
            // Only the preference is written here. SetSortMethod runs when the change is
            // broadcast, so every list follows the same setting; the view menu works alike.
            if (notify.notifyId == SKILL_LIST_MENU_NOTIFY_SORT)
                PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, (uint32_t)(uintptr_t)notify.data);
            break;
        case SKILL_LIST_CHILD_VIEW_MENU:
            if (notify.notifyId == SKILL_LIST_MENU_NOTIFY_VALUE)
                PrefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, (uint32_t)(uintptr_t)notify.data);
            break;
        case SKILL_LIST_CHILD_CARD:
            if (notify.notifyId == SKILL_CARD_NOTIFY_DRAG_SIZE || notify.notifyId == SKILL_CARD_NOTIFY_DRAG_ALLOWED)
                FrameNotify(m_frameId, notify.notifyId, notify.data, notify.result);
            break;
        }
    }
    // Menus along the top right, the label at the top left, the card at the bottom while the groups keep room.
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Without an area there is nothing to place, and the children keep their last positions.
        if (!layout.width || !layout.height) return;
        const MathRect whole = {0, 0, layout.width, layout.height};
        // The space still free. Placing a child with a stack flag takes its share away, so the
        // order of the calls decides the layout.
        MathRect margins = whole;
        float menuRow = 0;
        // The view menu is placed first and so ends up farthest right, with the sort menu and then
        // the sealed menu to its left.
        for (unsigned code : {SKILL_LIST_CHILD_VIEW_MENU, SKILL_LIST_CHILD_SORT_MENU, SKILL_LIST_CHILD_SEALED_MENU}) {
            FrameId menu = Child(code);
            if (!menu) continue;
            FrameMarginsParams placed = {};
            FrameSetMargins(menu, RIGHT | TOP | STACK_H, &margins, &placed);
            menuRow = std::max(menuRow, placed.placedHeight);
        }
        // The label still uses the space the menus left over, which keeps it clear of them.
        FrameMarginsInset(LABEL_INSET, TOP, &margins);
        FrameSetMargins(Child(SKILL_LIST_CHILD_LABEL), LEFT | TOP, &margins, nullptr);
        // The groups and the card span the full width, so the space starts afresh and loses the
        // tallest menu's height at the top.
        margins = whole;
        FrameMarginsInset(menuRow, TOP, &margins);
        FrameMarginsInset(MENU_GAP, TOP, &margins);
        if (FrameId card = Card()) {
            MathRect before = margins;
            // An earlier, smaller layout may have hidden the card, so it is shown again before the
            // room is tested.
            FrameShow(card, true);
            FrameMarginsParams height = {FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, CARD_HEIGHT};
            FrameSetMargins(card, BOTTOM | FILL_H | STACK_V, &margins, &height);
            FrameMarginsInset(CARD_GAP, BOTTOM, &margins);
            // With a menu row of 20, a height of 240 leaves 218, and 70 after card and gap, so the
            // card stays. A height of 220 leaves 198, then 50, which is under 60: the card is
            // hidden and the groups get the 198 back.
            if (margins.y1 - margins.y0 < GROUPS_MIN) {
                margins = before;
                FrameShow(card, false);
            }
        }
        FrameSetMargins(Child(SKILL_LIST_CHILD_GROUPS), FILL_H | FILL_V, &margins, nullptr);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The list takes all the space offered; its contents scroll in the view and ask for no
        // size of their own.
        measure.size[0] = measure.width;
        measure.size[1] = measure.height;
    }

    void OnMessage(unsigned msgId, void* data, void* result) {
        switch (msgId) {
        case SKILL_LIST_MSG_CLEAR: CtlBtnClick(Groups()); break;
        case SKILL_LIST_MSG_ADD: {
            // This message passes a pointer to an entry, while remove, select and the setters of
            // numbers carry the value in the pointer itself. An invalid id is logged and dropped
            // before the strategy sees it.
            const SkillListEntry& entry = *(const SkillListEntry*)data;
            // The windows pass on skill ids the server sent; 0 names none.
            if (entry.skillId && entry.skillId < SKILLS)
                Add(entry);
            else
                LogMsgA(LOG_TYPE_ERROR, "Skill list add: skill %u is not a skill", entry.skillId);
            break;
        }
        case SKILL_LIST_MSG_REMOVE: Remove((SkillId)(uintptr_t)data); break;
        case SKILL_LIST_MSG_IS_EMPTY:
            ASSERT_TEXT(result, "isEmpty");
            *(uint32_t*)result = CtlFrameListIsEmpty(Groups());
            break;
        case SKILL_LIST_MSG_GET_SELECTION:
            ASSERT_TEXT(result, "selection");
            *(SkillListEntry*)result = Selection();
            break;
        case SKILL_LIST_MSG_GET_COPY_COUNT: {
            ASSERT_TEXT(result, "copyCount");
            // Stays 0 when the id is out of range or no group has its key. The range test comes
            // before GroupKey, so the strategy is not called with a bad id.
            uint32_t copies = 0;
            SkillId skill = (SkillId)(uintptr_t)data;
            if (FrameId group = skill < SKILLS ? CtlFrameListGetItemFrameId(Groups(), GroupKey(skill)) : 0)
                FrameSendMsg(group, SKILL_LIST_GROUP_MSG_GET_COPY_COUNT, data, &copies);
            *(uint32_t*)result = copies;
            break;
        }
        case SKILL_LIST_MSG_SELECT: SelectSkill((SkillId)(uintptr_t)data); break;
        case SKILL_LIST_MSG_SET_AGENT: SetAgent((AgentId)(uintptr_t)data); break;
        case SKILL_LIST_MSG_SET_OPTIONS: m_options = (uint32_t)(uintptr_t)data; break;
        case SKILL_LIST_MSG_SET_PREF_TYPE: {
            unsigned pref = (unsigned)(uintptr_t)data;
            if (pref == m_prefType) break;
            m_prefType = pref;
            // Open states are also kept per preference type, so each group's state is looked up
            // again.
            RefreshOpen();
            break;
        }
        case SKILL_LIST_MSG_SET_LABEL:
            CtlTextSetCodedText(Child(SKILL_LIST_CHILD_LABEL), (const CodedString*)data);
            break;
        }
    }
    void OnUiMsg(unsigned msgId, const void* data) {
        switch (msgId) {
        case UI_MSG_PROFESSIONS_CHANGED:
            // The broadcast names one agent; a change matters here only if it is this list's agent
            // and the groups come from professions.
            if (*(const AgentId*)data == m_agent && m_sortMethod == SKILL_LIST_SORT_PROFESSION) Regroup();
            break;
        case UI_MSG_PREF_VALUE_CHANGED: {
            const PrefChangedMsg& msg = *(const PrefChangedMsg*)data;
            if (msg.pref == PREF_VALUE_SKILL_LIST_SORT_METHOD) SetSortMethod(msg.value);
            if (msg.pref == PREF_VALUE_SKILL_LIST_VIEW_MODE) SetViewMode(msg.value);
            break;
        }
        case UI_MSG_SKILL_LIST_GROUP_OPEN_CHANGED: {
            const UiMsgSkillListGroupOpen& msg = *(const UiMsgSkillListGroupOpen*)data;
            // Every registered list gets this broadcast. Agent, preference type and sort method
            // must all match, since the same group key can mean another group elsewhere.
            if (msg.agentId != m_agent || msg.prefType != m_prefType || msg.sortMethod != m_sortMethod) break;
            if (FrameId group = CtlFrameListGetItemFrameId(Groups(), msg.groupKey))
                FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SET_OPEN, (void*)(uintptr_t)msg.open, nullptr);
            break;
        }
        }
    }
};

} // namespace

unsigned GmCtlSkListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    bool ui = hdr.msgId >= UI_MSG_BASE;
    // The list's own messages form one unbroken range from SKILL_LIST_MSG_CLEAR to
    // SKILL_LIST_MSG_SET_LABEL. A message added outside it would go to the instance code and not
    // reach OnMessage.
    if (!ui && (hdr.msgId < SKILL_LIST_MSG_CLEAR || hdr.msgId > SKILL_LIST_MSG_SET_LABEL))
        return CtlInstanceProc<List>(header, data, result);
    // Reached only by the list's own messages and broadcasts, both of which need a List already
    // created for the frame.
    List& list = *static_cast<List*>(CtlInstanceGet(hdr));
    if (ui)
        list.OnUiMsg(hdr.msgId, data);
    else
        list.OnMessage(hdr.msgId, data, result);
    return FrameDefProc(header, data, result);
}
