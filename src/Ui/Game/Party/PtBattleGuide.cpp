// The battle guide "PartyBattle" of the battle outposts: the party battles the party client knows, each described
// for the outpost's kind, the join button that follows the selection (with a name box for named battles and a
// confirmation for tournament battles), and the tournament button. Closing it leaves the battle queue.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/Party/PtLocal.h"

namespace {

// NO_TYPE stands in for a battle type while nothing is selected: OnFrameChildNotify writes it to
// the context's battleGuideSelection, and Update uses it when Selected gives null.
constexpr uint32_t NO_TYPE = GM_CONTEXT_BATTLE_GUIDE_START, MISSION_TYPE_BATTLE = 4;
constexpr uint32_t TICKET_LOCKED = 1;
constexpr unsigned ACTION_STYLE = 0x40100, EDIT_STYLE = 0x2C100, VIEW_STYLE = 0x20000, TITLE_STYLE = 0x80300,
                   TEXT_STYLE = 0x80000, QUESTION_STYLE = 0x254030;
constexpr unsigned TITLE_TEXT_STYLE = 8, NO_MOUSE = 0xFFFFFFFF;
// The longest name depends on the outpost kind: 32 characters in kind 1, 20 in kind 0. The local
// buffers are sized by the larger one plus a terminator, so a name of either kind fits; raising
// NAME_CHARS above 32 would break that.
constexpr unsigned NAME_CHARS_BATTLE = 32, NAME_CHARS = 20;
constexpr float BUTTON_MIN = 100, GAP = 3, HINT_GAP = 5, ICON = 64;
constexpr TextStringId TEXT_LEAVE = 24, TEXT_TOURNAMENT = 63141, TEXT_TITLE[2] = {61771, 61770},
                       TEXT_HINT[2] = {59814, 59813}, TEXT_QUESTION[2] = {63143, 63142}, TEXT_YES = 25, TEXT_NO = 26;
constexpr TextStringId TEXT_NONE = 59780, TEXT_JOIN = 59871, TEXT_ENTER = 63140, TEXT_TOURNAMENT_JOIN = 59783,
                       TEXT_TICKET_JOIN = 59784;

enum : unsigned {
    CHILD_ACTION = PT_BATTLE_CHILD_ACTION,
    CHILD_LEAVE = PT_BATTLE_CHILD_LEAVE,
    CHILD_TOURNAMENT = PT_BATTLE_CHILD_TOURNAMENT,
    CHILD_QUESTION = PT_BATTLE_CHILD_QUESTION,
    CHILD_NAME = PT_BATTLE_CHILD_NAME,
    CHILD_VIEW = PT_BATTLE_CHILD_VIEW,
    CHILD_HINT = PT_BATTLE_CHILD_HINT,
};
// ENTRY_SELECT has its number from here while the other three come from shared constants, so its 1
// must stay different from theirs: children are found by code alone.
enum : unsigned {
    ENTRY_ICON = PT_BATTLE_ENTRY_CHILD_ICON,
    ENTRY_SELECT = 1,
    ENTRY_DESCRIPTION = PT_BATTLE_ENTRY_CHILD_DESCRIPTION,
    ENTRY_TITLE = PT_BATTLE_ENTRY_CHILD_TITLE,
};
enum : unsigned { ENTRY_NOTIFY_CLICK = FRAME_NOTIFY_EX + 1, ENTRY_NOTIFY_DOUBLE_CLICK = FRAME_NOTIFY_EX + 2 };

// The index is the battle type and the value its rank for PtBattleGuideCompare, so the types rank
// 6, 7, 0, 1, 3, 2, 5, 4. The array's length is also the bound by which SortCode and Fill tell
// whether a type has a rank; a new type needs its value at its own index.
constexpr uint32_t SORT_CODES[] = {2, 3, 5, 4, 7, 6, 0, 1}; // by battle type 0-7

// Type-4 outposts are kind 1, type-15 outposts kind 0: the index of the context's name store.
unsigned OutpostKind() {
    return MissionCliGetMissionType() == MISSION_TYPE_BATTLE ? 1 : 0;
}

// The texts of a battle in the two outpost kinds: title and description, 0 for none.
struct BattleTexts {
    // Both arrays are indexed by OutpostKind, so the second number of each pair belongs to kind 1.
    // Type 1, for example, has title 59892 in kind 0 and none in kind 1.
    TextStringId title[2], description[2];
    int icon;
};
// Types 0 to 7 index the table directly, so its rows must stay in type order. Type 10 is kept
// apart because 8 and 9 have no texts; they and every type above 10 give null, which the caller
// has to check. The result points to static data and nobody frees it.
const BattleTexts* TextsOf(uint32_t type) {
    static const BattleTexts kTexts[] = {
        {{59787, 59785}, {59788, 59786}, 1}, {{59892, 0}, {59893, 0}, 0},         {{59811, 59807}, {59812, 59808}, 0},
        {{59809, 59805}, {59810, 59806}, 0}, {{59874, 59791}, {59875, 59792}, 0}, {{59872, 59789}, {59873, 59790}, 0},
        {{59801, 59795}, {59802, 59796}, 2}, {{59803, 59797}, {59804, 59798}, 3},
    };
    static const BattleTexts kType10 = {{63137, 63135}, {63138, 63136}, 2};
    if (type < std::size(kTexts)) return &kTexts[type];
    return type == 10 ? &kType10 : nullptr;
}

// Unknown battle types sort first.
uint32_t SortCode(uint32_t type) {
    return type < std::size(SORT_CODES) ? SORT_CODES[type] : 0;
}

const PartyCliBattle* BattleOf(uint32_t battleId) {
    return PartyCliGetBattle(battleId);
}

// Null means that the battle's key matches no tournament the mission client has. That is logged
// here, so callers only need to handle the null.
const MissionCliTournament* TournamentOf(const PartyCliBattle& battle) {
    const MissionCliTournament* tournament = MissionCliGetTournament(battle.tournamentKey);
    if (!tournament)
        LogMsgA(LOG_TYPE_ERROR, "Battle guide: battle %u names no known tournament %u", battle.battleIndex,
                battle.tournamentKey);
    return tournament;
}

// A text with the battle's parameters; null when the battle has none or its tournament is gone.
const CodedString* Describe(TextStringId id, const PartyCliBattle& battle, bool description) {
    // The arguments after the id are pairs of a tag and a value, closed by 0u: tag 7 goes with the
    // battle's name, 1 and 2 with its numbers, 10 with another encoded text. A wrong tag or a lost
    // 0u isn't caught by the compiler.
    if (!id) return nullptr;
    switch (battle.battleType) {
    case 2: return TextEncode(id, 7u, battle.name, 0u);
    case 4:
        return description ? TextEncode(id, 7u, battle.name, 1u, battle.value1, 0u)
                           : TextEncode(id, 7u, battle.name, 0u);
    case 6:
    case 7: {
        // The tournament is looked up before title and description part ways. The type 7
        // description takes no parameter from it, yet it is left out together with the title when
        // the tournament is missing.
        const MissionCliTournament* tournament = TournamentOf(battle);
        if (!tournament) return nullptr;
        if (battle.battleType == 6 && description)
            return TextEncode(id, 1u, battle.value1, 10u, TextEncodeId(ConstTournamentGetTicketName(tournament->type)),
                              2u, battle.value2, 0u);
        if (description && battle.battleType == 7) return TextEncodeId(id);
        // Reached by the titles of types 6 and 7, which both carry the tournament's name.
        return TextEncode(id, 10u, TextEncodeId(tournament->nameText), 0u);
    }
    }
    // Types 0, 1, 3, 5 and 10 end here: their texts take no parameters.
    return TextEncodeId(id);
}

// ---- Entry ----

class CPtBattleGuideEntry : public CUiCtlFrame {
public:
    // The create data points to the battle index that Fill handed to the list. All four children
    // are made before the battle is looked up, so layout and measuring find them even if the
    // battle has gone or its type has no texts; such an entry just stays blank.
    void OnFrameCreate(void* data) override {
        uint32_t battleId = (uint32_t) * (const uintptr_t*)data;
        FrameId icon = FrameCreate(m_frameId, 0, ENTRY_ICON, FrameDefProc, 0, nullptr);
        FrameSetLayer(FrameCreate(m_frameId, 0, ENTRY_SELECT, GmCtlSelectionProc, 0, nullptr), -1);
        FrameCreate(m_frameId, TEXT_STYLE, ENTRY_DESCRIPTION, CtlTextMlProc, 0, nullptr);
        FrameId title = FrameCreate(m_frameId, TITLE_STYLE, ENTRY_TITLE, CtlTextMlProc, 0, nullptr);
        FrameSetTextStyle(title, TITLE_TEXT_STYLE);
        // The selection frame covers the whole entry and the other children lie within it, so none
        // of the four may take the mouse: a press has to arrive at the entry's own
        // OnFrameMouseDown.
        for (unsigned code : {ENTRY_ICON, ENTRY_SELECT, ENTRY_DESCRIPTION, ENTRY_TITLE})
            FrameSetMouseFlags(FrameGetChild(m_frameId, code), 0, NO_MOUSE);
        const PartyCliBattle* battle = BattleOf(battleId);
        const BattleTexts* texts = battle ? TextsOf(battle->battleType) : nullptr;
        if (!battle) LogMsgA(LOG_TYPE_ERROR, "Battle guide: battle %u is gone", battleId);
        // Covers both failures, since a missing battle leaves texts null as well.
        if (!texts) return;
        unsigned kind = OutpostKind();
        FrameSetUserData(icon, (uintptr_t)(texts->icon + 1)); // the icon's image index + 1, 0 for none
        if (const CodedString* title = Describe(texts->title[kind], *battle, false))
            CtlTextMlSetCodedText(FrameGetChild(m_frameId, ENTRY_TITLE), title);
        if (const CodedString* description = Describe(texts->description[kind], *battle, true))
            CtlTextMlSetCodedText(FrameGetChild(m_frameId, ENTRY_DESCRIPTION), description);
    }
    // The entry doesn't mark itself. It asks the list to select it, and the list answers with the
    // select message that ends in Select. The double click must follow the selection, because the
    // guide's Act works on whatever is selected at that moment.
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        FrameNotify(m_frameId, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
        if (mouse.flags & 1) FrameNotify(m_frameId, ENTRY_NOTIFY_DOUBLE_CLICK, nullptr, nullptr);
    }
    void OnFrameMouseHover(void* data) override {
        FrameSendMsg(FrameGetChild(m_frameId, ENTRY_SELECT), GM_CTL_SELECTION_MSG_HIGHLIGHT, data, nullptr);
    }
    // Changes only the look of the entry. It is called by PtBattleGuideEntryProc when the list
    // selects or deselects the item, so the list stays the one holder of the selection.
    void Select(bool on) {
        FrameSendMsg(FrameGetChild(m_frameId, ENTRY_SELECT), GM_CTL_SELECTION_MSG_SELECT, (void*)(uintptr_t)on,
                     nullptr);
    }
    // Half the height of the default text style: a height of 16 gives a margin of 8. Layout and
    // measuring both use it and must go on sharing it, or the measured height won't fit the placed
    // texts.
    float Margin() const { return std::ceil(FrameTextStyleGetHeight(TEXT_STYLE_DEFAULT) / 2); }
    // The icon at the left, title over description to its right.
    void OnFrameLayout(void* data) override {
        // The y axis runs upward from the bottom edge, so subtracting from layout.height puts the
        // icon and title at the top. With a margin of 8 and a width of 300, the texts start at x =
        // 8 + 64 + 8 = 80 and are 300 - 80 - 8 = 212 wide.
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float m = Margin(), x = m + ICON + m, width = std::max(layout.width - x - m, 0.0f);
        FrameSetRect(FrameGetChild(m_frameId, ENTRY_SELECT), {0, 0}, {layout.width, layout.height});
        FrameSetRect(FrameGetChild(m_frameId, ENTRY_ICON), {m, layout.height - m - ICON}, {ICON, ICON});
        FrameId title = FrameGetChild(m_frameId, ENTRY_TITLE);
        float titleHeight = FrameGetPreferredSizeWithin(title, {width, 0}).y;
        FrameSetRect(title, {x, layout.height - m - titleHeight}, {width, titleHeight});
        FrameSetRect(FrameGetChild(m_frameId, ENTRY_DESCRIPTION), {x, m},
                     {width, std::max(layout.height - 2 * m - titleHeight, 0.0f)});
    }
    // The height depends on how the texts wrap, so the text width must equal the one in
    // OnFrameLayout: 300 - 3 * 8 - 64 is 212 there as well. The icon sets the least height: a
    // title of 16 and a description of 30 make 46, less than 64, so the entry becomes 64 + 2 * 8 =
    // 80 high.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float m = Margin(), width = std::max(measure.width - 3 * m - ICON, 0.0f);
        float text = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, ENTRY_TITLE), {width, 0}).y +
                     FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, ENTRY_DESCRIPTION), {width, 0}).y;
        measure.size[0] = measure.width;
        measure.size[1] = std::max(text, ICON) + 2 * m;
    }

    static constexpr unsigned TEXT_STYLE_DEFAULT = 0;
};

