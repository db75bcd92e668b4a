/*
 * Runs the window that shows an agent's skills, professions and attributes, along with its skills,
 * attributes and bar text panels and the toggle button. The roster's choice reaches SetAgent,
 * which hands the agent to the panels, refills the profession list and renews the title. The
 * window and its panels each keep a small allocated state in their frame's param slot from the
 * create to the destroy message. Clicks that change the view just write a preference flag; the
 * panels redraw when the flag's change message arrives. Changes to skills, professions or
 * attributes also arrive as messages, mostly filtered by the agent shown.
 */
#include "Ui/Game/Skills/GmDeckBuilder.h"

#include <algorithm>
#include <initializer_list>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstSealedDeck.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Agents/GmPosseRoster.h"
#include "Ui/Game/Attributes/Attrib.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmSkHelpers.h"
#include "Ui/Game/Hud/GmSkBar.h"
#include "Ui/Game/Hud/GmSkSlot.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"

// Declared ahead because Create and CreateSkills pass these procedures to FrameCreate before their
// definitions.
unsigned GmDeckBuilderAttributesProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmDeckBuilderSkillsProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmDeckBuilderBarTextProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmDeckBuilderToggleProc(const FrameMsgHdr* hdr, void* data, void* result);

namespace {

constexpr TextStringId TEXT_NONE = 3, TEXT_LITERAL = 8, TEXT_HERO_FLAGGED = 10, TEXT_HERO_PLAIN = 11,
                       TEXT_LABEL = 44161, TEXT_TITLE = 35886, TEXT_TITLE_CHAPTER5 = 78942, TEXT_TITLE_AGENT = 51772,
                       TEXT_PROFESSION_PAIR = 44162, TEXT_LIST_TITLE = 44160, TEXT_EMPTY = 43670,
                       TEXT_MAP_NOTICE = 43669, TEXT_MAP_NOTICE_CHAPTER5 = 78941, TEXT_SEALED = 82871,
                       TEXT_ATTRIB_HEADER = 57737, TEXT_SKILL_ROW = 58889, TEXT_NO_SKILL = 58888,
                       TEXT_NO_SKILL_CHAPTER5 = 78940;
// Tags that go before each argument of a coded text and tell its kind and slot; a final 0 ends the
// list.
constexpr unsigned PARAM_NUMBER_1 = 1, PARAM_NUMBER_2 = 2, PARAM_CODED_1 = 10, PARAM_CODED_2 = 11, PARAM_LITERAL = 7;
constexpr unsigned PREF_FLAG_ATTRIBUTES_SHOWN = 11, PREF_FLAG_SKILL_LIST = 12, PREF_FLAG_ATTRIBUTE_POINTS_NOTICE = 49;
constexpr unsigned CHILD_STYLE = 768, SEPARATOR_STYLE = 768, ATTRIB_LIST_STYLE = 0x1300, TEXT_VIEW_STYLE = 0x20000,
                   BAR_STYLE = SKILL_BAR_STYLE_SINGLE_ROW | SKILL_SLOT_STYLE_ALWAYS_TOOLTIP | 0x100,
                   LIST_STYLE = 0x1100, NOTICE_STYLE = 0x24100, TOGGLE_STYLE = 0x30000;
constexpr uint32_t LABEL_COLOR = 0xffffeab8;
constexpr unsigned LABEL_TEXT_STYLE = 8;
constexpr unsigned MOUSE_FLAG_8 = 8;
constexpr unsigned DRAG_RESULT_REMOVE = 5;
constexpr unsigned NOTIFY_CHOSEN = FRAME_NOTIFY_EX;
constexpr unsigned GROUP_HEADER_NOTIFY_OPEN = UI_CTL_GROUP_HEADER_NOTIFY_OPEN;
constexpr unsigned BAR_TEXT_NOTIFY_MORE = FRAME_NOTIFY_EX + 1;
constexpr unsigned ATTRIB_CHILD_LIST = 0, ATTRIB_CHILD_HEADER = 1;
constexpr unsigned HOTKEYS = CHAR_SKILL_HOTKEYS;
// The title field holds this value for skills that belong to no title; FillHero lists just those.
constexpr uint8_t NO_TITLE = 48;
constexpr uint32_t SKILL_FLAG_HIDDEN_A = 0x80000, SKILL_FLAG_HIDDEN_B = 0x2000000, SKILL_FLAG_UNLINKED = 0x400000;
constexpr uint32_t MISSION_FLAG_LINKED = 0x40000, MISSION_TYPE_LINKED = 4;
constexpr unsigned SEALED_FLAGS = 5;
constexpr unsigned SEALED_LIMIT = 1001;
constexpr unsigned UI_MSG_BASE = 0x10000000; // the game state's broadcasts

AgentId Controlled() {
    return CharCliAgentGetControlled();
}

bool InOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

// The agent's name is a coded text.
const CodedString* AgentName(AgentId agent) {
    // A missing agent, a null name and an empty name all give the TEXT_NONE text, so the result
    // can be placed in another coded text without a check.
    const CodedString* name = agent ? CharCliAgentGetName(agent) : nullptr;
    return name && name[0] ? name : TextEncodeId(TEXT_NONE);
}

// The coded text between two literal mark-up tags.
const CodedString* Wrap(TArray<CodedString>* buffer, const char16_t* open, const CodedString* text,
                        const char16_t* close) {
    // The text is built in the caller's buffer, which is emptied first. The buffer must therefore
    // outlive the use of the result, and reusing it replaces the earlier text.
    buffer->SetCount(0);
    TextAppendTo(buffer, TEXT_LITERAL, PARAM_LITERAL, open, 0u);
    TextAppendCodedTo(buffer, text);
    return TextAppendTo(buffer, TEXT_LITERAL, PARAM_LITERAL, close, 0u);
}

// Profession 0 means none and has no name to look up.
const CodedString* ProfessionName(uint32_t profession) {
    return TextEncodeId(profession ? ConstCharGetProfessionName(profession) : TEXT_NONE);
}

// ---- The skills panel ----

struct SkillsPanel {
    FrameId frameId;
    // 0 until the window hands over its first agent; Fill then lists nothing.
    AgentId agent;
    // A seed of 0 means no sealed deck. A non-zero further value turns off the profession filter
    // in FillSealed for decks below SEALED_LIMIT.
    uint32_t seed, count, chapters[SEALED_FLAGS], further;
};

// Valid only between the create and destroy messages; the assertion catches a message handled
// outside that span.
SkillsPanel& Skills(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(SkillsPanel*)*hdr.param;
}

FrameId SkillsChild(const SkillsPanel& panel, unsigned code) {
    return FrameGetChild(panel.frameId, code);
}

// Linked missions list a skill as its linked twin, unless the skill keeps its own.
SkillId Linked(SkillId skill, bool linked) {
    if (!linked) return skill;
    const SkillData* data = ConstSkillGetData(skill);
    // The skill stays as it is when it has no data, when its counterpart is not a valid skill id,
    // or when its flags keep it unlinked.
    if (!data || data->counterpart >= SKILLS || (data->flags & SKILL_FLAG_UNLINKED)) return skill;
    return data->counterpart;
}

// Either sign is enough: the mission's flag or its type.
bool LinkedMission() {
    return (MissionCliGetMissionFlags() & MISSION_FLAG_LINKED) || MissionCliGetMissionType() == MISSION_TYPE_LINKED;
}

// The skills put into the list all pass through here, so the swap to the linked twin is made in
// one place. Callers work out the linked flag once and pass it on, instead of asking the mission
// again for each skill.
void Add(const SkillsPanel& panel, SkillId skill, bool linked) {
    const SkillListEntry entry = {Linked(skill, linked), 0};
    FrameSendMsg(SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_LIST), SKILL_LIST_MSG_ADD, (void*)&entry, nullptr);
}

