/*
 * Shows a help window with a search box above groups of web links, built from the player's quests,
 * guilds, character, and recent maps and skills. The recent lists live in a context that must be
 * created before entries are kept or a recent group is filled; a change to them is broadcast, and
 * the groups registered for it empty and refill themselves. Each group counts its available links
 * and notifies upwards when the count leaves or reaches zero, so that a group with nothing to
 * offer is hidden. Which groups are open is shared by all windows.
 */
#include "Ui/Game/Help/GmHelpGuide.h"

#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Game/Controls/UiCtlWebLink.h"

namespace {

// The context ---------------------------------------------------------------------------------------------------

constexpr unsigned RECENT_MAPS = 5, RECENT_SKILLS = 18, SHOWN_RECENT_SKILLS = 10, HOT_KEYS = 8;

// Equality takes in both fields, so one mission on two map kinds makes two entries.
struct RecentMap {
    uint32_t missionId;
    unsigned mapKind;
    bool operator==(const RecentMap&) const = default;
};
// Both lists are kept by MakeNewest, so skills too run from newest to oldest.
struct Context {
    TArray<RecentMap> maps; // newest first
    TArray<uint32_t> skills;
};
Context* s_context;

// Moves the entry to the front, or adds it there dropping the oldest beyond the limit; false when it was the newest.
template <class T> bool MakeNewest(TArray<T>& list, const T& entry, unsigned limit) {
    // An entry that is already newest changes nothing, and the false result spares the callers a
    // broadcast.
    if (list.Count() && list[0] == entry) return false;
    unsigned at = 0;
    while (at < list.Count() && !(list[at] == entry))
        ++at;
    if (at == list.Count()) {
        // A full list loses its last entry before the new one is added, so it never grows past the
        // limit. With limit 5, adding F to A B C D E leaves A B C D, then A B C D F, and the swaps
        // below make it F A B C D.
        if (list.Count() == limit) list.Trunc(limit - 1);
        at = list.Add(entry);
    }
    // Neighbours are swapped one by one, which keeps the others in order: moving C to the front of
    // A B C gives C A B.
    for (; at > 0; --at)
        std::swap(list[at], list[at - 1]);
    return true;
}

// For code that cannot work without the context. The two entry functions test s_context themselves
// and quietly keep nothing when it is null.
Context& Get() {
    ASSERT_TEXT(s_context, "HelpGuide::s_context");
    return *s_context;
}

// The groups --------------------------------------------------------------------------------------------------

enum : unsigned {
    // The group types index GROUP_HEADER and are bit positions in s_openGroups, so they must stay
    // consecutive from 0.
    GROUP_QUESTS = 0,
    GROUP_GUILDS = 1,
    GROUP_RECENT_MISSIONS = 2,
    GROUP_RECENT_SKILLS = 3,
    GROUP_CHARACTER = 4,
    GROUP_LINKS = 5,
    GROUP_TYPES = 6,
};
// The links group has no name here because it is created without GROUP_STYLE_HEADER.
constexpr TextStringId GROUP_HEADER[GROUP_TYPES] = {69095, 70159, 70160, 70161, 70162, 0};
// Order on screen, independent of the type values. The links group is missing because it has a
// list of its own.
constexpr unsigned GROUP_ORDER[] = {GROUP_QUESTS, GROUP_CHARACTER, GROUP_RECENT_SKILLS, GROUP_RECENT_MISSIONS,
                                    GROUP_GUILDS};
enum : unsigned { GROUP_CHILD_HEADER = 0, GROUP_CHILD_LIST = 1 };
constexpr unsigned GROUP_STYLE_HEADER = 0x1000, LIST_STYLE = 0x300, ENTRY_STYLE = 0x1000;
// The message asks a group for its state; the notice below is how a group reports a change of that
// state by itself.
constexpr unsigned GROUP_MSG_AVAILABLE = FRAME_MSG_EX;
constexpr unsigned GROUP_NOTIFY_AVAILABLE = FRAME_NOTIFY_EX;
constexpr float GROUP_INDENT = 18;
constexpr TextStringId TEXT_NONE = 3, TEXT_NAME = 8, TEXT_PROFESSION = 70157, TEXT_MISSION = 70139;
constexpr struct {
    TextStringId label;
    unsigned urlId;
} LINKS[] = {{69093, 4}, {69091, 5}, {70158, 19}, {69090, 3}, {91435, 39}};
// Six types give (1 << 6) - 1 = 63, one set bit for each group, so all start open.
constexpr uint32_t GROUP_OPEN_ALL = (1u << GROUP_TYPES) - 1;

// Open or closed by type, shared by every help guide window and kept while the program runs.
uint32_t s_openGroups = GROUP_OPEN_ALL;

// nextCode only counts up, also across refills, so a code is not reused for a later entry.
// available is the number of entries whose link is available at present.
struct Group {
    unsigned type;
    unsigned nextCode;
    unsigned available;
};

// The Group hangs on the frame's param slot from CreateGroup until the destroy message; outside
// that span this asserts.
Group& GroupOf(const FrameMsgHdr* hdr) {
    Group* group = (Group*)*hdr->param;
    ASSERT_TEXT(group, "ptr");
    return *group;
}

// Only the steps from 0 to 1 and from 1 to 0 notify the parent. A count running 0, 1, 2, 1, 0
// sends two notices.
void CountAvailable(FrameId frame, Group& group, bool available) {
    if (available) {
        if (group.available++ == 0) FrameNotify(frame, GROUP_NOTIFY_AVAILABLE, (void*)1, nullptr);
        return;
    }
    ASSERT_TEXT(group.available > 0, "m_availablePageCount > 0");
    if (--group.available == 0) FrameNotify(frame, GROUP_NOTIFY_AVAILABLE, (void*)0, nullptr);
}

// The answer is written through the data pointer. A link that leaves it untouched counts as not
// available.
bool LinkAvailable(FrameId link) {
    uint32_t available = 0;
    FrameSendMsg(link, UI_CTL_WEB_LINK_MSG_GET_AVAILABLE, &available, nullptr);
    return available != 0;
}

// Adds a link with its label but no target; the caller sends the target to the returned frame.
// Availability is counted once here, and later changes arrive as notices in GroupNotify.
FrameId AddEntry(FrameId frame, Group& group, const CodedString* label) {
    FrameId list = FrameGetChild(frame, GROUP_CHILD_LIST);
    const unsigned code = group.nextCode++;
    FrameId link = CtlFrameListAddItem(list, ENTRY_STYLE, code, UiCtlWebLinkProc, 0);
    const bool available = LinkAvailable(link);
    if (available) CountAvailable(frame, group, true);
    // An unavailable entry stays in the list but hidden, so it can appear later without a refill.
    CtlFrameListShowItem(list, code, available);
    FrameSendMsg(link, UI_CTL_WEB_LINK_MSG_SET_TEXT, (void*)label, nullptr);
    return link;
}

// Asks for the first item until there is none. CtlSendValue86 has to take the item out of the
// list, or the loop would not end. Available links are counted out first, which is why the count
// must be 0 at the end.
void ClearEntries(FrameId frame, Group& group) {
    FrameId list = FrameGetChild(frame, GROUP_CHILD_LIST);
    for (;;) {
        FrameId item = 0;
        unsigned code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
        if (!item) break;
        if (LinkAvailable(item)) CountAvailable(frame, group, false);
        CtlSendValue86(list, code);
    }
    ASSERT_TEXT(!group.available, "!m_availablePageCount");
}

// The kind text of a map by its kind (0 the outpost, 1 the area) and the mission's map tag kind.
TextStringId MapKindText(uint32_t missionId, unsigned mapKind, uint32_t tag) {
    // The same tag reads differently by map kind: tag 0 gives 70143 for the area and 70144 for the
    // outpost. A tag missing from its switch is logged and gets TEXT_NONE, while tag 20 on an area
    // gets TEXT_NONE without a log line.
    if (mapKind == 1) {
        switch (tag) {
        case 0: return 70143;
        case 1:
        case 12: return 70150;
        case 2: return 70145;
        case 3: return 70146;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: return 70148;
        case 11: return 70153;
        case 16: return 70140;
        case 18: return 71286;
        case 20: return TEXT_NONE;
        }
    } else {
        switch (tag) {
        case 0: return 70144;
        case 1:
        case 12: return 70151;
        case 4: return 70147;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: return 70149;
        case 10: return 70152;
        case 11: return 70154;
        case 13: return 70155;
        case 15: return 70142;
        case 16: return 70141;
        case 19: return 77604;
        }
    }
    LogMsgA(LOG_TYPE_ERROR,
            "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string for missionId %u and "
            "missionMap (%u)",
            missionId, mapKind);
    return TEXT_NONE;
}

void AddMission(FrameId frame, Group& group, uint32_t missionId, unsigned mapKind) {
    // Checked before the mission's data is looked up. The map kind is checked here because
    // GmHelpGuideEntryForMission stores it untested.
    if (missionId >= MISSIONS || mapKind > 1) {
        LogMsgA(LOG_TYPE_ERROR, "Help guide: no entry for mission %u on map kind %u", missionId, mapKind);
        return;
    }
    const MissionClientData* mission = ConstMissionGetClientData(missionId);
    const TextStringId kind = MapKindText(missionId, mapKind, mission->type);
    FrameId link =
        AddEntry(frame, group, TextEncode(TEXT_MISSION, 10, TextEncodeId(mission->name), 11, TextEncodeId(kind), 0));
    const UiCtlWebLinkMap map = {missionId, mapKind};
    FrameSendMsg(link, UI_CTL_WEB_LINK_MSG_SET_MAP, (void*)&map, nullptr);
}

// The skill must be below SKILLS: recent skills are checked when they are stored, those on the bar
// in Fill.
void AddSkill(FrameId frame, Group& group, uint32_t skill) {
    FrameId link = AddEntry(frame, group, TextEncodeId(ConstSkillGetData(skill)->name));
    FrameSendMsg(link, UI_CTL_WEB_LINK_MSG_SET_SKILL, (void*)(uintptr_t)skill, nullptr);
}

// With no agent the loop does not run and no skill counts as being on the bar.
bool OnSkillBar(AgentId agent, uint32_t skill) {
    for (unsigned key = 0; agent && key < HOT_KEYS; ++key) {
        SkillId bar = 0;
        uint32_t copy = 0;
        CharCliHotKeyGetSkill(agent, key, &bar, &copy);
        if (bar == skill) return true;
    }
    return false;
}

// Skips empty names and names already listed, comparing the text and not the guild. names holds
// pointers without copying, so the strings must stay valid until the fill is done.
void AddGuild(FrameId frame, Group& group, TArray<const char16_t*>& names, const char16_t* name) {
    if (!name || !name[0]) return;
    for (unsigned i = 0; i < names.Count(); ++i)
        if (!StrCmp(names[i], name)) return;
    names.Add(name);
    FrameId link = AddEntry(frame, group, TextEncode(TEXT_NAME, 7, name, 0));
    FrameSendMsg(link, UI_CTL_WEB_LINK_MSG_SET_GUILD, (void*)name, nullptr);
}

// Rebuilds the group from nothing, so it serves the first fill and every refill alike. Entries are
// added in the order wanted on screen, except in the groups that have a sort handler.
void Fill(FrameId frame, Group& group) {
    ClearEntries(frame, group);
    const AgentId agent = CharCliAgentGetControlled();
    switch (group.type) {
    case GROUP_QUESTS: {
        unsigned iterator = 0;
        for (int quest; (quest = CharCliEnumQuests(&iterator)) != -1;) {
            CharQuestInfo info = {};
            CharCliGetQuestInfo((uint32_t)quest, &info);
            // A quest whose name is null or empty still gets its entry, with TEXT_NONE as the
            // label.
            FrameId link = AddEntry(frame, group, info.name && info.name[0] ? info.name : TextEncodeId(TEXT_NONE));
            FrameSendMsg(link, UI_CTL_WEB_LINK_MSG_SET_QUEST, (void*)(uintptr_t)quest, nullptr);
        }
        // One step of this enumeration is enough: it only has to show that there is an entry at
        // all. If so, the current mission is listed with the quests.
        unsigned entries = 0;
        if (CharCliQuestEnumNext(&entries) != -1)
            AddMission(frame, group, MissionCliGetMissionId(), MissionCliGetMap());
        break;
    }
    case GROUP_GUILDS: {
        TArray<const char16_t*> names;
        // The last id is passed back in to get the next one; 0 both starts and ends the walk.
        for (uint32_t guild = 0; (guild = GuildCliEnumGuilds(guild));)
            AddGuild(frame, group, names, GuildCliGetName(guild));
        // Invites share names with the guilds above, so a guild found in both is listed once.
        uint32_t cursor = 0;
        while (const GuildCliInvite* invite = GuildCliNextInvite(&cursor))
            AddGuild(frame, group, names, invite->guildName);
        break;
    }
    case GROUP_RECENT_MISSIONS:
        for (unsigned i = 0; i < Get().maps.Count(); ++i)
            AddMission(frame, group, Get().maps[i].missionId, Get().maps[i].mapKind);
        break;
    case GROUP_RECENT_SKILLS: {
        // Skills on the bar are passed over because the character group lists them. A full list of
        // 18 with all 8 bar skills in it still leaves the 10 to show.
        unsigned shown = 0;
        for (unsigned i = 0; i < Get().skills.Count() && shown < SHOWN_RECENT_SKILLS; ++i) {
            const uint32_t skill = Get().skills[i];
            if (OnSkillBar(agent, skill)) continue;
            AddSkill(frame, group, skill);
            ++shown;
        }
        break;
    }
    case GROUP_CHARACTER:
        // Professions and bar skills both belong to the controlled agent, so without one the group
        // stays empty.
        if (!agent) break;
        for (uint32_t profession :
             {CharCliAgentGetPrimaryProfession(agent), CharCliAgentGetSecondaryProfession(agent)}) {
            // A profession of 0 is skipped, so an agent without a second one gets a single entry.
            if (!profession || profession >= CHAR_PROFESSIONS) continue;
            FrameId link = AddEntry(
                frame, group, TextEncode(TEXT_PROFESSION, 10, TextEncodeId(ConstCharGetProfessionName(profession)), 0));
            FrameSendMsg(link, UI_CTL_WEB_LINK_MSG_SET_PROFESSION, (void*)(uintptr_t)profession, nullptr);
        }
        for (unsigned key = 0; key < HOT_KEYS; ++key) {
            SkillId skill = 0;
            uint32_t copy = 0;
            CharCliHotKeyGetSkill(agent, key, &skill, &copy);
            // An empty slot leaves the skill at 0 and gets no entry.
            if (skill && skill < SKILLS) AddSkill(frame, group, skill);
        }
        break;
    case GROUP_LINKS:
        for (const auto& link : LINKS) {
            FrameId entry = AddEntry(frame, group, TextEncodeId(link.label));
            FrameSendMsg(entry, UI_CTL_WEB_LINK_MSG_SET_URL, (void*)(uintptr_t)link.urlId, nullptr);
        }
        break;
    }
}

// Gives 1 when a's label compares greater than b's, and 0 when it is equal or smaller.
int SortByLabel(FrameId a, FrameId b) {
    TArray<char16_t> first, second;
    FrameSendMsg(a, UI_CTL_WEB_LINK_MSG_GET_TEXT, &first, nullptr);
    FrameSendMsg(b, UI_CTL_WEB_LINK_MSG_GET_TEXT, &second, nullptr);
    return CtlTextSelectableCompare(first.Ptr(), second.Ptr()) > 0;
}

constexpr unsigned GUILD_MESSAGES[] = {UI_MSG_GUILD_ALLIANCE_UPDATE,
                                       UI_MSG_GUILD_ALLIANCE_UPDATE + 1,
                                       UI_MSG_GUILD_ALLIANCE_UPDATE + 2,
                                       UI_MSG_GUILD_ALLIANCE_UPDATE + 3,
                                       UI_MSG_GUILD_RESET,
                                       UI_MSG_GUILD_LOADED,
                                       UI_MSG_GUILD_INVITE_ADDED,
                                       UI_MSG_GUILD_INVITE_REMOVED};

// What is registered here arrives in the default branch of HelpEntryGroupProc and is filtered by
// Refills, so a new message may need a rule there too. The links group registers nothing, as its
// entries are fixed.
void RegisterRefills(FrameId frame, unsigned type) {
    switch (type) {
    case GROUP_GUILDS:
        for (unsigned msg : GUILD_MESSAGES)
            FrameRegisterMsg(frame, msg);
        break;
    case GROUP_QUESTS:
        for (unsigned msg : {UI_MSG_QUEST_ADDED, UI_MSG_QUEST_REMOVED, UI_MSG_MISSION_ENTRY_UPDATE})
            FrameRegisterMsg(frame, msg);
        break;
    case GROUP_RECENT_MISSIONS: FrameRegisterMsg(frame, UI_MSG_HELP_GUIDE_MISSIONS_CHANGED); break;
    case GROUP_RECENT_SKILLS:
        FrameRegisterMsg(frame, UI_MSG_HELP_GUIDE_SKILLS_CHANGED);
        FrameRegisterMsg(frame, UI_MSG_SKILLBAR_CHANGED);
        break;
    case GROUP_CHARACTER:
        FrameRegisterMsg(frame, UI_MSG_SKILLBAR_CHANGED);
        FrameRegisterMsg(frame, UI_MSG_PROFESSIONS_CHANGED);
        break;
    }
}

void CreateGroup(const FrameMsgHdr* hdr, unsigned type) {
    FrameId frame = hdr->frameId;
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    ASSERT_TEXT(type < GROUP_TYPES, "m_groupType < HELP_ENTRY_GROUP_TYPES");
    // Put into the param slot before any child exists, because the children's notices are handled
    // through GroupOf, which asserts on an empty slot.
    Group* group = new Group{type, 0, 0};
    *hdr->param = group;
    // Each type has its own bit: type 4 tests 1 << 4 = 16.
    const bool open = s_openGroups & (1u << type);
    FrameId header = 0;
    if (FrameTestStyles(frame, GROUP_STYLE_HEADER)) {
        header = FrameCreate(frame, LIST_STYLE, GROUP_CHILD_HEADER, UiCtlGroupHeaderProc, 0, nullptr);
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_OPEN, (void*)(uintptr_t)open, nullptr);
        // A placeholder while the group fills; the real name is set after Fill.
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_NAME, (void*)TextEncodeId(TEXT_NONE), nullptr);
    }
    FrameId list = FrameCreate(frame, LIST_STYLE, GROUP_CHILD_LIST, CtlFrameListProc, 0, nullptr);
    FrameShow(list, open);
    // Quests and guilds are sorted by label. The handler is in place before the first fill, and
    // the other groups keep the order in which Fill adds them.
    if (type == GROUP_QUESTS || type == GROUP_GUILDS) CtlFrameListSetSortHandler(list, SortByLabel);
    Fill(frame, *group);
    if (header)
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_NAME, (void*)TextEncodeId(GROUP_HEADER[type]), nullptr);
    // Registered last, so that no refill message can come in before the first fill is complete.
    RegisterRefills(frame, type);
}

