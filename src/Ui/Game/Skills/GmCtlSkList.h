// Skill lists: a set of skills, each possibly several times, sorted into collapsible groups by one of eight sort
// methods and shown as large icons, small icons or detail rows, with a skill card showing the selected skill. The
// skill capture window, the deck builder, the skill tome and the learn- and unlock-skill vendor pages host one; the
// host fills it with the control messages and hears about selection and dragging through notifications. Which
// groups are open is remembered for the program's run by the skill list context: per controlled character and
// hero, per host (pref type) and per sort method; in the deck builder's list by attribute, a group opens by itself
// when its attribute gains points and closes when they drop to zero. UI thread only.
#pragma once
#include <cstdint>

#include "AgentView/AgentView.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// Pref types: the window that hosts a list (control message 93).
enum : unsigned {
    GM_CTL_SKILL_LIST_PREF_SKILL_CAPTURE = 0,
    GM_CTL_SKILL_LIST_PREF_DECK_BUILDER = 1,
    GM_CTL_SKILL_LIST_PREF_SKILL_TOME = 2,
    GM_CTL_SKILL_LIST_PREF_LEARN_SKILL = 3,
    GM_CTL_SKILL_LIST_PREF_UNLOCK_SKILL = 4,
    GM_CTL_SKILL_LIST_PREF_TYPES = 5, // none: remembers nothing
};
enum : unsigned {
    SKILL_LIST_SORT_ATTRIBUTE = 0,
    SKILL_LIST_SORT_CHAPTER = 1,
    SKILL_LIST_SORT_COST = 2,
    SKILL_LIST_SORT_ELITE = 3,
    SKILL_LIST_SORT_PROFESSION = 4,
    SKILL_LIST_SORT_RECHARGE = 5,
    SKILL_LIST_SORT_TYPE = 6,
    SKILL_LIST_SORT_ACTIVATION = 7,
    SKILL_LIST_SORT_METHODS = 8,
};
enum : unsigned {
    SKILL_LIST_VIEW_LARGE_ICONS = 0,
    SKILL_LIST_VIEW_SMALL_ICONS = 1,
    SKILL_LIST_VIEW_DETAILS = 2,
    SKILL_LIST_VIEW_MODES = 3,
};

// No card; the groups and entries have the style too (selected entries are not highlighted).
constexpr unsigned GM_CTL_SKILL_LIST_STYLE_NO_CARD = 0x1000;

// UI_MSG_SKILL_LIST_GROUP_OPEN_CHANGED's payload.
struct UiMsgSkillListGroupOpen {
    uint32_t agentId, prefType, sortMethod, groupKey, open;
};

// The remembered open groups. An agent's user is 0 for the controlled character and the hero id plus 1 for one of
// its heroes; IsGroupOpen and ToggleGroup are for those agents only.
class SkillListContext {
public:
    static constexpr unsigned SKILL_LIST_USERS = 39;
    // 1 for agent 0 or pref type GM_CTL_SKILL_LIST_PREF_TYPES; else the remembered or default state.
    static bool IsGroupOpen(AgentId agent, unsigned prefType, unsigned sortMethod, uint32_t groupKey);
    static void ToggleGroup(AgentId agent, unsigned prefType, unsigned sortMethod, uint32_t groupKey);
    // The attribute rule for every attribute of the agent.
    static void SyncAgent(AgentId agent);
};
// What the in-game view feeds the context: an attribute of an agent changed or went (agents without a user are
// ignored), the view starts on a map, a hero joined a party (UI_MSG_PARTY_HERO_ADDED's payload); and the in-game UI
// context's reset, which forgets everything.
void GmCtlSkListSyncAttribute(AgentId agent, unsigned attribute);
void GmCtlSkListSyncAll();
void GmCtlSkListOnHeroAdded(const void* payload);
void GmCtlSkListContextClear();

// A list entry: one copy of a skill (skill id nonzero) and its flags.
struct SkillListEntry {
    uint32_t skillId;
    uint32_t flags; // SKILL_LIST_ENTRY_FLAG_
};
enum : uint32_t {
    SKILL_LIST_ENTRY_FLAG_GREYED = 0x1, // also moves the remark into its own column of a detail row
    SKILL_LIST_ENTRY_FLAG_REMARK_903 = 0x2,
    SKILL_LIST_ENTRY_FLAG_REMARK_904 = 0x4,
};

// The control: the host sends these (data word, result).
enum : unsigned {
    // SKILL_LIST_MSG_GET_SELECTION is also called SKILL_LIST_MSG_GET_VIEW_STATE.
    // SKILL_LIST_MSG_SELECT is also called SKILL_LIST_MSG_SET_VIEW_STATE.
    SKILL_LIST_MSG_CLEAR = FRAME_MSG_EX,
    SKILL_LIST_MSG_ADD = FRAME_MSG_EX + 1,            // const SkillListEntry*: one more copy
    SKILL_LIST_MSG_REMOVE = FRAME_MSG_EX + 2,         // skill id: its last copy
    SKILL_LIST_MSG_IS_EMPTY = FRAME_MSG_EX + 3,       // result: u32
    SKILL_LIST_MSG_GET_SELECTION = FRAME_MSG_EX + 4,  // result: SkillListEntry, skill id 0 for none
    SKILL_LIST_MSG_GET_COPY_COUNT = FRAME_MSG_EX + 5, // skill id; result: u32
    SKILL_LIST_MSG_SELECT = FRAME_MSG_EX + 6,         // skill id: its first copy
    SKILL_LIST_MSG_SET_AGENT = FRAME_MSG_EX + 7,
    SKILL_LIST_MSG_SET_OPTIONS = FRAME_MSG_EX + 8,
    SKILL_LIST_MSG_SET_PREF_TYPE = FRAME_MSG_EX + 9,
    // Also called SKILL_LIST_MSG_SET_TITLE.
    SKILL_LIST_MSG_SET_LABEL = FRAME_MSG_EX + 10, // coded text
};
// Told to the host: an entry asks for the drag icon size (result Vec2, 56 x 56) and whether it may be dragged
// (result u32, 0); the selection changed (data a const SkillListEntry*).
enum : unsigned {
    SKILL_LIST_NOTIFY_DRAG_SIZE = 7,
    SKILL_LIST_NOTIFY_DRAG_ALLOWED = 8,
    SKILL_LIST_NOTIFY_SELECTION = 9,
};
enum : unsigned {
    SKILL_LIST_CHILD_GROUPS = 0,
    SKILL_LIST_CHILD_SEALED_MENU = 1, // in sealed-deck missions only
    SKILL_LIST_CHILD_SORT_MENU = 2,
    SKILL_LIST_CHILD_VIEW_MENU = 3,
    SKILL_LIST_CHILD_CARD = 4,
    SKILL_LIST_CHILD_LABEL = 5,
};
unsigned GmCtlSkListProc(const FrameMsgHdr* hdr, void* data, void* result);

// A grouping strategy: for one skill, its group's key (the group's child code in the list), the sort code that
// orders the groups, the group's title and the compare that orders its entries; any output may be null.
using SkillListGroupingStrategy = void (*)(SkillId skill, AgentId agent, uint32_t* groupKey, uint32_t* sortCode,
                                           const CodedString** title, CtlFrameListSortProc* entryCompare);
SkillListGroupingStrategy GmCtlSkListGetStrategy(unsigned sortMethod);
// The list's sort handlers of its groups and of a group's entries.
int GmCtlSkListGroupCompare(FrameId a, FrameId b);
int GmCtlSkListEntryCompare(FrameId a, FrameId b);