// Shows either the text view or the bar with the list, as the preference flag says. In list view
// the empty notice, when it exists, stands in for the list; the toggle stays visible in both views
// so that the player can switch back.
void UpdateVisibility(const SkillsPanel& panel) {
    bool list = PrefGetFlag(PREF_FLAG_SKILL_LIST) != 0;
    FrameId empty = SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_EMPTY);
    FrameShow(SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_TEXT_VIEW), !list);
    // This notice exists only when the panel was created outside an outpost.
    if (FrameId notice = SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_MAP_NOTICE)) FrameShow(notice, list);
    FrameShow(SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_BAR), list);
    if (empty) FrameShow(empty, list);
    FrameShow(SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_LIST), list && !empty);
    FrameShow(SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_TOGGLE), true);
}

FrameId MakeNotice(FrameId parent, unsigned code, TextStringId text) {
    FrameId notice = FrameCreate(parent, NOTICE_STYLE, code, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetCodedText(notice, TextEncodeId(text));
    FrameAddClass(notice, UiCtlTipProc, 0);
    // The raised layer lets a notice lie over the bar, whose place it shares in LayoutSkills.
    FrameSetLayer(notice, 1);
    return notice;
}

void CheckEmpty(const SkillsPanel& panel) {
    // Preset to 1, so a list that does not answer counts as empty.
    uint32_t empty = 1;
    FrameSendMsg(SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_LIST), SKILL_LIST_MSG_IS_EMPTY, nullptr, &empty);
    FrameId notice = SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_EMPTY);
    // The notice's existence is itself the record of emptiness: UpdateVisibility and LayoutSkills
    // look for the frame instead of a stored flag. It is therefore created or destroyed before the
    // visibility is updated, and an existing notice is not made twice.
    if (empty && !notice) MakeNotice(panel.frameId, DECK_BUILDER_SKILLS_CHILD_EMPTY, TEXT_EMPTY);
    if (!empty && notice) FrameDestroy(notice);
    UpdateVisibility(panel);
}

void FillSealed(const SkillsPanel& panel, bool linked) {
    TArray<SkillId> deck;
    // The deck is not stored but generated again from the seed and count at each fill.
    ConstSealedDeckGenerate(&deck, panel.seed, panel.count, SEALED_DECK_ALL_PROFESSIONS, false);
    uint32_t primary = CharCliAgentGetPrimaryProfession(panel.agent);
    uint32_t secondary = CharCliAgentGetSecondaryProfession(panel.agent);
    // A non-zero further value lifts the filter only while the deck has at most 1000 skills; from
    // 1001 on the filter applies in any case.
    bool filter = !panel.further || deck.Count() >= SEALED_LIMIT;
    for (unsigned i = 0; i < deck.Count(); ++i) {
        SkillId skill = deck[i];
        if (!skill) continue;
        const SkillData* data = ConstSkillGetData(skill);
        // Skills of no profession and of the primary are never foreign. Those of the secondary are
        // foreign only if elite, so an elite skill of the secondary is left out while the filter
        // is on.
        bool foreign = data->profession && data->profession != primary &&
                       (data->profession != secondary || (data->flags & SKILLFLAG_ELITE));
        if (filter && foreign) continue;
        Add(panel, skill, linked);
    }
}

void FillHero(const SkillsPanel& panel, bool linked) {
    // A hero's list comes from the account's unlocked skills, not from an inventory, and so has
    // one copy of each.
    const TBitArray* unlocked = AccountCliGetSkillUnlockBits();
    ASSERT_TEXT(unlocked, "unlockedSkills");
    uint32_t primary = CharCliAgentGetPrimaryProfession(panel.agent);
    uint32_t secondary = CharCliAgentGetSecondaryProfession(panel.agent);
    for (int bit = unlocked->FindSet(0, ~0u); bit >= 0 && bit < (int)SKILLS;) {
        const SkillData* data = ConstSkillGetData((SkillId)bit);
        bool profession = !data->profession || data->profession == primary || data->profession == secondary;
        // Leaves out skills of other professions, skills tied to a title and those with either
        // hidden flag.
        if (profession && data->title == NO_TITLE && !(data->flags & (SKILL_FLAG_HIDDEN_A | SKILL_FLAG_HIDDEN_B)))
            Add(panel, (SkillId)bit, linked);
        // The search resumes at the following bit, given as a word index and a mask of the bits
        // still open. After bit 37 it continues in word 1 with the low 6 bits masked off; after
        // bit 31 it starts word 1 with a full mask.
        unsigned next = (unsigned)bit + 1;
        // Stops before a word past the end of the array is asked for: with 3 words, bit 95 leads
        // to word 3.
        if (next / 32 >= unlocked->Count()) break;
        bit = unlocked->FindSet(next / 32, ~0u << (next % 32));
    }
}

// The agent's saved list state in the in-game context: the controlled agent's, or a hero's by its place in the
// hero table; null for any other agent.
uint32_t* SavedListState(AgentId agent) {
    if (!agent) return nullptr;
    GmContext* context = GmContextGet();
    if (agent == Controlled()) return &context->deckBuilderPos;
    unsigned iterator = 0, index = 0;
    // The index counts heroes in table order, so it also advances past those that do not match.
    // Its limit is tested first, which keeps it below DLG_AGENT_COMMANDERS.
    for (const HeroEntry* hero; index < DLG_AGENT_COMMANDERS && (hero = CharCliEnumHeroes(&iterator)); ++index)
        if (hero->agent == agent) return &context->heroDeckBuilderPos[index];
    return nullptr;
}

// The list's state is its selected skill.
void SaveListState(const SkillsPanel& panel) {
    uint32_t* saved = SavedListState(panel.agent);
    if (!saved) return;
    // Zeroed first, so that without a selection 0 is saved, which RestoreListState takes as
    // nothing to select.
    SkillListEntry selected = {};
    FrameSendMsg(SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_LIST), SKILL_LIST_MSG_GET_SELECTION, nullptr, &selected);
    *saved = selected.skillId;
}

void RestoreListState(const SkillsPanel& panel) {
    // Works only on a filled list, as the saved skill must be there to be selected.
    const uint32_t* saved = SavedListState(panel.agent);
    if (saved && *saved)
        FrameSendMsg(SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_LIST), SKILL_LIST_MSG_SELECT,
                     (void*)(uintptr_t)*saved, nullptr);
}