// Handles three notices: the header being opened or closed, the list going away, and the list
// passing on a notice from one of its links.
void GroupNotify(FrameId frame, Group& group, const FrameMsgNotify& notify) {
    if (notify.childCode == GROUP_CHILD_HEADER && notify.notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
        const bool open = notify.data != nullptr;
        FrameShow(FrameGetChild(frame, GROUP_CHILD_LIST), open);
        // Only this group's bit changes: closing type 4 takes 63 to 47. Groups created later read
        // it in CreateGroup.
        s_openGroups = open ? s_openGroups | (1u << group.type) : s_openGroups & ~(1u << group.type);
        // The group's height depends on whether its list is shown, since PlaceGroup leaves a
        // hidden list out.
        FrameInvalidateRect(frame);
        FrameUpdateRect(frame);
        return;
    }
    if (notify.childCode != GROUP_CHILD_LIST) return;
    // The entries are taken out while the list can still be asked for them, which brings the
    // available count back to 0.
    if (notify.notifyId == FRAME_NOTIFY_CHILD_DESTROYING) {
        ClearEntries(frame, group);
        return;
    }
    if (notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) return;
    // The link's own notice is wrapped in the list's, so item.childCode is the entry's code and
    // notify.childCode the list's.
    const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
    FrameId list = FrameGetChild(frame, GROUP_CHILD_LIST);
    // The link's availability has changed after it was added: count and visibility must move
    // together, or ClearEntries would count out a different number than was counted in.
    if (item.notifyId == FRAME_NOTIFY_EX) {
        const bool available = item.data != nullptr;
        CountAvailable(frame, group, available);
        CtlFrameListShowItem(list, item.childCode, available);
    } else if (item.notifyId == FRAME_NOTIFY_EX + 1 && !item.data) {
        CtlFrameListSortItem(list, item.childCode);
    }
}