// The cast is unchecked, so the header must belong to a frame run by PtBattleGuideEntryProc.
CPtBattleGuideEntry* EntryOf(const FrameMsgHdr& hdr) {
    return static_cast<CPtBattleGuideEntry*>(UiCtlInstanceGet(hdr));
}

// ---- Window ----

class CPtBattleGuide : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        if (!PtUtilIsBattleOutpost()) {
            // Only the battle outposts open the guide; elsewhere it closes at once.
            LogMsgA(LOG_TYPE_ERROR, "Battle guide: opened outside a battle outpost");
            FrameClose(m_frameId);
            return;
        }
        // Must come before the children are made, as it decides the longest name, the hint, the
        // title and which stored name is read.
        m_kind = OutpostKind();
        FrameCreate(m_frameId, ACTION_STYLE, CHILD_ACTION, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_NONE), nullptr);
        FrameCreate(m_frameId, 0, CHILD_LEAVE, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_LEAVE), nullptr);
        FrameCreate(m_frameId, 0, CHILD_TOURNAMENT, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_TOURNAMENT), nullptr);
        FrameId name = FrameCreate(m_frameId, EDIT_STYLE, CHILD_NAME, UiCtlEditProc, 0, nullptr);
        CtlEditSetMaxLength(name, m_kind ? NAME_CHARS_BATTLE : NAME_CHARS);
        const CtlViewFrame content = {0, CtlFrameListSelectProc, 0};
        FrameAddClass(FrameCreate(m_frameId, VIEW_STYLE, CHILD_VIEW, UiCtlViewProc, (uintptr_t)&content, nullptr),
                      UiCtlBorderProc, 0);
        // Set ahead of Fill, so that the handler is in place when the first entries are added.
        CtlFrameListSetSortHandler(List(), PtBattleGuideCompare);
        FrameCreate(m_frameId, TEXT_STYLE, CHILD_HINT, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_HINT[m_kind]),
                    nullptr);
        // Has to run before SelectType, which searches the entries in the list.
        Fill();
        // Copies first: setting the text stores it again, and the selection is stored as it changes.
        char16_t stored[NAME_CHARS_BATTLE + 1] = {};
        const TArray<char16_t>& store = GmContextGet()->battleGuideSearchText[m_kind];
        // An empty store leaves the zeroed buffer as it is, so the box starts empty. A store that
        // isn't empty ends with the terminator StoreName put there, which the copy relies on.
        if (store.Count()) StrCopy(stored, store.Ptr(), std::size(stored));
        uint32_t type = GmContextGet()->battleGuideSelection;
        CtlEditSetText(name, stored);
        SelectType(type);
        FrameSetTitle(m_frameId, TextEncodeId(TEXT_TITLE[m_kind]));
        // Called even though a selection change updates the window too: if no listed battle has
        // the stored type, nothing gets selected, and the name box, hint and tournament button
        // would keep the state they were created in.
        Update();
        FrameRegisterMsg(m_frameId, UI_MSG_TOURNAMENT_LIST_UPDATE);
    }
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return CtlViewGetContent(Child(CHILD_VIEW)); }
    // An item's code is its battle index, and the battle is fetched from the party client on each
    // call instead of being held. Null therefore means either that nothing is selected or that the
    // client no longer has the battle.
    const PartyCliBattle* Selected() const {
        unsigned code = 0;
        return CtlFrameListGetSelection(List(), &code) ? BattleOf(code) : nullptr;
    }
    void Fill() {
        const PartyCliBattle* selected = Selected();
        // The index is remembered, not the pointer, and had says separately whether there was a
        // selection, so that index 0 isn't mistaken for none.
        uint32_t keep = selected ? selected->battleIndex : 0;
        bool had = selected != nullptr;
        CtlBtnClick(List());
        uint32_t cursor = 0;
        while (const PartyCliBattle* battle = PartyCliNextBattle(&cursor))
            if (battle->battleType != 8 && battle->battleType != 9) {
                if (battle->battleType >= std::size(SORT_CODES))
                    LogMsgA(LOG_TYPE_ERROR,
                            "Battle type %u is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!",
                            battle->battleType);
                // The battle index is passed twice: first as the item's code, which Selected and
                // PtBattleGuideCompare read back, then as the create parameter from which the
                // entry finds its texts.
                CtlFrameListAddItem(List(), 0, battle->battleIndex, PtBattleGuideEntryProc, battle->battleIndex);
            }
        // The battle may have left the client's list since, in which case it has no item and the
        // selection is not restored.
        if (had && CtlFrameListGetItemFrameId(List(), keep)) CtlFrameListSelectItem(List(), keep);
    }
    // Walks the list in its own order and selects the first entry of the type, so with several
    // battles of one type the topmost in that order wins. Without a match the selection stays as
    // it was.
    void SelectType(uint32_t type) {
        FrameId item = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(List(), CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
             CtlFrameListGetRelatedItem(List(), CTL_FRAME_LIST_NEXT, code, &item, &code)) {
            const PartyCliBattle* battle = BattleOf(code);
            if (battle && battle->battleType == type) return CtlFrameListSelectItem(List(), code);
        }
    }
    // Kept apart from Update so that typing in the name box refreshes only the button. A type
    // without a case here leaves it disabled with TEXT_NONE.
    void UpdateAction() {
        const PartyCliBattle* battle = Selected();
        bool enabled = false;
        TextStringId label = TEXT_NONE;
        if (battle) {
            switch (battle->battleType) {
            case 0:
            case 1:
            case 2:
            case 4: enabled = true, label = TEXT_JOIN; break;
            // A named battle can't be entered without a name, which is why each change of the name
            // box has to come back here.
            case 3: enabled = CtlEditGetTextLength(Child(CHILD_NAME)) != 0, label = TEXT_ENTER; break;
            case 5: enabled = true, label = TEXT_ENTER; break;
            case 6: enabled = true, label = TEXT_TOURNAMENT_JOIN; break;
            case 7: {
                const MissionCliTournament* tournament = TournamentOf(*battle);
                // A missing tournament disables the button, and so does a tournament of type
                // TICKET_LOCKED; the label is the same either way.
                enabled = tournament && tournament->type != TICKET_LOCKED, label = TEXT_TICKET_JOIN;
                break;
            }
            // Sets the label alone, so a type 10 battle can be selected and read about but not
            // joined.
            case 10: label = TEXT_TOURNAMENT_JOIN; break;
            }
        }
        FrameId action = Child(CHILD_ACTION);
        FrameEnable(action, enabled);
        CtlBtnSetCodedText(action, TextEncodeId(label));
    }
    void Update() {
        const PartyCliBattle* battle = Selected();
        uint32_t type = battle ? battle->battleType : NO_TYPE;
        UpdateAction();
        FrameShow(Child(CHILD_TOURNAMENT), type >= 6 && type <= 10);
        FrameShow(Child(CHILD_NAME), type == 3);
        FrameShow(Child(CHILD_HINT), type == 3);
        // OnFrameLayout places the children by which of them are shown, so the rectangle is
        // invalidated after the FrameShow calls.
        FrameInvalidateRect(m_frameId);
    }
    // Reached by the action button, by Enter in the name box and by a double click on an entry.
    // The last two don't pass through the button, so its enabled state is tested here: Enter in an
    // empty name box does nothing.
    void Act() {
        const PartyCliBattle* battle = Selected();
        if (!battle || !FrameIsEnabled(Child(CHILD_ACTION))) return;
        if (battle->battleType == 7) {
            const MissionCliTournament* tournament = TournamentOf(*battle);
            // Child looks frames up by code, so an earlier question has to go before another takes
            // CHILD_QUESTION.
            if (FrameId old = Child(CHILD_QUESTION)) FrameDestroy(old);
            const CodedString* text =
                TextEncode(TEXT_QUESTION[m_kind], 10u, TextEncodeId(tournament ? tournament->nameText : 0), 0u);
            FrameId box =
                FrameCreate(m_frameId, QUESTION_STYLE, CHILD_QUESTION, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
            DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_YES));
            DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_5, TextEncodeId(TEXT_NO));
            // The question carries the tournament key, since selection and list may change while
            // it is open. Accepted and ListUpdated find the battle again from the key.
            FrameSetUserData(box, battle->tournamentKey);
            return;
        }
        char16_t name[NAME_CHARS_BATTLE + 1] = {};
        // Only type 3 sends the text of the box. Other types send an empty name, even though the
        // hidden box may still hold a stored one.
        if (battle->battleType == 3) CtlEditGetText(Child(CHILD_NAME), std::size(name), name);
        PartyCliJoinBattle(battle->battleIndex, name);
        FrameClose(m_frameId);
    }
    // Returns the first match in the party client's order. It searches all its battles, including
    // the types Fill leaves out of the list.
    const PartyCliBattle* BattleOfTournament(uint32_t tournamentKey) const {
        uint32_t cursor = 0;
        while (const PartyCliBattle* battle = PartyCliNextBattle(&cursor))
            if (battle->tournamentKey == tournamentKey) return battle;
        return nullptr;
    }
    // Works from the key kept in the question, not from the selection, which may have moved on. If
    // the tournament has no battle any more, nothing is joined and the guide stays open.
    void Accepted(FrameId box) {
        const PartyCliBattle* battle = BattleOfTournament((uint32_t)FrameGetUserData(box));
        if (!battle) return;
        PartyCliJoinBattle(battle->battleIndex, u"");
        FrameClose(m_frameId);
    }
    // Fill comes first because it may lose the selection, which Update then reads. An open
    // question is destroyed once no battle belongs to its tournament, as accepting it would have
    // no effect.
    void ListUpdated() {
        Fill();
        Update();
        FrameId box = Child(CHILD_QUESTION);
        if (box && !BattleOfTournament((uint32_t)FrameGetUserData(box))) FrameDestroy(box);
    }
    // Each outpost kind keeps its own name. The terminator is counted, so a name of 4 characters
    // stores 5 and an empty box stores 1.
    void StoreName() {
        TArray<char16_t>& store = GmContextGet()->battleGuideSearchText[m_kind];
        unsigned length = CtlEditGetTextLength(Child(CHILD_NAME));
        store.SetCount(length + 1);
        CtlEditGetText(Child(CHILD_NAME), length + 1, store.Ptr());
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case CHILD_ACTION:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Act();
            return;
        case CHILD_LEAVE:
            if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
            PartyCliWithdraw();
            FrameClose(m_frameId);
            return;
        case CHILD_TOURNAMENT:
            if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
            // The receivers get the address of the key inside the battle's record, not the key
            // itself.
            if (const PartyCliBattle* battle = Selected())
                FrameBroadcastMsg(UI_MSG_OPEN_TOURNAMENT, &battle->tournamentKey, nullptr);
            return;
        case CHILD_QUESTION:
            if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) Accepted(notify.childId);
            return;
        case CHILD_NAME:
            if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                StoreName();
                UpdateAction();
            }
            if (notify.notifyId == CTL_EDIT_NOTIFY_ENTER) Act();
            return;
        case CHILD_VIEW:
            // The list wraps an entry's notification in its own, so the double click is found in
            // the inner message. The outer id must be tested first, because the data is read as a
            // notification on the strength of it.
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM &&
                ((const FrameMsgNotify*)notify.data)->notifyId == ENTRY_NOTIFY_DOUBLE_CLICK)
                Act();
            if (notify.notifyId != CTL_FRAME_LIST_NOTIFY_SELECTED &&
                notify.notifyId != CTL_FRAME_LIST_NOTIFY_DESELECTED)
                return;
            if (FrameIsDestroying(m_frameId)) return; // the choice stays as the player left it
            // The type is stored, not the index, so that the next opening can select a battle of
            // the same kind through SelectType.
            if (const PartyCliBattle* battle = Selected())
                GmContextGet()->battleGuideSelection = battle->battleType;
            else
                GmContextGet()->battleGuideSelection = NO_TYPE;
            Update();
            return;
        }
    }
    void OnFrameQueryClose(void* result) override {
        PartyCliWithdraw();
        *(uint32_t*)result = 0;
    }
    // The buttons in the bottom row, all as tall as the tallest; the name row above them when shown; the list the
    // rest.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float row = 0, x = 0;
        const unsigned buttons[] = {CHILD_ACTION, CHILD_TOURNAMENT, CHILD_LEAVE};
        // Hidden buttons count towards the row's height as well, so the row doesn't change height
        // when the tournament button appears or goes.
        for (unsigned code : buttons)
            row = std::max(row, FrameGetPreferredSizeWithin(Child(code), {BUTTON_MIN, 0}).y);
        for (unsigned code : buttons) {
            // A hidden button takes no width and the next one moves left. With an action button
            // 100 wide, the leave button starts at 103; with a tournament button 130 wide between
            // them, at 103 + 133 = 236.
            if (!FrameIsShown(Child(code))) continue;
            float width = std::max(FrameGetPreferredSize(Child(code)).x, BUTTON_MIN);
            FrameSetRect(Child(code), {x, 0}, {width, row});
            x += width + GAP;
        }
        float bottom = row + GAP;
        // Update shows and hides the hint together with the name box, so one test serves both. In
        // a window 400 wide, a hint of 80 puts the box at 85 with a width of 315.
        if (FrameIsShown(Child(CHILD_NAME))) {
            Vec2 hint = FrameGetPreferredSize(Child(CHILD_HINT));
            float height = std::max(hint.y, FrameGetPreferredSize(Child(CHILD_NAME)).y);
            FrameSetRect(Child(CHILD_HINT), {0, bottom}, {hint.x, height});
            float left = hint.x + HINT_GAP;
            FrameSetRect(Child(CHILD_NAME), {left, bottom}, {std::max(layout.width - left, 0.0f), height});
            bottom += height + GAP;
        }
        FrameSetRect(Child(CHILD_VIEW), {0, bottom}, {layout.width, std::max(layout.height - bottom, 0.0f)});
    }

    // Set once in OnFrameCreate. It indexes the title, hint and question texts and the context's
    // stored names, so it must stay 0 or 1.
    unsigned m_kind = 0;
};