// Rebuilds the list from scratch. On a chapter 5 map it shows the skills on the agent's bar;
// otherwise the controlled agent gets the sealed deck or the inventory, and a hero the unlocked
// skills. With no agent the list stays empty and the notice appears.
void Fill(const SkillsPanel& panel) {
    bool linked = LinkedMission();
    FrameId list = SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_LIST);
    FrameSendMsg(list, SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
    if (panel.agent && MissionCliIsChapter5Map()) {
        // Counts from the last hot key down to 0; the test before the decrement lets the unsigned
        // counter end without wrapping into the loop.
        for (unsigned hotKey = HOTKEYS; hotKey-- > 0;) {
            SkillId skill = 0;
            uint32_t copy = 0;
            CharCliHotKeyGetSkill(panel.agent, hotKey, &skill, &copy);
            if (skill) Add(panel, skill, false);
        }
    } else if (panel.agent && panel.agent == Controlled()) {
        if (panel.seed) {
            FillSealed(panel, linked);
        } else {
            SkillId iterator = 0, skill = 0;
            uint32_t copies = 0;
            // Each copy becomes an entry of its own: a skill with 3 copies is added three times.
            while (CharCliSkillInventoryEnum(&iterator, &skill, &copies))
                for (uint32_t copy = 0; copy < copies; ++copy)
                    Add(panel, skill, linked);
        }
    } else if (panel.agent && CharCliHeroGetByAgent(panel.agent)) {
        FillHero(panel, linked); // a hero the server has since removed leaves the list empty
    }
    // Both steps need the finished list: the first asks whether it is empty, and the second
    // selects the saved skill again after the clearing above.
    CheckEmpty(panel);
    RestoreListState(panel);
}

void SetSkillsAgent(SkillsPanel& panel, AgentId agent) {
    if (agent == panel.agent) return;
    // Must come before the agent changes, because the place to save to is looked up by
    // panel.agent. Otherwise the old agent's selection would be stored under the new one.
    SaveListState(panel);
    panel.agent = agent;
    void* word = (void*)(uintptr_t)agent;
    FrameSendMsg(SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_TEXT_VIEW), DECK_BUILDER_MSG_SET_AGENT, word, nullptr);
    FrameSendMsg(SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_BAR), SKILL_BAR_MSG_SET_AGENT, word, nullptr);
    FrameId list = SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_LIST);
    // The list learns of the agent before Fill adds skills, since a grouping such as the one by
    // profession depends on the agent.
    FrameSendMsg(list, SKILL_LIST_MSG_SET_AGENT, word, nullptr);
    FrameSendMsg(list, SKILL_LIST_MSG_SET_LABEL,
                 (void*)TextEncode(TEXT_LIST_TITLE, PARAM_CODED_1, AgentName(agent), 0u), nullptr);
    Fill(panel);
}

// The sealed-deck parameters of the map: the stored seed, count and chapter flags on a sealed-deck map.
void LoadSealed(SkillsPanel& panel) {
    // On other maps the seed stays 0, and Fill uses the inventory.
    if (!ConstSealedDeckIsSealedMap(MissionCliGetMissionId())) return;
    panel.seed = PrefGetValue(PREF_VALUE_SEALED_SEED);
    panel.count = PrefGetValue(PREF_VALUE_SEALED_COUNT);
    for (unsigned i = 0; i < SEALED_FLAGS; ++i)
        panel.chapters[i] = PrefGetFlag(PREF_FLAG_SEALED_C0 + i);
    if (panel.seed) CommCliShowCodedText(CHAT_CHANNEL_NOTICES, TextEncodeId(TEXT_SEALED));
}

// The state goes into the param slot before the children are created, because a notification from
// a child is handled through Skills, which asserts that the slot is set.
void CreateSkills(const FrameMsgHdr& hdr) {
    ASSERT(!*hdr.param);
    SkillsPanel* panel = (SkillsPanel*)ALLOC(sizeof(SkillsPanel));
    *panel = {hdr.frameId, 0, 0, 0, {}, 0};
    *hdr.param = panel;
    FrameId toggle = FrameCreate(hdr.frameId, 0, DECK_BUILDER_SKILLS_CHILD_TOGGLE, GmDeckBuilderToggleProc, 0, nullptr);
    // Shares the raised layer with the notices.
    FrameSetLayer(toggle, 1);
    const CtlViewFrame content = {0, GmDeckBuilderBarTextProc, 0};
    FrameCreate(hdr.frameId, TEXT_VIEW_STYLE, DECK_BUILDER_SKILLS_CHILD_TEXT_VIEW, UiCtlViewProc, (uintptr_t)&content,
                nullptr);
    FrameCreate(hdr.frameId, BAR_STYLE, DECK_BUILDER_SKILLS_CHILD_BAR, GmSkBarProc, 0, nullptr);
    FrameId list = FrameCreate(hdr.frameId, LIST_STYLE, DECK_BUILDER_SKILLS_CHILD_LIST, GmCtlSkListProc, 0, nullptr);
    FrameSendMsg(list, SKILL_LIST_MSG_SET_PREF_TYPE, (void*)(uintptr_t)GM_CTL_SKILL_LIST_PREF_DECK_BUILDER, nullptr);
    // Has to precede Fill, which chooses between sealed deck and inventory by the seed.
    LoadSealed(*panel);
    if (!InOutpost())
        MakeNotice(hdr.frameId, DECK_BUILDER_SKILLS_CHILD_MAP_NOTICE,
                   MissionCliIsChapter5Map() ? TEXT_MAP_NOTICE_CHAPTER5 : TEXT_MAP_NOTICE);
    // No agent is set yet, so this puts the panel in its empty state with the notice; the first
    // real fill follows when the window sends the agent.
    Fill(*panel);
    for (unsigned code :
         {UI_MSG_PROFESSIONS_CHANGED, UI_MSG_SKILL_COPIES, UI_MSG_SKILLBAR_CHANGED, UI_MSG_SKILLS_UNLOCKED,
          UI_MSG_SKILL_COPY_CHANGED, UI_MSG_SKILL_UNLOCKED, UI_MSG_SKILL_UNLOCKS_LOADED, UI_MSG_PREF_FLAG_CHANGED,
          UI_MSG_DECK_BUILDER_RESET, UI_MSG_SEALED_DECK_PICK})
        FrameRegisterMsg(hdr.frameId, code);
}

// Adds a single skill without a rebuild, so the rest of the list is not touched. The check
// afterwards removes the empty notice if this was the first entry.
void AddOne(const SkillsPanel& panel, SkillId skill) {
    Add(panel, skill, LinkedMission());
    CheckEmpty(panel);
}