bool Refills(unsigned type, unsigned msgId, const void* data) {
    // Only these two carry the agent's word; the quest messages carry their id in the pointer itself.
    auto controlled = [data] { return data && *(const uint32_t*)data == CharCliAgentGetControlled(); };
    switch (msgId) {
    case UI_MSG_HELP_GUIDE_MISSIONS_CHANGED: return type == GROUP_RECENT_MISSIONS;
    case UI_MSG_HELP_GUIDE_SKILLS_CHANGED: return type == GROUP_RECENT_SKILLS;
    // No check of the type is needed: the character group and the recent skills group both
    // register for this message, and both depend on the bar.
    case UI_MSG_SKILLBAR_CHANGED: return controlled();
    case UI_MSG_PROFESSIONS_CHANGED: return controlled() && type == GROUP_CHARACTER;
    }
    return true; // the guild and quest messages reach only the group they refill
}

// Header at the left of the upper edge, the entries below it, indented.
Vec2 PlaceGroup(FrameId frame, MathRect margins, bool occupy) {
    // One routine does both the measuring and the placing, so the two cannot drift apart. When
    // placing, occupied stays zero and is not used.
    Vec2 occupied = {};
    auto place = [&](FrameId child, unsigned flags) {
        if (occupy)
            FrameMarginsOccupy(child, flags, &margins, &occupied, nullptr);
        else
            FrameSetMargins(child, flags, &margins, nullptr);
    };
    // The links group has no header, and its list then starts at the upper edge.
    if (FrameId header = FrameGetChild(frame, GROUP_CHILD_HEADER)) place(header, LEFT | BOTTOM | STACK_V);
    // The inset comes after the header is placed, so only the list is indented.
    FrameMarginsInset(GROUP_INDENT, LEFT, &margins);
    FrameId list = FrameGetChild(frame, GROUP_CHILD_LIST);
    if (FrameIsShown(list)) place(list, BOTTOM | FILL_H | STACK_V);
    return occupied;
}