CPtBattleGuide* GuideOf(const FrameMsgHdr& hdr) {
    return static_cast<CPtBattleGuide*>(UiCtlInstanceGet(hdr));
}

} // namespace

// The list items' child codes are battle indexes. The result is 1 when a's code is at least b's:
// type 0 (code 2) against type 6 (code 0) gives 1, the other way round 0. A battle that has gone
// counts as code 0.
int PtBattleGuideCompare(FrameId a, FrameId b) {
    const PartyCliBattle* battleA = BattleOf(FrameGetChildCode(a));
    const PartyCliBattle* battleB = BattleOf(FrameGetChildCode(b));
    uint32_t codeA = battleA ? SortCode(battleA->battleType) : 0, codeB = battleB ? SortCode(battleB->battleType) : 0;
    return codeA >= codeB;
}

// The list's select and deselect messages are answered here, outside the class; everything else
// goes to the instance.
unsigned PtBattleGuideEntryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case CTL_FRAME_LIST_ITEM_MSG_DESELECT: EntryOf(hdr)->Select(false); return 1;
    case CTL_FRAME_LIST_ITEM_MSG_SELECT: EntryOf(hdr)->Select(true); return 1;
    }
    return UiCtlInstanceProc<CPtBattleGuideEntry>(header, data, result);
}

// OnFrameCreate registers the window for the tournament list message, which is caught here before
// the instance sees it.
unsigned PartyBattleProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == UI_MSG_TOURNAMENT_LIST_UPDATE) {
        GuideOf(hdr)->ListUpdated();
        return 1;
    }
    return UiCtlInstanceProc<CPtBattleGuide>(header, data, result);
}