void OnSkillsUiMsg(SkillsPanel& panel, unsigned msgId, const void* data) {
    // The layout of the data depends on the message; the first word is an agent, a skill, a seed
    // or a preference flag.
    const uint32_t* words = (const uint32_t*)data;
    AgentId controlled = Controlled();
    // Any agent other than the controlled one counts as a hero here; where it matters, the hero
    // table is asked as well.
    bool hero = panel.agent && panel.agent != controlled;
    switch (msgId) {
    case UI_MSG_PROFESSIONS_CHANGED:
        // A hero's list is filtered by its professions, so a change of them calls for a full
        // rebuild.
        if (hero && words[0] == panel.agent) Fill(panel);
        break;
    case UI_MSG_SKILL_COPIES:
        if (panel.agent && panel.agent == controlled) AddOne(panel, words[0]);
        break;
    case UI_MSG_SKILL_UNLOCKED:
        // A hero the server has since removed (or a character no longer controlled) has no list to add to.
        if (hero && CharCliHeroGetByAgent(panel.agent)) AddOne(panel, words[0]);
        break;
    case UI_MSG_SKILLBAR_CHANGED:
        // Only on chapter 5 maps is the list made from the bar; elsewhere a changed bar does not
        // alter it.
        if (words[0] == panel.agent && MissionCliIsChapter5Map()) Fill(panel);
        break;
    case UI_MSG_SKILLS_UNLOCKED:
        // The controlled agent's list is rebuilt as a whole here, while UI_MSG_SKILL_COPIES adds
        // just one skill.
        if (panel.agent && panel.agent == controlled) Fill(panel);
        break;
    case UI_MSG_SKILL_UNLOCKS_LOADED:
        if (hero) Fill(panel);
        break;
    case UI_MSG_SKILL_COPY_CHANGED:
        if (panel.agent && panel.agent == controlled) {
            FrameSendMsg(SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_LIST), SKILL_LIST_MSG_REMOVE,
                         (void*)(uintptr_t)words[0], nullptr);
            // Removing the last entry brings up the empty notice in place of the list.
            CheckEmpty(panel);
        }
        break;
    case UI_MSG_DECK_BUILDER_RESET:
        // Starts a sealed deck of standard size from the given seed, with all chapter flags on.
        panel.seed = words[0];
        panel.count = SEALED_DECK_STANDARD_SIZE;
        std::fill(panel.chapters, panel.chapters + SEALED_FLAGS, 1u);
        Fill(panel);
        break;
    case UI_MSG_SEALED_DECK_PICK:
        // The data is eight words: seed, count, five chapter flags in words 2 to 6, and the
        // further value in word 7.
        panel.seed = words[0];
        panel.count = words[1];
        std::copy(words + 2, words + 2 + SEALED_FLAGS, panel.chapters);
        panel.further = words[2 + SEALED_FLAGS];
        Fill(panel);
        break;
    case UI_MSG_PREF_FLAG_CHANGED:
        if (words[0] != PREF_FLAG_SKILL_LIST) break;
        // The button's value is the opposite of the flag: it is set while the text view is shown.
        CtlSendValue85(SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_TOGGLE), !words[1]);
        UpdateVisibility(panel);
        FrameInvalidateRect(panel.frameId);
        break;
    }
}

void OnSkillsNotify(const SkillsPanel& panel, const FrameMsgNotify& notify) {
    if (notify.childCode == DECK_BUILDER_SKILLS_CHILD_TOGGLE && notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
        // Only the flag is flipped here. The views change in OnSkillsUiMsg when the flag's change
        // message arrives, so a change made elsewhere, such as by the bar text view, takes the
        // same path.
        PrefSetFlag(PREF_FLAG_SKILL_LIST, !PrefGetFlag(PREF_FLAG_SKILL_LIST));
        return;
    }
    if (notify.childCode != DECK_BUILDER_SKILLS_CHILD_LIST) return;
    if (notify.notifyId == FRAME_NOTIFY_CHILD_DESTROYING) {
        // This is the last chance to ask the list for its selection before it goes away.
        SaveListState(panel);
    } else if (notify.notifyId == SKILL_LIST_NOTIFY_DRAG_SIZE) {
        ASSERT_TEXT(notify.result, "dragModelDims");
        // The size is taken from the bar, so that the dragged picture is as large as the bar's own
        // icons.
        FrameSendMsg(SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_BAR), SKILL_BAR_MSG_GET_ICON_SIZE, nullptr,
                     notify.result);
    } else if (notify.notifyId == SKILL_LIST_NOTIFY_DRAG_ALLOWED && InOutpost()) {
        *(uint32_t*)notify.result = 1;
    }
}

void LayoutSkills(const SkillsPanel& panel, const FrameMsgLayout& layout) {
    // The margins are the area still free; frames are placed from the top down and the last one
    // fills what is left.
    MathRect margins = {0, 0, layout.width, layout.height};
    FrameMarginsParams params = {};
    FrameId toggle = SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_TOGGLE);
    // In text view just the toggle and the text are placed, matching what UpdateVisibility shows.
    if (!PrefGetFlag(PREF_FLAG_SKILL_LIST)) {
        FrameSetMargins(toggle, STACK_V | TOP | CENTER, &margins, &params);
        FrameMarginsInset(4, TOP, &margins);
        FrameSetMargins(SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_TEXT_VIEW), FILL_H | FILL_V, &margins, &params);
        return;
    }
    FrameId bar = SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_BAR);
    // Copied before the bar takes its share, so the notice starts at the same top edge and covers
    // the bar instead of moving the rest down.
    MathRect top = margins;
    FrameSetMargins(bar, STACK_V | TOP | FILL_H, &margins, &params);
    if (FrameId notice = SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_MAP_NOTICE))
        FrameSetMargins(notice, TOP | FILL_H, &top, &params);
    FrameSetMargins(toggle, STACK_V | TOP | CENTER, &margins, &params);
    FrameMarginsInset(2, TOP, &margins);
    FrameId empty = SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_EMPTY);
    // The notice takes the whole place of the list, following the same rule as UpdateVisibility.
    FrameSetMargins(empty ? empty : SkillsChild(panel, DECK_BUILDER_SKILLS_CHILD_LIST), FILL_H | FILL_V, &margins,
                    &params);
}

// ---- The bar text view ----

struct BarText {
    FrameId frameId;
    // With agent 0 each row shows the text for an empty hot key.
    AgentId agent;
};

BarText& GetBarText(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(BarText*)*hdr.param;
}

void FillBarText(const BarText& view) {
    bool chapter5 = MissionCliIsChapter5Map();
    // Child codes pair up: the image of a hot key has the hot key's number, and its text has
    // HOTKEYS added to it.
    for (unsigned hotKey = HOTKEYS; hotKey-- > 0;) {
        SkillId skill = 0;
        uint32_t copy = 0;
        // The skill stays 0 without an agent, which leads to the empty row below.
        if (view.agent) CharCliHotKeyGetSkill(view.agent, hotKey, &skill, &copy);
        FrameId image = FrameGetChild(view.frameId, hotKey);
        FrameSendMsg(image, SKILL_IMAGE_MSG_SET_AGENT, (void*)(uintptr_t)view.agent, nullptr);
        FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)skill, nullptr);
        // These buffers hold the coded texts while the row is put together, so they must live
        // until the finished text has been handed over at the end of the pass.
        TArray<CodedString> label, row, text;
        if (skill) {
            Wrap(&label, u"<c=@Label>", TextEncodeId(ConstSkillGetData(skill)->name), u"</c>");
            // With an agent the description gives the values at that agent's own attribute level.
            const CodedString* description =
                view.agent ? GmSkGetDescriptionAtLevel(skill, GmSkGetAttributeLevel(skill, view.agent))
                           : GmSkGetDescriptionRange(skill);
            TextEncodeTo(&row, TEXT_SKILL_ROW, PARAM_CODED_1, label.Ptr(), PARAM_CODED_2, description, 0u);
        } else {
            TextEncodeIdTo(&row, chapter5 ? TEXT_NO_SKILL_CHAPTER5 : TEXT_NO_SKILL);
        }
        // The grey encloses the whole row, while the name inside it keeps the label colour from
        // its inner tag.
        CtlTextMlSetCodedText(FrameGetChild(view.frameId, HOTKEYS + hotKey),
                              Wrap(&text, u"<c=#B0B0B0>", row.Ptr(), u"</c>"));
    }
}