unsigned HelpEntryGroupProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    // data points to the creation parameter, which AddGroup sets to the group's type.
    case FRAME_MSG_CREATE: CreateGroup(hdr, (unsigned)*(const uintptr_t*)data); break;
    case FRAME_MSG_DESTROY:
        delete &GroupOf(hdr);
        *hdr->param = nullptr;
        break;
    // Answered through result and returned at once, without the default proc.
    case GROUP_MSG_AVAILABLE:
        ASSERT_TEXT(result, "pagesAreAvailable");
        *(uint32_t*)result = GroupOf(hdr).available != 0;
        return 0;
    case FRAME_MSG_CHILD_NOTIFY: GroupNotify(frame, GroupOf(hdr), *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        PlaceGroup(frame, {0, 0, layout.width, layout.height}, false);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The default proc runs first and its size serves as the minimum. Returning 0 below keeps
        // it from running a second time.
        FrameDefProc(hdr, data, result);
        const Vec2 size = PlaceGroup(frame, {0, 0, measure.width, measure.height}, true);
        measure.size[0] = std::max(measure.size[0], size.x);
        measure.size[1] = std::max(measure.size[1], size.y);
        return 0;
    }
    default:
        // The slot is tested here instead of asserted, so a message that meets the frame without
        // its Group is passed over.
        if (hdr->msgId >= 0x10000000 && *hdr->param) {
            Group& group = GroupOf(hdr);
            if (Refills(group.type, hdr->msgId, data)) Fill(frame, group);
        }
        break;
    }
    return FrameDefProc(hdr, data, result);
}