void LayoutBarText(const BarText& view, const FrameMsgLayout& layout) {
    // The icon's side follows the font, at three text lines plus 4: a line of 12 gives 40, and the
    // gap of a quarter line is 3.
    float line = FrameGetTextHeight(view.frameId);
    float icon = line * 3 + 4;
    // Starts at the top edge and works down, as y grows upward: hot key 0 gets the top row.
    float y = layout.height;
    for (unsigned row = 0; row < HOTKEYS; ++row) {
        FrameId text = FrameGetChild(view.frameId, HOTKEYS + row);
        // A frame narrower than the icon and gap would give a negative width; 1 is the least.
        float width = std::max(layout.width - icon - line / 4, 1.0f);
        Vec2 size = FrameGetPreferredSizeWithin(text, {width, 0});
        float height = std::max(size.y, icon);
        y -= height;
        // Icon and text are both aligned to the top of the row. With a layout height of 400, a
        // text height of 60 and an icon of 40, y becomes 340, the icon sits at 360 and the text at
        // 340.
        FrameSetRect(FrameGetChild(view.frameId, row), {0, y + height - icon}, {icon, icon});
        FrameSetRect(text, {icon + line / 4, y + height - size.y}, {width, size.y});
    }
}

Vec2 MeasureBarText(const BarText& view, float width) {
    float line = FrameGetTextHeight(view.frameId);
    // Must use the same icon, gap and width formulas as LayoutBarText; otherwise the text would
    // wrap differently and the rows would not fit the measured height.
    float icon = line * 3 + 4, height = 0;
    for (unsigned row = 0; row < HOTKEYS; ++row) {
        FrameId text = FrameGetChild(view.frameId, HOTKEYS + row);
        Vec2 size = FrameGetPreferredSizeWithin(text, {std::max(width - icon - line / 4, 1.0f), 0});
        height += std::max(size.y, icon);
    }
    return {width, height};
}

// ---- The attributes panel ----

struct AttributesPanel {
    FrameId frameId;
    AgentId agent;
};

AttributesPanel& GetAttributes(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(AttributesPanel*)*hdr.param;
}

// An agent whose attribute state has not come yet shows no numbers.
void RefreshHeader(const AttributesPanel& panel) {
    // The text for none stays in place without an agent or before its attributes are known.
    const CodedString* text = TextEncodeId(TEXT_NONE);
    if (panel.agent && CharCliAgentHasAttribs(panel.agent))
        text = TextEncode(TEXT_ATTRIB_HEADER, PARAM_NUMBER_1, (unsigned)CharCliAgentGetAttribPointsAvail(panel.agent),
                          PARAM_NUMBER_2, (unsigned)CharCliAgentGetAttribLimit(panel.agent), 0u);
    FrameSendMsg(FrameGetChild(panel.frameId, ATTRIB_CHILD_HEADER), UI_CTL_GROUP_HEADER_MSG_SET_NAME, (void*)text,
                 nullptr);
}

// Open or closed is kept solely in the preference flag, so this can be called whenever the flag
// may have changed.
void ShowAttribList(const AttributesPanel& panel) {
    FrameShow(FrameGetChild(panel.frameId, ATTRIB_CHILD_LIST), PrefGetFlag(PREF_FLAG_ATTRIBUTES_SHOWN) != 0);
}

// ---- The window ----

struct DeckBuilder {
    FrameId frameId;
    // 0 before the first choice and again during destruction.
    AgentId agent;
    bool built; // the roster tells its first choice while the panels that follow it are still to be made
};

// Valid only between the create and destroy messages, like the matching accessors of the panels.
DeckBuilder& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(DeckBuilder*)*hdr.param;
}

FrameId Child(const DeckBuilder& window, unsigned code) {
    return FrameGetChild(window.frameId, code);
}

// A hero's entries end in a word of its pool flags; a hero whose data has not come shows none.
const CodedString* EntryText(uint32_t primary, uint32_t profession, const HeroEntry* hero) {
    // A secondary of 0 is written as the primary alone, without the pair form.
    const CodedString* text = profession ? TextEncode(TEXT_PROFESSION_PAIR, PARAM_CODED_1, ProfessionName(primary),
                                                      PARAM_CODED_2, ProfessionName(profession), 0u)
                                         : ProfessionName(primary);
    if (!hero) return text;
    const HeroData* data = CharCliHeroGetData(hero->hero);
    if (!data) return text;
    return TextConcatId(text, data->poolFlags ? TEXT_HERO_FLAGGED : TEXT_HERO_PLAIN);
}

} // namespace

// The profession list: the secondary professions the agent may take, with the current one selected. A server that
// names one profession both primary and secondary gets the primary alone listed.
void GmDeckBuilderFillProfessions(FrameId window, AgentId agent) {
    FrameId list = FrameGetChild(window, DECK_BUILDER_CHILD_PROFESSIONS);
    // The list is rebuilt from empty; without an agent it stays empty and is disabled at the end.
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    if (agent) {
        uint32_t primary = CharCliAgentGetPrimaryProfession(agent);
        uint32_t secondary = CharCliAgentGetSecondaryProfession(agent);
        // Numbers past the last profession are treated as none, so that no name is looked up for
        // them.
        if (primary >= CHAR_PROFESSIONS) primary = 0;
        if (secondary >= CHAR_PROFESSIONS) secondary = 0;
        if (secondary && secondary == primary) {
            LogMsgA(LOG_TYPE_ERROR, "DeckBuilderProc: agent %u has profession %u as primary and secondary", agent,
                    primary);
            secondary = 0;
        }
        const HeroEntry* hero = agent == CharCliAgentGetControlled() ? nullptr : CharCliHeroGetByAgent(agent);
        // For a hero, 2047 sets bits 0 to 10, which offers professions up to number 10; other
        // agents use their own mask.
        uint32_t mask = hero ? 2047 : CharCliAgentGetProfessionMask(agent);
        unsigned selected = 0, entries = 0;
        bool found = false;
        for (uint32_t q = 0; q < CHAR_PROFESSIONS; ++q) {
            // The current secondary is listed even if the mask lacks it, and 0 appears only when
            // it is the current one. With primary 1, secondary 3 and mask bits 3 and 5, the list
            // holds 3 and 5.
            if (q != secondary && (q == 0 || q == primary || !(mask & 1u << q))) continue;
            if (q == secondary) {
                // The list selects by entry position, not by profession, hence the separate count
                // of entries.
                selected = entries;
                found = true;
            }
            CtlDropListAddItem(list, EntryText(primary, q, hero), q);
            ++entries;
        }
        // Holds because the secondary was brought below CHAR_PROFESSIONS above, so the loop always
        // reaches and lists it.
        ASSERT_TEXT(found, "entryIndex");
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)selected, nullptr);
    }
    // The professions can be changed only in an outpost, and a single entry offers no choice.
    FrameEnable(list, InOutpost() && CtlDropListGetCount(list) > 1);
}