// The content: the links group, the other groups, and two captions.
enum : unsigned { CONTENT_LINKS = 0, CONTENT_GROUPS = 1, CONTENT_CAPTION_LINKS = 2, CONTENT_CAPTION_GROUPS = 3 };
constexpr unsigned CAPTION_STYLE = 0x80300, CAPTION_TEXT_STYLE = 8;
constexpr TextStringId TEXT_CAPTION_LINKS = 69096, TEXT_CAPTION_GROUPS = 70163;
constexpr float CONTENT_GAP = 12;

// The group fills itself while it is being created, so its state is asked for once here. Later
// changes come as GROUP_NOTIFY_AVAILABLE and are handled in HelpGuideContentProc.
void AddGroup(FrameId list, unsigned style, unsigned code, unsigned type) {
    FrameId group = CtlFrameListAddItem(list, style, code, HelpEntryGroupProc, type);
    uint32_t available = 0;
    FrameSendMsg(group, GROUP_MSG_AVAILABLE, nullptr, &available);
    CtlFrameListShowItem(list, code, available != 0);
}

void CreateContent(FrameId frame) {
    FrameId links = FrameCreate(frame, LIST_STYLE, CONTENT_LINKS, CtlFrameListProc, 0, nullptr);
    FrameId groups = FrameCreate(frame, LIST_STYLE, CONTENT_GROUPS, CtlFrameListProc, 0, nullptr);
    for (auto [code, text] : {std::pair{CONTENT_CAPTION_LINKS, TEXT_CAPTION_LINKS},
                              std::pair{CONTENT_CAPTION_GROUPS, TEXT_CAPTION_GROUPS}}) {
        FrameId caption = FrameCreate(frame, CAPTION_STYLE, code, CtlTextProc, (uintptr_t)TextEncodeId(text), nullptr);
        FrameSetTextStyle(caption, CAPTION_TEXT_STYLE);
    }
    // The codes run on through both lists: the links group is 0 and the others are 1 to 5 in
    // GROUP_ORDER.
    unsigned code = 0;
    AddGroup(links, 0, code++, GROUP_LINKS);
    for (unsigned type : GROUP_ORDER)
        AddGroup(groups, GROUP_STYLE_HEADER, code++, type);
}

// Measures or places from top to bottom like PlaceGroup. Each child takes its share of the
// margins, so the order of the calls is the order on screen.
Vec2 PlaceContent(FrameId frame, MathRect margins, bool occupy) {
    Vec2 occupied = {};
    auto place = [&](unsigned code) {
        FrameId child = FrameGetChild(frame, code);
        if (occupy)
            FrameMarginsOccupy(child, BOTTOM | FILL_H | STACK_V, &margins, &occupied, nullptr);
        else
            FrameSetMargins(child, BOTTOM | FILL_H | STACK_V, &margins, nullptr);
    };
    place(CONTENT_CAPTION_LINKS);
    place(CONTENT_LINKS);
    // The gap has to be added to the measured size as well, or the content would come out 12 units
    // too short.
    if (occupy)
        FrameMarginsInsetOccupy(CONTENT_GAP, BOTTOM, &margins, &occupied);
    else
        FrameMarginsInset(CONTENT_GAP, BOTTOM, &margins);
    place(CONTENT_CAPTION_GROUPS);
    place(CONTENT_GROUPS);
    return occupied;
}

unsigned HelpGuideContentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: CreateContent(frame); break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Only the two lists matter here. The test relies on their codes, 0 and 1, lying below
        // those of the captions.
        if (notify.childCode > CONTENT_GROUPS || notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) break;
        const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
        // childId is the list that sent the notice and item.childCode the group inside it, so one
        // call serves both lists.
        if (item.notifyId == GROUP_NOTIFY_AVAILABLE)
            CtlFrameListShowItem(notify.childId, item.childCode, item.data != nullptr);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        PlaceContent(frame, {0, 0, layout.width, layout.height}, false);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        FrameDefProc(hdr, data, result);
        const Vec2 size = PlaceContent(frame, {0, 0, measure.width, measure.height}, true);
        measure.size[0] = std::max(measure.size[0], size.x);
        measure.size[1] = std::max(measure.size[1], size.y);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// The window ------------------------------------------------------------------------------------------------------