namespace {

void SetAgent(DeckBuilder& window, AgentId agent) {
    // A repeated choice of the same agent does no work, so the panels are not refilled.
    if (agent == window.agent) return;
    window.agent = agent;
    void* word = (void*)(uintptr_t)agent;
    // Each panel keeps its own copy of the agent, so all of them have to be told.
    FrameSendMsg(Child(window, DECK_BUILDER_CHILD_ATTRIBUTES), DECK_BUILDER_MSG_SET_AGENT, word, nullptr);
    FrameSendMsg(Child(window, DECK_BUILDER_CHILD_SKILLS), DECK_BUILDER_MSG_SET_AGENT, word, nullptr);
    FrameSendMsg(Child(window, DECK_BUILDER_CHILD_TEMPLATES), TEMPLATES_STORAGE_MENU_MSG_SET_AGENT, word, nullptr);
    GmDeckBuilderFillProfessions(window.frameId, agent);
    const CodedString* title = TextEncodeId(MissionCliIsChapter5Map() ? TEXT_TITLE_CHAPTER5 : TEXT_TITLE);
    // The agent's name is added only where the roster is shown. Create hides the roster on chapter
    // 5 maps before it calls this function.
    if (agent && FrameIsShown(Child(window, DECK_BUILDER_CHILD_AGENTS)))
        title = TextEncode(TEXT_TITLE_AGENT, PARAM_CODED_1, title, PARAM_CODED_2, AgentName(agent), 0u);
    FrameSetTitle(window.frameId, title);
    // Sends the chosen agent as the data; the window's destruction sends the same message with
    // null.
    FrameBroadcastMsg(UI_MSG_SKILL_SLOTS_DIM, word, nullptr);
}

void Create(const FrameMsgHdr& hdr, const uint32_t* param) {
    ASSERT(!*hdr.param);
    // Stored before any child exists, because notifications from the children go through Get,
    // which needs the slot to be set.
    DeckBuilder* window = (DeckBuilder*)ALLOC(sizeof(DeckBuilder));
    *window = {hdr.frameId, 0, false};
    *hdr.param = window;
    FrameId frame = hdr.frameId;
    bool chapter5 = MissionCliIsChapter5Map();
    FrameId attributes =
        FrameCreate(frame, CHILD_STYLE, DECK_BUILDER_CHILD_ATTRIBUTES, GmDeckBuilderAttributesProc, 0, nullptr);
    FrameAddClass(attributes, UiCtlBorderProc, 0);
    FrameCreate(frame, CHILD_STYLE, DECK_BUILDER_CHILD_PROFESSIONS, UiCtlDropListProc, 0, nullptr);
    FrameCreate(frame, SEPARATOR_STYLE, DECK_BUILDER_CHILD_SEPARATOR, UiCtlSeparatorProc, 0, nullptr);
    FrameId label = FrameCreate(frame, CTLTEXT_STYLE_CENTER_V, DECK_BUILDER_CHILD_LABEL, CtlTextProc,
                                (uintptr_t)TextEncodeId(TEXT_LABEL), nullptr);
    uint32_t color = LABEL_COLOR;
    FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    FrameSetTextStyle(label, LABEL_TEXT_STYLE);
    FrameId roster = FrameCreate(frame, CHILD_STYLE, DECK_BUILDER_CHILD_AGENTS, GmHeroesRosterProc, 0, nullptr);
    FrameCreate(frame, CHILD_STYLE, DECK_BUILDER_CHILD_SKILLS, GmDeckBuilderSkillsProc, 0, nullptr);
    FrameId templates =
        FrameCreate(frame, CHILD_STYLE, DECK_BUILDER_CHILD_TEMPLATES, TemplatesStorageMenuProc, 0, nullptr);
    // The menu offers the skill templates.
    FrameSendMsg(templates, TEMPLATES_STORAGE_MENU_MSG_SET_TYPE, (void*)(uintptr_t)ACCOUNT_TEMPLATE_TYPE_SKILL,
                 nullptr);
    // Selected once every child exists: the roster tells the window of its selection at once.
    AgentId first = param && *param ? *param : Controlled();
    FrameSendMsg(roster, GM_HEROES_ROSTER_MSG_SELECT, (void*)(uintptr_t)first, nullptr);
    // On a chapter 5 map these frames are created but hidden; Layout checks whether they are shown
    // and leaves them no room. This has to happen before SetAgent, which tests the roster for the
    // title.
    if (chapter5)
        for (unsigned code :
             {DECK_BUILDER_CHILD_ATTRIBUTES, DECK_BUILDER_CHILD_PROFESSIONS, DECK_BUILDER_CHILD_SEPARATOR,
              DECK_BUILDER_CHILD_LABEL, DECK_BUILDER_CHILD_AGENTS, DECK_BUILDER_CHILD_TEMPLATES})
            FrameShow(FrameGetChild(frame, code), false);
    FrameSetMouseFlags(frame, 0, MOUSE_FLAG_8);
    // The chooser answers the agent it shows; its answer is preset to the one it was given.
    uint32_t agent = first;
    FrameSendMsg(roster, GM_HEROES_ROSTER_MSG_GET_SELECTED, nullptr, &agent);
    // From here on OnNotify follows the roster. The SetAgent call below makes up for a choice the
    // roster reported earlier, which was ignored.
    window->built = true;
    SetAgent(*window, agent);
    // Reset only where the attributes panel can be seen, so not on chapter 5 maps.
    if (FrameIsShown(attributes)) PrefSetFlag(PREF_FLAG_ATTRIBUTE_POINTS_NOTICE, 0);
    for (unsigned code : {UI_MSG_PROFESSION_SECONDARY_BITS, UI_MSG_PROFESSIONS_CHANGED, UI_MSG_SKILL_SLOTS_DIM_QUERY})
        FrameRegisterMsg(frame, code);
}

void Layout(const DeckBuilder& window, const FrameMsgLayout& layout) {
    // Takes room from the top down: roster, separator, the row of templates, label and
    // professions, then attributes; the skills panel fills the rest.
    MathRect margins = {0, 0, layout.width, layout.height};
    FrameMarginsParams params = {};
    FrameId roster = Child(window, DECK_BUILDER_CHILD_AGENTS);
    if (FrameIsShown(roster)) {
        FrameSetMargins(roster, STACK_V | FILL_H | TOP, &margins, &params);
        FrameMarginsInset(3, TOP, &margins);
        FrameSetMargins(Child(window, DECK_BUILDER_CHILD_SEPARATOR), STACK_V | FILL_H | TOP, &margins, &params);
        FrameId templates = Child(window, DECK_BUILDER_CHILD_TEMPLATES),
                label = Child(window, DECK_BUILDER_CHILD_LABEL), list = Child(window, DECK_BUILDER_CHILD_PROFESSIONS);
        Vec2 menu = FrameGetPreferredSizeWithin(templates, {0, 0});
        Vec2 text = FrameGetPreferredSizeWithin(label, {0, 0});
        float x = margins.x0 + 1;
        // The row runs from left to right with a gap of 10 after the menu and 5 after the label.
        // With x0 at 0, a menu 24 wide and a label 60 wide, the list starts at 1 + 24 + 10 + 60 +
        // 5 = 100.
        float listX = x + menu.x + 10 + text.x + 5;
        // The tiny minimum keeps the width above zero when the window is too narrow for the list.
        Vec2 drop = FrameGetPreferredSizeWithin(list, {std::max(margins.x1 - listX, 1e-6f), 0});
        // The tallest part sets the row's height and the others are centred in it: a label 14 high
        // in a row of 24 gets 5 below and above.
        float row = std::max({menu.y, text.y, drop.y});
        float top = margins.y1;
        FrameSetRect(templates, {x, top - row + (row - menu.y) / 2}, menu);
        FrameSetRect(label, {x + menu.x + 10, top - row + (row - text.y) / 2}, text);
        FrameSetRect(list, {listX, top - row + (row - drop.y) / 2}, {std::max(margins.x1 - listX, 1e-6f), drop.y});
        // The three frames were placed by rectangle, which leaves the margins as they were, so the
        // row's height is taken off by hand.
        FrameMarginsInset(row, TOP, &margins);
    }
    FrameId attributes = Child(window, DECK_BUILDER_CHILD_ATTRIBUTES);
    // A hidden attributes panel takes no room, which leaves it to the skills panel.
    if (FrameIsShown(attributes)) {
        FrameSetMargins(attributes, STACK_V | FILL_H | TOP, &margins, &params);
        FrameMarginsInset(6, TOP, &margins);
    }
    FrameSetMargins(Child(window, DECK_BUILDER_CHILD_SKILLS), FILL_H | FILL_V, &margins, &params);
}

void OnNotify(DeckBuilder& window, const FrameMsgNotify& notify) {
    if (notify.notifyId != NOTIFY_CHOSEN) return;
    if (notify.childCode == DECK_BUILDER_CHILD_PROFESSIONS && window.agent) {
        FrameId list = Child(window, DECK_BUILDER_CHILD_PROFESSIONS);
        // The notification carries the entry's position, and the item data turns it into the
        // profession. The list itself is filled again when the change message for this agent
        // arrives.
        CharCliSendCommand65(window.agent, CtlDropListGetItemData(list, (unsigned)(uintptr_t)notify.data));
    } else if (notify.childCode == DECK_BUILDER_CHILD_AGENTS && window.built) {
        SetAgent(window, (AgentId)(uintptr_t)notify.data);
    }
}

} // namespace