enum : unsigned { CHILD_DIVIDER = 2 };
constexpr unsigned STYLE_SEARCH = 0x40100, STYLE_TEXT = 0x100, STYLE_DIVIDER = 0x2100, STYLE_VIEW = 0x20100;
constexpr TextStringId TEXT_SEARCH = 70138;
constexpr unsigned URL_WIKI = 20, URL_CHARS = 256;
constexpr float SEARCH_MIN_WIDTH = 100, SEARCH_GAP = 3;

// With text in the box the search address is opened, with an empty box the plain wiki address.
void Search(FrameId window) {
    FrameId edit = FrameGetChild(window, HELP_GUIDE_CHILD_TEXT);
    TArray<char16_t> text;
    // One more than the length leaves room for the terminator, and it makes text[0] readable when
    // the box is empty.
    text.SetCount(CtlEditGetTextLength(edit) + 1);
    CtlEditGetText(edit, text.Count(), text.Ptr());
    char url[URL_CHARS];
    if (text[0])
        UrlGetSearch(text.Ptr(), URL_CHARS, url);
    else
        UrlGet(URL_WIKI, URL_CHARS, url);
    // Both calls above write into url; an empty result means there is nothing to open.
    if (!url[0]) {
        LogMsgA(LOG_TYPE_ERROR, "Help guide: no wiki address is configured; nothing opened");
        return;
    }
    UiOpenUrlString(url);
}

// Measures the child in a room large enough not to limit it. The room is a local, so nothing is
// taken from the window's real margins.
Vec2 Preferred(FrameId child) {
    Vec2 size = {};
    MathRect room = {0, 0, 10000, 10000};
    FrameMarginsOccupy(child, BOTTOM | LEFT, &room, &size, nullptr);
    return size;
}

void LayoutWindow(FrameId window, const FrameMsgLayout& layout) {
    FrameId button = FrameGetChild(window, HELP_GUIDE_CHILD_SEARCH),
            edit = FrameGetChild(window, HELP_GUIDE_CHILD_TEXT);
    const Vec2 buttonSize = Preferred(button), editSize = Preferred(edit);
    // The button is at least 100 wide: a preferred width of 80 becomes 100, and 130 stays 130.
    const float buttonWidth = std::max(SEARCH_MIN_WIDTH, buttonSize.x);
    // Frame coordinates grow upwards: the top row lies at the client's upper edge.
    const float top = layout.height - buttonSize.y;
    FrameSetRect(button, {layout.width - buttonWidth, top}, {buttonWidth, buttonSize.y});
    // In a window 400 wide with a button of 100 the box gets 400 - 100 - 3 = 297. At a width of 90
    // the result would be -13, so it is held at 0.
    const float editWidth = std::max(0.0f, layout.width - buttonWidth - SEARCH_GAP);
    // The box is centred on the button's height: with a button 30 high and a box 20 high it sits
    // 15 - 10 = 5 above the row's lower edge.
    FrameSetRect(edit, {0, top + buttonSize.y * 0.5f - editSize.y * 0.5f}, {editWidth, editSize.y});
    MathRect margins = {0, 0, layout.width, layout.height};
    // The top row is cut off first, then the divider takes its strip, and the view fills what
    // remains. The order matters because each step shrinks the same margins.
    FrameMarginsInset(buttonSize.y, TOP, &margins);
    FrameSetMargins(FrameGetChild(window, CHILD_DIVIDER), TOP | FILL_H | STACK_V, &margins, nullptr);
    FrameSetMargins(FrameGetChild(window, HELP_GUIDE_CHILD_VIEW), FILL_H | FILL_V | STACK_V, &margins, nullptr);
}

} // namespace