unsigned DeckBuilderProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: Create(hdr, (const uint32_t*)*(const uintptr_t*)data); break;
    case FRAME_MSG_DESTROY:
        Get(hdr).agent = 0;
        // Sent before the state is freed, with null in place of an agent.
        FrameBroadcastMsg(UI_MSG_SKILL_SLOTS_DIM, nullptr, nullptr);
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_DRAG_QUERY: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        // Other kinds of drag, and drags outside an outpost, are left to the default handling.
        if (drag.dragWord != MOUSE_OP_DRAG_SKILL || !drag.acceptPtr || !InOutpost()) break;
        // A bar's skill dropped on the window leaves its hot key.
        if (((const SkillDragData*)drag.data)->hotKeyIndex != CHAR_SKILL_HOTKEYS) *drag.acceptPtr = DRAG_RESULT_REMOVE;
        // Also returned for a skill that comes from no hot key: nothing is accepted, and the
        // default handling is skipped.
        return 0;
    }
    case FRAME_MSG_CHILD_NOTIFY: OnNotify(Get(hdr), *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: Layout(Get(hdr), *(const FrameMsgLayout*)data); return 0;
    case UI_MSG_PROFESSION_SECONDARY_BITS:
    case UI_MSG_PROFESSIONS_CHANGED:
        // The first word of the data is the agent concerned; changes to other agents leave the
        // list alone.
        if (*(const uint32_t*)data == Get(hdr).agent) GmDeckBuilderFillProfessions(hdr.frameId, Get(hdr).agent);
        break;
    case UI_MSG_SKILL_SLOTS_DIM_QUERY:
        // The answer has to name an agent, so this query is valid only while one is chosen and the
        // window is not being destroyed.
        ASSERT_TEXT(Get(hdr).agent, "agentId");
        ASSERT_TEXT(!FrameIsDestroying(hdr.frameId), "!FrameIsDestroying(m_frameId)");
        *(uint32_t*)result = Get(hdr).agent;
        break;
    }
    return FrameDefProc(header, data, result);
}

unsigned GmDeckBuilderSkillsProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: CreateSkills(hdr); break;
    case FRAME_MSG_DESTROY:
        // The list's selection has to be saved before this, which happens when the list reports
        // its own destruction.
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case DECK_BUILDER_MSG_SET_AGENT: SetSkillsAgent(Skills(hdr), (AgentId)(uintptr_t)data); return 0;
    case FRAME_MSG_CHILD_NOTIFY: OnSkillsNotify(Skills(hdr), *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: LayoutSkills(Skills(hdr), *(const FrameMsgLayout*)data); return 0;
    default:
        // Broadcast ids start at UI_MSG_BASE; the handler passes over those it has no case for,
        // and they all go on to the default procedure.
        if (hdr.msgId >= UI_MSG_BASE) OnSkillsUiMsg(Skills(hdr), hdr.msgId, data);
    }
    return FrameDefProc(header, data, result);
}

unsigned GmDeckBuilderBarTextProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        BarText* view = (BarText*)ALLOC(sizeof(BarText));
        *view = {hdr.frameId, 0};
        *hdr.param = view;
        // The codes are fixed by FillBarText and the layout: images from 0 on, texts from HOTKEYS
        // on.
        for (unsigned i = 0; i < HOTKEYS; ++i)
            FrameCreate(hdr.frameId, CHILD_STYLE, i, GmCtlSkImageProc, 0, nullptr);
        for (unsigned i = 0; i < HOTKEYS; ++i)
            FrameCreate(hdr.frameId, CHILD_STYLE, HOTKEYS + i, CtlTextMlProc, 0, nullptr);
        // There is no agent yet, so the rows start with the empty text; the agent's message fills
        // them again.
        FillBarText(*view);
        for (unsigned code :
             {UI_MSG_ATTRIBUTE_CHANGED, UI_MSG_SKILLBAR_CHANGED, UI_MSG_TITLE_CHANGED, UI_MSG_PREF_FLAG_CHANGED})
            FrameRegisterMsg(hdr.frameId, code);
        break;
    }
    case FRAME_MSG_DESTROY:
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case DECK_BUILDER_MSG_SET_AGENT: {
        BarText& view = GetBarText(hdr);
        AgentId agent = (AgentId)(uintptr_t)data;
        if (agent == view.agent) return 0;
        view.agent = agent;
        FillBarText(view);
        return 0;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // A text's request for more, with data 1, leads to the skill list: setting the flag makes
        // the skills panel switch views.
        if (notify.childCode >= HOTKEYS && notify.notifyId == BAR_TEXT_NOTIFY_MORE && (uintptr_t)notify.data == 1)
            PrefSetFlag(PREF_FLAG_SKILL_LIST, 1);
        break;
    }
    case FRAME_MSG_LAYOUT: LayoutBarText(GetBarText(hdr), *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The width comes back as given, since only the height depends on how the texts wrap.
        Vec2 size = MeasureBarText(GetBarText(hdr), measure.width);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case UI_MSG_ATTRIBUTE_CHANGED:
    case UI_MSG_SKILLBAR_CHANGED:
        if (*(const uint32_t*)data == GetBarText(hdr).agent) FillBarText(GetBarText(hdr));
        break;
    // This message is not matched to an agent: the rows are refilled whenever a title changes.
    case UI_MSG_TITLE_CHANGED: FillBarText(GetBarText(hdr)); break;
    case UI_MSG_PREF_FLAG_CHANGED:
        // The flag selects how descriptions are worded, so the texts must be encoded again.
        if (*(const uint32_t*)data == PREF_FLAG_SKILL_DESCRIPTION_CONCISE) FillBarText(GetBarText(hdr));
        break;
    }
    return FrameDefProc(header, data, result);
}

unsigned GmDeckBuilderAttributesProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        AttributesPanel* panel = (AttributesPanel*)ALLOC(sizeof(AttributesPanel));
        *panel = {hdr.frameId, 0};
        *hdr.param = panel;
        FrameCreate(hdr.frameId, ATTRIB_LIST_STYLE, ATTRIB_CHILD_LIST, AttribListProc, 0, nullptr);
        FrameId header = FrameCreate(hdr.frameId, CHILD_STYLE, ATTRIB_CHILD_HEADER, UiCtlGroupHeaderProc, 0, nullptr);
        // Header and list both start from the preference flag, so they agree from the beginning.
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_OPEN, (void*)(uintptr_t)PrefGetFlag(PREF_FLAG_ATTRIBUTES_SHOWN),
                     nullptr);
        ShowAttribList(*panel);
        RefreshHeader(*panel);
        for (unsigned code : {UI_MSG_ATTRIBUTE_POINTS, UI_MSG_ATTRIBUTE_LIMIT, UI_MSG_PREF_FLAG_CHANGED})
            FrameRegisterMsg(hdr.frameId, code);
        break;
    }
    case FRAME_MSG_DESTROY:
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case DECK_BUILDER_MSG_SET_AGENT: {
        AttributesPanel& panel = GetAttributes(hdr);
        panel.agent = (AgentId)(uintptr_t)data;
        // The list keeps its own agent; the header text is renewed here by the panel.
        FrameSendMsg(FrameGetChild(hdr.frameId, ATTRIB_CHILD_LIST), ATTRIB_LIST_MSG_SET_AGENT, data, nullptr);
        RefreshHeader(panel);
        return 0;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Opening or closing the header only stores the flag. The list is shown or hidden when the
        // flag's change message comes back.
        if (notify.childCode == ATTRIB_CHILD_HEADER && notify.notifyId == GROUP_HEADER_NOTIFY_OPEN)
            PrefSetFlag(PREF_FLAG_ATTRIBUTES_SHOWN, (uint32_t)(uintptr_t)notify.data);
        break;
    }
    case UI_MSG_ATTRIBUTE_POINTS:
    case UI_MSG_ATTRIBUTE_LIMIT:
        if (*(const uint32_t*)data == GetAttributes(hdr).agent) RefreshHeader(GetAttributes(hdr));
        break;
    case UI_MSG_PREF_FLAG_CHANGED:
        if (*(const uint32_t*)data != PREF_FLAG_ATTRIBUTES_SHOWN) break;
        ShowAttribList(GetAttributes(hdr));
        // The parent is invalidated, not just this panel, because showing the list changes the
        // panel's height and moves the skills below it.
        FrameInvalidateRect(FrameGetParent(hdr.frameId));
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameMarginsParams params = {};
        FrameSetMargins(FrameGetChild(hdr.frameId, ATTRIB_CHILD_HEADER), STACK_V | FILL_H | TOP, &margins, &params);
        FrameId list = FrameGetChild(hdr.frameId, ATTRIB_CHILD_LIST);
        // A hidden list gets no room, which must match the measurement below.
        if (FrameIsShown(list)) FrameSetMargins(list, STACK_V | LEFT | TOP, &margins, &params);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 header = FrameGetPreferredSizeWithin(FrameGetChild(hdr.frameId, ATTRIB_CHILD_HEADER), {measure.width, 0});
        Vec2 size = header;
        FrameId list = FrameGetChild(hdr.frameId, ATTRIB_CHILD_LIST);
        // The width is that of the wider part and the heights add up: a header of 200 x 20 and a
        // list of 180 x 150 give 200 x 170.
        if (FrameIsShown(list)) {
            Vec2 rows = FrameGetPreferredSizeWithin(list, {measure.width, 0});
            size = {std::max(size.x, rows.x), size.y + rows.y};
        }
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

namespace {
constexpr uint32_t ART_TOGGLE = 0x1043f9f;
constexpr ImgDims TOGGLE_ART = {64, 64}, TOGGLE_IMAGE = {64, 16};
// One image for each pairing of checked and mouse-over state.
constexpr unsigned TOGGLE_IMAGES = 4;
constexpr Vec2 TOGGLE_SIZE = {64, 12};
// Shared by the toggles of this class, from class init to class term.
HFrameImageList s_imageList;
} // namespace

unsigned GmDeckBuilderToggleProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        // The base procedure is replaced, but the style bits are added to those already present.
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlBtnProc;
        *create.style |= TOGGLE_STYLE;
        break;
    }
    case FRAME_MSG_CLASS_INIT: {
        // Guards against a second init without a term, which would lose the first list's handle.
        ASSERT(!s_imageList);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ART_TOGGLE, path);
        s_imageList = FrameImageListCreateFromArt(GR_FORMAT_DXT5, 7, 26, TOGGLE_IMAGE, TOGGLE_ART, path, TOGGLE_IMAGES);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        ASSERT(s_imageList);
        HandleCloseSafe(s_imageList);
        // Cleared so that a later class init passes its assertion.
        s_imageList = nullptr;
        break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& content = *(const FrameMsgBuildContent*)data;
        // Only element 0 is drawn here; the others are left to the base button.
        if (content.element) break;
        MathRect rect = content.rect;
        // Both edges move by 5, so the picture shifts upward without changing its height.
        rect.y0 += 5;
        rect.y1 += 5;
        // Checked adds 2 and the mouse adds 1, so a checked button under the mouse uses image 3,
        // the last of the four.
        unsigned image = (CtlBtnGetChecked(hdr.frameId) ? 2 : 0) + (FrameIsMouseOver(hdr.frameId) ? 1 : 0);
        FrameAddImage(hdr.frameId, &rect, s_imageList, image, content.layer, (HGrModel*)content.data);
        return 0;
    }
    // Answered without the base button, so its padding is not applied.
    case FRAME_MSG_GET_PADDING: return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The size is fixed and does not depend on the room offered.
        measure.size[0] = TOGGLE_SIZE.x;
        measure.size[1] = TOGGLE_SIZE.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