void GmHelpGuideContextCreate() {
    ASSERT_TEXT(!s_context, "!HelpGuide::s_context");
    s_context = new Context;
}

// May be called without a context. The pointer is cleared so that the entry functions stop keeping
// entries and a new context can be created.
void GmHelpGuideContextDestroy() {
    delete s_context;
    s_context = nullptr;
}

// Needs an existing context and empties both lists without a broadcast.
void GmHelpGuideContextReset() {
    Context& context = Get();
    context.maps.Trunc(0);
    context.skills.Trunc(0);
}

void GmHelpGuideEntryForMission(uint32_t missionId, unsigned mapKind) {
    if (missionId >= MISSIONS) {
        LogMsgA(LOG_TYPE_ERROR, "Help guide: mission %u is no mission; not kept", missionId);
        return;
    }
    // Without a context the entry is dropped. The same map reported twice in a row sends only one
    // broadcast.
    if (s_context && MakeNewest(s_context->maps, {missionId, mapKind}, RECENT_MAPS))
        FrameBroadcastMsg(UI_MSG_HELP_GUIDE_MISSIONS_CHANGED, nullptr, nullptr);
}

void GmHelpGuideEntryForSkill(uint32_t skill) {
    // Fill looks up stored skills without testing them again, so ids out of range must be stopped
    // here.
    if (skill >= SKILLS) {
        LogMsgA(LOG_TYPE_ERROR, "Help guide: skill %u is no skill; not kept", skill);
        return;
    }
    if (s_context && MakeNewest(s_context->skills, skill, RECENT_SKILLS))
        FrameBroadcastMsg(UI_MSG_HELP_GUIDE_SKILLS_CHANGED, nullptr, nullptr);
}

unsigned HelpGuideProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId window = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        FrameCreate(window, STYLE_SEARCH, HELP_GUIDE_CHILD_SEARCH, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_SEARCH),
                    nullptr);
        FrameCreate(window, STYLE_TEXT, HELP_GUIDE_CHILD_TEXT, UiCtlEditProc, 0, nullptr);
        FrameCreate(window, STYLE_DIVIDER, CHILD_DIVIDER, UiCtlSeparatorProc, 0, nullptr);
        FrameId view = FrameCreate(window, STYLE_VIEW, HELP_GUIDE_CHILD_VIEW, UiCtlViewProc, 0, nullptr);
        // The groups live in the view's content, so their layout and measuring run through
        // HelpGuideContentProc and not through LayoutWindow.
        CtlViewSetContent(view, 0, HelpGuideContentProc, 0);
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == HELP_GUIDE_CHILD_SEARCH && notify.notifyId == CTL_BTN_NOTIFY_CLICK) Search(window);
        // Enter clicks the button instead of calling Search, so both ways lead through the
        // button's click notice.
        if (notify.childCode == HELP_GUIDE_CHILD_TEXT && notify.notifyId == CTL_EDIT_NOTIFY_ENTER)
            CtlBtnClick(FrameGetChild(window, HELP_GUIDE_CHILD_SEARCH));
        break;
    }
    case FRAME_MSG_LAYOUT: LayoutWindow(window, *(const FrameMsgLayout*)data); break;
    }
    return FrameDefProc(hdr, data, result);
}

#ifdef VANDREL_TEST_HOOKS
// Replaces whatever the two arrays held with copies, newest first. It goes through Get, so the
// context must exist.
void GmHelpGuideGetRecentForTest(TArray<GmHelpGuideRecentMap>* maps, TArray<uint32_t>* skills) {
    maps->Trunc(0);
    for (unsigned i = 0; i < Get().maps.Count(); ++i)
        maps->Add({Get().maps[i].missionId, Get().maps[i].mapKind});
    skills->Trunc(0);
    for (unsigned i = 0; i < Get().skills.Count(); ++i)
        skills->Add(Get().skills[i]);
}
#endif
