// The party search window "PartySearch": the parties, heroes and henchmen pages, the action buttons that follow the
// selected entry, the title line and the advertising row with which the own party publishes itself.
#include <algorithm>
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/Party/PtLocal.h"

namespace {

constexpr uint32_t MISSION_TYPE_BATTLE = 4, MISSION_NO_HEROES = 0x4000000;
// The limit does not count the terminator: the edit box is capped at 32 characters, and Advertise
// reads the text into a buffer of 33.
constexpr unsigned DESCRIPTION_CHARS = 32;
constexpr unsigned BUTTON_STYLE = 0, CHECK_STYLE = CTL_BTN_STYLE_CHECKBOX, TITLE_STYLE = 0x80300;
constexpr unsigned DEFAULT_MODE = 1, TITLE_TEXT_STYLE = 0;
constexpr unsigned PARTY_ERROR_ADVERT = 63, PARTY_ERROR_ADVERT_2 = 73;
constexpr float GAP = 4, ROW = 24, ADVERT_MIN = 400;
constexpr TextStringId TEXT_TITLE_FORMED = 52135, TEXT_TITLE_HEROES = 57769, TEXT_TITLE_HENCHMEN = 57766,
                       TEXT_TITLE_HENCHMEN_LEADER = 57767, TEXT_TITLE_ADVERTISED = 57317,
                       TEXT_TITLE_ADVERTISED_EMPTY = 57764, TEXT_TITLE_LEADER = 57318, TEXT_ALL_REGIONS = 57829,
                       TEXT_ADVERTISE = 53637, TEXT_HINT = 57316;
// Indexed by the PT_SEARCH_LIST_ values, as are PAGE_PROCS, m_selection and the table in
// Activated. A reordered or added list has to change in all of them together.
constexpr TextStringId PAGE_TABS[PT_SEARCH_LISTS] = {52140, 52139, 52138};
constexpr FrameProc PAGE_PROCS[PT_SEARCH_LISTS] = {PtSearchPartyListProc, PtSearchHeroListProc,
                                                   PtSearchHenchmanListProc};
struct ButtonDef {
    unsigned code;
    TextStringId text;
};
// The code doubles as the child code of the button frame, so the codes 0 to 9 must stay apart from
// the PT_SEARCH_CHILD_ values. OnFrameChildNotify passes clicks from codes up to 9 to Click.
constexpr ButtonDef BUTTONS[] = {{0, 1219}, {1, 57768}, {2, 57765}, {3, 1220},  {4, 40},
                                 {5, 1210}, {6, 1209},  {7, 1211},  {8, 39926}, {9, 77606}};
// The mask bit of each button that has one: bit n names BUTTON_OF_BIT[n].
constexpr unsigned BUTTON_OF_BIT[] = {1, 2, 0, 3, 5, 6, 7, 8, 9};
// Left to right order on screen. Hidden buttons take no room, so several codes can stand here
// although few show at once.
constexpr unsigned BOTTOM_ROW[] = {4, 6, 2, 1, 5, 7, 3, 0};
constexpr unsigned NAME_ROW[] = {8, 9};

// Searches BUTTON_OF_BIT backwards: button 0 sits at index 2, so Bit(0) is 4, and Bit(8) is 1 << 7
// = 128. Button 4 has no entry and yields 0, which keeps it out of the masks, so UpdateButtons
// never hides or disables it.
uint32_t Bit(unsigned button) {
    for (unsigned bit = 0; bit < std::size(BUTTON_OF_BIT); ++bit)
        if (BUTTON_OF_BIT[bit] == button) return 1u << bit;
    return 0;
}

// Either maximum being 1 is enough to refuse. The answer decides the parties page, its frame
// procedure and the advertising row alike.
bool MissionAllowsParties() {
    const MissionClientData& mission = PtUtilMission();
    return mission.type != MISSION_TYPE_BATTLE && mission.partyMax != 1 && mission.partyMax2 != 1;
}

// A cursor of 0 starts the enumeration, and one call is enough to learn whether there is at least
// one hero or henchman to list.
bool PageAllowed(unsigned list) {
    unsigned cursor = 0;
    switch (list) {
    case PT_SEARCH_LIST_PARTIES: return MissionAllowsParties();
    case PT_SEARCH_LIST_HEROES:
        return !(MissionCliGetMissionFlags() & MISSION_NO_HEROES) && CharCliEnumHeroData(&cursor) != nullptr;
    default: return CharCliEnumHenchmen(&cursor) != 0;
    }
}

// Null both when there is no own search id and when the id has no entry. Callers take a non-null
// result to mean that the own party is advertised.
const PartyCliSearchEntry* OwnEntry() {
    uint32_t own = PartyCliGetOwnSearchId();
    return own ? PartyCliGetSearchParty(own) : nullptr;
}

// Falls back to an empty string when the player or the name is missing, so the result can go
// straight into TextEncode.
const char16_t* LeaderName() {
    const PartyCliPlayer* leader = PartyCliGetPlayer(0, 0);
    const char16_t* name = leader ? CharCliPlayerGetName(leader->playerId) : nullptr;
    return name ? name : u"";
}

// ---- Description row ----

class CPtSearchDescription : public CUiCtlFrame {
public:
    // The mode list must be filled before SelectMode runs, since that selects by index. Each item
    // carries its mode as item data, from which Mode reads it back.
    void OnFrameCreate(void*) override {
        FrameId edit = FrameCreate(m_frameId, 0, PT_SEARCH_DESCRIPTION_CHILD_EDIT, UiCtlEditProc, 0, nullptr);
        CtlEditSetMaxLength(edit, DESCRIPTION_CHARS);
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_HINT, (void*)TextEncodeId(TEXT_HINT), nullptr);
        FrameId modes = FrameCreate(m_frameId, 0, PT_SEARCH_DESCRIPTION_CHILD_MODES, UiCtlDropListProc, 0, nullptr);
        for (unsigned i = 0; i < PT_SEARCH_MODES; ++i) {
            uint32_t mode = PtUtilGetSearchModeByIndex(i);
            CtlDropListAddItem(modes, TextEncodeId(PtUtilGetSearchModeText(mode)), mode);
        }
        const PartyCliSearchEntry* own = OwnEntry();
        if (own) CtlEditSetText(edit, own->text);
        SelectMode(own ? own->category : DEFAULT_MODE);
    }
    FrameId Edit() const { return FrameGetChild(m_frameId, PT_SEARCH_DESCRIPTION_CHILD_EDIT); }
    FrameId Modes() const { return FrameGetChild(m_frameId, PT_SEARCH_DESCRIPTION_CHILD_MODES); }
    // A mode without an index leaves the current selection as it is.
    void SelectMode(uint32_t mode) {
        int index = PtUtilGetSearchModeIndex(mode);
        if (index >= 0) FrameSendMsg(Modes(), CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)index, nullptr);
    }
    // The bounds check covers a list with nothing selected: an index outside the modes gives
    // DEFAULT_MODE instead of a read of item data that does not exist.
    uint32_t Mode() const {
        unsigned index = CtlDropListGetSelection(Modes());
        return index < PT_SEARCH_MODES ? CtlDropListGetItemData(Modes(), index) : DEFAULT_MODE;
    }
    // With an own entry the mode follows that entry, and the text does too unless clear is set.
    // Without one, typed text survives unless clear is set, and a valid mode selection is kept, so
    // a draft is not lost when the window refreshes.
    void Reset(bool clear) {
        if (const PartyCliSearchEntry* own = OwnEntry()) {
            CtlEditSetText(Edit(), clear ? u"" : own->text);
            SelectMode(own->category);
            return;
        }
        if (clear) CtlEditSetText(Edit(), u"");
        if (CtlDropListGetSelection(Modes()) >= PT_SEARCH_MODES) SelectMode(DEFAULT_MODE);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == PT_SEARCH_DESCRIPTION_CHILD_EDIT) {
            // Enter is reported to the window first, which reads the text and publishes it. Only
            // then is the focus dropped, as it is for the other ids in the range up to
            // CTL_EDIT_NOTIFY_TAB.
            if (notify.notifyId == CTL_EDIT_NOTIFY_ENTER)
                FrameNotify(m_frameId, PT_SEARCH_DESCRIPTION_NOTIFY_ENTER, nullptr, nullptr);
            if (notify.notifyId >= CTL_EDIT_NOTIFY_ENTER && notify.notifyId <= CTL_EDIT_NOTIFY_TAB) FrameSetFocus(0);
        } else if (notify.childCode == PT_SEARCH_DESCRIPTION_CHILD_MODES &&
                   notify.notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            FrameNotify(m_frameId, PT_SEARCH_DESCRIPTION_NOTIFY_MODE, (void*)(uintptr_t)Mode(), nullptr);
        }
    }
    // The mode list at the right, the edit box the rest.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // With a width of 400 and a mode list of 120, the list starts at 280 and the edit box gets
        // 400 - 120 - 4 = 276. The edit width stops at 0 when the row is too narrow.
        float modes = FrameGetPreferredSize(Modes()).x;
        FrameSetRect(Modes(), {layout.width - modes, 0}, {modes, layout.height});
        FrameSetRect(Edit(), {0, 0}, {layout.width > modes + GAP ? layout.width - modes - GAP : 0, layout.height});
    }
};

// The cast holds only for headers of frames run by PtSearchDescriptionProc, whose instance is a
// CPtSearchDescription.
CPtSearchDescription* DescriptionOf(const FrameMsgHdr& hdr) {
    return static_cast<CPtSearchDescription*>(UiCtlInstanceGet(hdr));
}

// The flag travels as the data pointer itself: null means false, and the receiver only compares it
// with null.
void ResetDescription(FrameId row, bool clear) {
    FrameSendMsg(row, PT_SEARCH_DESCRIPTION_MSG_RESET, (void*)(uintptr_t)clear, nullptr);
}
// The preset value is what the caller gets if the row does not answer the message.
uint32_t DescriptionMode(FrameId row) {
    uint32_t mode = DEFAULT_MODE;
    FrameSendMsg(row, PT_SEARCH_DESCRIPTION_MSG_MODE, nullptr, &mode);
    return mode;
}
unsigned DescriptionLength(FrameId row) {
    unsigned length = 0;
    FrameSendMsg(row, PT_SEARCH_DESCRIPTION_MSG_LENGTH, nullptr, &length);
    return length;
}

// ---- Window ----

class CPtSearch : public CUiCtlFrame {
public:
    // Children come first, then the state derived from them, then the message registration,
    // because Activate and the update methods look the children up by code and OnUiMsg relies on
    // both.
    void OnFrameCreate(void*) override {
        FrameCreate(m_frameId, TITLE_STYLE, PT_SEARCH_CHILD_TITLE, CtlTextProc,
                    (uintptr_t)TextEncodeId(TEXT_TITLE_FORMED), nullptr);
        FrameCreate(m_frameId, CHECK_STYLE, PT_SEARCH_CHILD_ALL_REGIONS, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_ALL_REGIONS), nullptr);
        FrameCreate(m_frameId, CHECK_STYLE, PT_SEARCH_CHILD_ADVERTISE, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_ADVERTISE), nullptr);
        FrameCreate(m_frameId, 0, PT_SEARCH_CHILD_DESCRIPTION, PtSearchDescriptionProc, 0, nullptr);
        for (const ButtonDef& button : BUTTONS)
            FrameCreate(m_frameId, BUTTON_STYLE, button.code, UiCtlBtnProc, (uintptr_t)TextEncodeId(button.text),
                        nullptr);
        FrameId pages = FrameCreate(m_frameId, 0, PT_SEARCH_CHILD_PAGES, UiCtlPageProc, 0, nullptr);
        bool parties = MissionAllowsParties();
        for (unsigned list = 0; list < PT_SEARCH_LISTS; ++list) {
            // Where parties are not allowed, the page still exists so that page codes stay equal
            // to list indices, but it gets the default procedure. ListHasContent keeps list
            // messages away from it.
            FrameProc proc = list == PT_SEARCH_LIST_PARTIES && !parties ? FrameDefProc : PAGE_PROCS[list];
            CtlPageAddPage(pages, (uintptr_t)TextEncodeId(PAGE_TABS[list]), 0, (int)list, proc, 0);
            if (!PageAllowed(list)) CtlSendValue85(pages, list);
        }
        // The stored tab is clamped because it is used as an index into m_selection. If that page
        // is not enabled now, NextEnabled moves on to one that is.
        uint32_t stored = std::min<uint32_t>(GmContextGet()->partySearchTab, PT_SEARCH_LISTS - 1);
        unsigned active = NextEnabled(stored, true);
        CtlSendValue91(pages, active);
        // Called directly, so the selection, buttons and title are set up without depending on a
        // notification from the page control.
        Activate(active);
        UpdateOwnSize();
        UpdateRegionBox();
        // Registers the group of messages that PtUtilIsPartyMsg recognises at the end of OnUiMsg.
        // The list below adds those handled one by one.
        PtUtilRegisterPartyMsgs(m_frameId);
        for (unsigned msg : {UI_MSG_PARTY_SEARCH_QUERY, UI_MSG_HENCHMAN_ADDED, UI_MSG_HENCHMAN_REMOVED,
                             UI_MSG_HERO_DATA_ADDED, UI_MSG_PARTY_FORMED, UI_MSG_PARTY_ERROR, UI_MSG_PARTY_CHANGED,
                             UI_MSG_PARTY_SEARCH_RESET, UI_MSG_PARTY_SEARCH_MARK_SET, UI_MSG_PARTY_SEARCH_MARK_CLEARED,
                             UI_MSG_PARTY_SEARCH_OWN_MARK_SET, UI_MSG_PARTY_SEARCH_CHANGED, UI_MSG_PREF_FLAG_CHANGED})
            FrameRegisterMsg(m_frameId, msg);
        FrameBroadcastMsg(UI_MSG_PARTY_SEARCH_OPENED, nullptr, nullptr);
    }
    void OnFrameDestroy() override { FrameBroadcastMsg(UI_MSG_PARTY_SEARCH_CLOSED, nullptr, nullptr); }

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    FrameId Pages() const { return Child(PT_SEARCH_CHILD_PAGES); }
    FrameId List(unsigned list) const { return CtlPageGetPageFrame(Pages(), (int)list); }
    // The page itself, or the next enabled one in the cycle; the page itself when none is.
    unsigned NextEnabled(unsigned list, bool includeSelf) const {
        // The last step wraps round to the starting page. With three lists, list 2 and includeSelf
        // false, the pages tried are 0, 1 and 2.
        for (unsigned step = includeSelf ? 0 : 1; step <= PT_SEARCH_LISTS; ++step) {
            unsigned next = (list + step) % PT_SEARCH_LISTS;
            if (CtlPageIsPageEnabled(Pages(), (int)next)) return next;
        }
        return list;
    }
    bool ListHasContent(unsigned list) const { return list != PT_SEARCH_LIST_PARTIES || MissionAllowsParties(); }
    // The selection is cleared before the page is asked, so a page without content or without an
    // answer counts as having none. m_activeList must be set before the two updates, which both
    // branch on it. The tab is also kept in the game context, where the next opening of the window
    // reads it.
    void Activate(unsigned list) {
        m_selection[list] = 0;
        if (ListHasContent(list))
            FrameSendMsg(List(list), PT_SEARCH_LIST_MSG_GET_SELECTION, nullptr, &m_selection[list]);
        m_activeList = list;
        GmContextGet()->partySearchTab = list;
        UpdateButtons();
        UpdateTitle();
    }
    // The count is kept for the size check in PartyButtons and also sent to the pages that have
    // content.
    void UpdateOwnSize() {
        m_ownSize = PtUtilGetMemberCountNoHeroes(0);
        for (unsigned list = 0; list < PT_SEARCH_LISTS; ++list)
            if (ListHasContent(list))
                FrameSendMsg(List(list), PT_SEARCH_LIST_MSG_OWN_SIZE, (void*)(uintptr_t)m_ownSize, nullptr);
    }
    // The preference is the source of truth. A click on the box only writes the flag; the
    // resulting UI_MSG_PREF_FLAG_CHANGED leads back here and refilters the parties page.
    void UpdateRegionBox() {
        FrameId box = Child(PT_SEARCH_CHILD_ALL_REGIONS);
        FrameShow(box, PtUtilIsLanguageTerritory());
        CtlSendValue85(box, PrefGetFlag(PREF_FLAG_PARTY_SEARCH_ALL_REGIONS) ? 1 : 0);
    }

    // Returns the mask of buttons to show and writes the enabled ones to the argument. The early
    // return leaves that argument untouched, so the caller has to set it to 0 first.
    uint32_t PartyButtons(uint32_t* enabled) const {
        uint32_t searchId = m_selection[PT_SEARCH_LIST_PARTIES];
        const PartyCliSearchEntry* entry = searchId ? PartyCliGetSearchParty(searchId) : nullptr;
        if (!entry) return 0;
        bool formed = PartyCliIsPartyFormed();
        // The own entry offers button 8 alone, and that is enabled only while no party is formed.
        if (searchId == PartyCliGetOwnSearchId()) {
            *enabled = formed ? 0 : Bit(8);
            return Bit(8);
        }
        // Button 9 is shown for every foreign entry but enabled only when the entry's value2
        // equals the current district.
        uint32_t shown = Bit(8) | Bit(9);
        *enabled = Bit(8) | ((int32_t)entry->value2 == MissionCliGetDistrict() ? Bit(9) : 0);
        if (!formed) return shown;
        // in means the other party has marked the own one, out the reverse. Only out gives button
        // 7, only in gives 0 and 3, neither gives 5, and when both are set none of these is shown.
        bool in = PartyCliSearchHasMarkedOwn(searchId), out = PartyCliSearchIsMarkedByOwn(searchId);
        // With a maximum of 8, an own size of 3 and an entry value4 of 4 fit, as 7 <= 8; 5 and 4
        // do not. In that second case buttons 0 and 5 stay visible but disabled, while 3 and 7
        // remain enabled so that a mark can still be taken back.
        bool fits = m_ownSize + entry->value4 <= PtUtilGetMaxPartySize();
        uint32_t marks = 0;
        if (out && !in)
            marks = Bit(7);
        else if (in && !out)
            marks = Bit(0) | Bit(3);
        else if (!in && !out)
            marks = Bit(5);
        shown |= marks;
        *enabled |= marks & ~(fits ? 0 : Bit(0) | Bit(5));
        return shown;
    }
    // Both buttons are shown for a known hero, but one at a time is enabled: removal (6) when the
    // hero data has an agent, adding (1) when it has none.
    uint32_t HeroButtons(uint32_t* enabled) const {
        uint32_t hero = m_selection[PT_SEARCH_LIST_HEROES];
        if (!hero) return 0;
        const HeroData* data = CharCliHeroGetData(hero);
        if (!data) return 0;
        *enabled = data->agent ? Bit(6) : Bit(1);
        return Bit(1) | Bit(6);
    }
    // Needs a formed party. A henchman already found in it can only be removed (6), another one
    // only invited (2).
    uint32_t HenchmanButtons(uint32_t* enabled) const {
        uint32_t agent = m_selection[PT_SEARCH_LIST_HENCHMEN];
        if (!PartyCliIsPartyFormed() || !agent) return 0;
        *enabled = PartyCliFindHenchman(0, agent, nullptr) ? Bit(6) : Bit(2);
        return Bit(2) | Bit(6);
    }
    void UpdateButtons() {
        uint32_t enabled = 0;
        uint32_t shown = m_activeList == PT_SEARCH_LIST_PARTIES  ? PartyButtons(&enabled)
                         : m_activeList == PT_SEARCH_LIST_HEROES ? HeroButtons(&enabled)
                                                                 : HenchmanButtons(&enabled);
        // Walks mask bits, not button codes: bit 2 addresses button 0, for instance. Bits left at
        // 0 hide and disable their button, which also clears what the previous page showed.
        for (unsigned bit = 0; bit < std::size(BUTTON_OF_BIT); ++bit) {
            FrameId button = Child(BUTTON_OF_BIT[bit]);
            FrameShow(button, shown >> bit & 1);
            FrameEnable(button, enabled >> bit & 1);
        }
        // The number of shown buttons changes the height of the rows, and with it the room for the
        // pages.
        FrameUpdateRect(m_frameId);
    }
    void UpdateTitle() {
        bool formed = PartyCliIsPartyFormed();
        bool advertRow = MissionAllowsParties() && formed;
        FrameId description = Child(PT_SEARCH_CHILD_DESCRIPTION);
        // Must be read before FrameShow below, after which the row would already count as shown.
        // When the row appears, its old text is cleared; when it was already visible, a draft is
        // kept.
        bool becoming = advertRow && !FrameIsShown(description);
        FrameShow(Child(PT_SEARCH_CHILD_ADVERTISE), advertRow);
        FrameShow(description, advertRow);
        ResetDescription(description, becoming);
        // Ties the check mark to the entry that really exists, whatever the last click left in the
        // box.
        CtlSendValue85(Child(PT_SEARCH_CHILD_ADVERTISE), OwnEntry() ? 1 : 0);
        const CodedString* title;
        const PartyCliSearchEntry* own = OwnEntry();
        // The first match wins. On the parties page a formed party comes before the own entry, and
        // the entry's text is quoted only when it is non-empty and TextIsLiteral accepts it;
        // otherwise the title falls back to the name alone.
        if (m_activeList == PT_SEARCH_LIST_HEROES)
            title = TextEncodeId(TEXT_TITLE_HEROES);
        else if (m_activeList == PT_SEARCH_LIST_HENCHMEN)
            title = formed ? TextEncodeId(TEXT_TITLE_HENCHMEN)
                           : TextEncode(TEXT_TITLE_HENCHMEN_LEADER, 7u, LeaderName(), 0u);
        else if (formed)
            title = TextEncodeId(TEXT_TITLE_FORMED);
        else if (own && *own->text && TextIsLiteral(own->text))
            title = TextEncode(TEXT_TITLE_ADVERTISED, 7u, own->name, 8u, own->text, 0u);
        else if (own)
            title = TextEncode(TEXT_TITLE_ADVERTISED_EMPTY, 7u, own->name, 0u);
        else
            title = TextEncode(TEXT_TITLE_LEADER, 7u, LeaderName(), 0u);
        CtlTextSetCodedText(Child(PT_SEARCH_CHILD_TITLE), title);
    }

    // Publishes the own party, or only its new mode when the description stands.
    void Advertise(uint32_t target) {
        // The zeroed buffer reads as an empty string if the row leaves it alone. The size passed
        // along is 33 and includes the terminator.
        char16_t text[DESCRIPTION_CHARS + 1] = {};
        FrameId row = Child(PT_SEARCH_CHILD_DESCRIPTION);
        FrameSendMsg(row, PT_SEARCH_DESCRIPTION_MSG_TEXT, (void*)(uintptr_t)std::size(text), text);
        uint32_t mode = DescriptionMode(row);
        const PartyCliSearchEntry* own = OwnEntry();
        // Unchanged text sends at most a mode change, and nothing when the mode is the same too.
        // The target is dropped on this path, which loses nothing: Click passes one only when
        // there is no own entry.
        if (own && StrCmp(own->text, text) == 0) {
            if (own->category != mode) PartyCliSetSearchCategory(mode);
            return;
        }
        PartyCliPublishSearch(mode, text, target);
    }
    // Each case checks the page or the entry again, so a click without a matching selection does
    // nothing. The entry is looked up on the parties page only, which makes it null for heroes and
    // henchmen.
    void Click(unsigned code) {
        uint32_t selected = m_selection[m_activeList];
        const PartyCliSearchEntry* entry =
            m_activeList == PT_SEARCH_LIST_PARTIES && selected ? PartyCliGetSearchParty(selected) : nullptr;
        switch (code) {
        case 0:
            if (entry) PartyCliSearchMark(selected);
            break;
        case 1:
            if (m_activeList == PT_SEARCH_LIST_HEROES && selected) CharCliHeroAdd(selected);
            break;
        case 2:
            if (m_activeList == PT_SEARCH_LIST_HENCHMEN && selected) PartyCliInviteAgent(selected);
            break;
        // Button 3 shows when the other party has marked the own one, button 7 when the own one
        // has marked the other. Both are undone by the same call.
        case 3:
        case 7:
            if (entry) PartyCliSearchUnmark(selected);
            break;
        case 4: FrameClose(m_frameId); break;
        case 5:
            if (!entry) break;
            // A mark needs an own entry. Without one the party is published first, with the
            // selected entry handed over as the target.
            if (OwnEntry())
                PartyCliSearchMark(selected);
            else
                Advertise(selected);
            break;
        // Shared by two pages, so the active list decides whether the selected id is taken as a
        // hero or a henchman.
        case 6:
            if (m_activeList == PT_SEARCH_LIST_HEROES && selected) CharCliHeroRemove(selected);
            if (m_activeList == PT_SEARCH_LIST_HENCHMEN && selected) PartyCliKickHenchman(selected);
            break;
        case 8:
            if (entry) FrameBroadcastMsg(UI_MSG_CHAT_WHISPER_TO, entry->name, nullptr);
            break;
        case 9:
            if (entry) {
                // The array lives on the stack, so the pointer is valid only while the broadcast
                // runs.
                const uintptr_t vote[2] = {0, (uintptr_t)entry->name};
                FrameBroadcastMsg(UI_MSG_VOTE_OPEN, vote, nullptr);
            }
            break;
        }
    }
    // A list's double click: its default button when enabled, else the other.
    void Activated(unsigned list) {
        // On the parties page a double click uses 5 when neither side has marked the other and 0
        // when the other side has. On the hero and henchman pages it adds, or removes what is
        // already in the party.
        static const unsigned preferred[PT_SEARCH_LISTS][2] = {{5, 0}, {1, 6}, {2, 6}};
        unsigned code = FrameIsEnabled(Child(preferred[list][0])) ? preferred[list][0] : preferred[list][1];
        // Tested again because the fallback code has not been checked yet. If only button 7 is
        // offered, button 0 is hidden and the double click does nothing.
        if (FrameIsShown(Child(code)) && FrameIsEnabled(Child(code))) CtlBtnClick(Child(code));
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case PT_SEARCH_CHILD_PAGES:
            if (notify.notifyId == CTL_PAGE_NOTIFY_SELECTED) return Activate((unsigned)(uintptr_t)notify.data);
            if (notify.notifyId == CTL_PAGE_NOTIFY_PAGE) {
                const CtlPageNotify& page = *(const CtlPageNotify*)notify.data;
                // The cast turns a negative page code into a large number, so one comparison
                // guards the index into m_selection.
                if ((unsigned)page.pageCode >= PT_SEARCH_LISTS) return;
                if (page.notifyId == PT_SEARCH_LIST_NOTIFY_ACTIVATED) return Activated((unsigned)page.pageCode);
                if (page.notifyId != PT_SEARCH_LIST_NOTIFY_SELECTION) return;
                // Stored for a page in the background too, but the buttons follow only the active
                // one.
                m_selection[page.pageCode] = (uint32_t)(uintptr_t)page.data;
                if ((unsigned)page.pageCode == m_activeList) UpdateButtons();
            }
            return;
        case PT_SEARCH_CHILD_ALL_REGIONS:
            if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                PrefSetFlag(PREF_FLAG_PARTY_SEARCH_ALL_REGIONS, notify.notifyId == CTL_BTN_NOTIFY_CHECKED);
            return;
        case PT_SEARCH_CHILD_ADVERTISE:
            if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED) Advertise(0);
            if (notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED) PartyCliCancelSearch();
            return;
        case PT_SEARCH_CHILD_DESCRIPTION:
            if (notify.notifyId == PT_SEARCH_DESCRIPTION_NOTIFY_ENTER) {
                // Enter publishes just as ticking the box does, so the box is set to match. If an
                // advertising error follows, OnUiMsg sets it back from the own entry.
                CtlSendValue85(Child(PT_SEARCH_CHILD_ADVERTISE), 1);
                Advertise(0);
            } else if (notify.notifyId == PT_SEARCH_DESCRIPTION_NOTIFY_MODE &&
                       (OwnEntry() || DescriptionLength(notify.childId))) {
                Advertise(0);
            }
            return;
        }
        // The window's other children returned above, so a code up to 9 here is one of BUTTONS.
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK && notify.childCode <= 9) Click(notify.childCode);
    }
    void OnPageAvailability(unsigned list) {
        bool allowed = PageAllowed(list);
        if (allowed)
            CtlSendValue86(Pages(), list);
        else
            CtlSendValue85(Pages(), list);
        // Only losing the active page forces a move. The search then starts at the page after it
        // and returns the same page if no other is enabled.
        if (allowed || m_activeList != list) return;
        unsigned next = NextEnabled(list, false);
        CtlSendValue91(Pages(), next);
        Activate(next);
    }
    // The meaning of words depends on the message: an error code, a search id, a preference flag,
    // a party index or, for UI_MSG_PARTY_SEARCH_CHANGED, a pointer to an entry.
    void OnUiMsg(unsigned msgId, const uint32_t* words) {
        switch (msgId) {
        case UI_MSG_HENCHMAN_ADDED:
        case UI_MSG_HENCHMAN_REMOVED: return OnPageAvailability(PT_SEARCH_LIST_HENCHMEN);
        case UI_MSG_HERO_DATA_ADDED: return OnPageAvailability(PT_SEARCH_LIST_HEROES);
        case UI_MSG_PARTY_ERROR:
            // Other party errors do not concern the advert. For these two, the check mark and the
            // row return to what the own entry says, and without an entry the typed text is kept
            // for another try.
            if (words[0] != PARTY_ERROR_ADVERT && words[0] != PARTY_ERROR_ADVERT_2) return;
            CtlSendValue85(Child(PT_SEARCH_CHILD_ADVERTISE), OwnEntry() ? 1 : 0);
            ResetDescription(Child(PT_SEARCH_CHILD_DESCRIPTION), false);
            return;
        case UI_MSG_PARTY_FORMED: return UpdateButtons();
        case UI_MSG_PARTY_CHANGED:
        case UI_MSG_PARTY_SEARCH_RESET: return UpdateTitle();
        case UI_MSG_PARTY_SEARCH_CHANGED: {
            const PartyCliSearchEntry* entry = *(const PartyCliSearchEntry* const*)words;
            if (!entry) return;
            // One entry can be the selected one, the own one or both, so the two checks are
            // independent.
            if (m_activeList == PT_SEARCH_LIST_PARTIES && entry->searchId == m_selection[m_activeList]) UpdateButtons();
            if (entry->searchId == PartyCliGetOwnSearchId()) UpdateTitle();
            return;
        }
        case UI_MSG_PARTY_SEARCH_MARK_SET:
        case UI_MSG_PARTY_SEARCH_MARK_CLEARED:
        case UI_MSG_PARTY_SEARCH_OWN_MARK_SET:
            if (m_activeList == PT_SEARCH_LIST_PARTIES && words[0] == m_selection[m_activeList]) UpdateButtons();
            return;
        case UI_MSG_PREF_FLAG_CHANGED:
            if (words[0] != PREF_FLAG_PARTY_SEARCH_ALL_REGIONS) return;
            UpdateRegionBox();
            if (ListHasContent(PT_SEARCH_LIST_PARTIES))
                FrameSendMsg(List(PT_SEARCH_LIST_PARTIES), PT_SEARCH_LIST_MSG_FILTER, nullptr, nullptr);
            return;
        }
        // The message test comes first so that words is read as a party index only where it is
        // one. Index 0 is the party that UpdateOwnSize counts, and the count must be renewed
        // before UpdateButtons uses it.
        if (PtUtilIsPartyMsg(msgId) && words[0] == 0) {
            UpdateOwnSize();
            UpdateButtons();
        }
    }

    // Title, advertising row and region box from the top; the bottom row of buttons and the two name buttons above
    // it; the pages between.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Rectangles rise from the bottom edge: top counts down from the height.
        float top = layout.height;
        // Puts a child below top at its preferred height and returns that height. It does not move
        // top itself; the caller does.
        auto place = [&](FrameId child, float x, float width) {
            float height = FrameGetPreferredSize(child).y;
            FrameSetRect(child, {x, top - height}, {width, height});
            return height;
        };
        FrameId title = Child(PT_SEARCH_CHILD_TITLE);
        float titleHeight = std::max(FrameGetPreferredSize(title).y, FrameTextStyleGetHeight(TITLE_TEXT_STYLE));
        FrameSetRect(title, {0, top - titleHeight}, {layout.width, titleHeight});
        top -= titleHeight + GAP;
        // One visibility test serves both children, since UpdateTitle shows and hides the box and
        // the description together.
        if (FrameIsShown(Child(PT_SEARCH_CHILD_ADVERTISE))) {
            FrameId box = Child(PT_SEARCH_CHILD_ADVERTISE);
            // With a window width of 600 and a box of 120, rest is 600 - 120 - 4 = 476. The
            // description never gets less than ADVERT_MIN, even when less is left.
            float boxWidth = FrameGetPreferredSize(box).x, rest = layout.width - boxWidth - GAP;
            place(box, 0, boxWidth);
            FrameSetRect(Child(PT_SEARCH_CHILD_DESCRIPTION), {boxWidth + GAP, top - ROW},
                         {rest > ADVERT_MIN ? rest : ADVERT_MIN, ROW});
            top -= ROW + GAP;
        }
        if (FrameIsShown(Child(PT_SEARCH_CHILD_ALL_REGIONS)))
            top -= place(Child(PT_SEARCH_CHILD_ALL_REGIONS), 0, layout.width) + GAP;
        // Row returns the height it used with its gap, so the name row sits on top of the bottom
        // row. With no name button shown it adds 0, and the pages reach down to the bottom row.
        float bottom = Row(BOTTOM_ROW, std::size(BOTTOM_ROW), 0);
        bottom += Row(NAME_ROW, std::size(NAME_ROW), bottom);
        FrameSetRect(Pages(), {0, bottom}, {layout.width, top > bottom ? top - bottom : 0});
    }
    // The shown buttons side by side from the bottom edge given; the height taken with its gap.
    float Row(const unsigned* codes, unsigned count, float bottom) {
        float x = 0, height = 0;
        // The first pass finds the tallest shown button, so that the second can give all of them
        // the same height. Widths of 80 and 60 put the buttons at x = 0 and x = 84.
        for (unsigned i = 0; i < count; ++i)
            if (FrameIsShown(Child(codes[i]))) height = std::max(height, FrameGetPreferredSize(Child(codes[i])).y);
        for (unsigned i = 0; i < count; ++i) {
            FrameId button = Child(codes[i]);
            if (!FrameIsShown(button)) continue;
            Vec2 size = FrameGetPreferredSize(button);
            FrameSetRect(button, {x, bottom}, {size.x, height});
            x += size.x + GAP;
        }
        return height ? height + GAP : 0;
    }

    // One selection for each page, with 0 for none: a search id for parties, a hero id for heroes,
    // an agent for henchmen.
    uint32_t m_selection[PT_SEARCH_LISTS] = {};
    unsigned m_activeList = 0;
    unsigned m_ownSize = 0;
};

CPtSearch* SearchOf(const FrameMsgHdr& hdr) {
    return static_cast<CPtSearch*>(UiCtlInstanceGet(hdr));
}

} // namespace

// Answers the row's own messages here and leaves the rest to the instance procedure. This is how
// the window reaches the edit box and mode list without knowing their frames.
unsigned PtSearchDescriptionProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case PT_SEARCH_DESCRIPTION_MSG_TEXT:
        ASSERT_TEXT(result, "description");
        // data is the capacity of the result buffer in characters, not a pointer.
        CtlEditGetText(DescriptionOf(hdr)->Edit(), (unsigned)(uintptr_t)data, (char16_t*)result);
        return 1;
    case PT_SEARCH_DESCRIPTION_MSG_LENGTH:
        ASSERT_TEXT(result, "length");
        *(unsigned*)result = CtlEditGetTextLength(DescriptionOf(hdr)->Edit());
        return 1;
    case PT_SEARCH_DESCRIPTION_MSG_RESET: DescriptionOf(hdr)->Reset(data != nullptr); return 1;
    case PT_SEARCH_DESCRIPTION_MSG_MODE:
        ASSERT_TEXT(result, "mode");
        *(uint32_t*)result = DescriptionOf(hdr)->Mode();
        return 1;
    }
    return UiCtlInstanceProc<CPtSearchDescription>(header, data, result);
}

unsigned PartySearchProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // Tells the sender that the window is open. It returns before OnUiMsg, and the result pointer
    // may be null.
    if (hdr.msgId == UI_MSG_PARTY_SEARCH_QUERY) {
        if (result) *(uint32_t*)result = 1;
        return 1;
    }
    // Ids from PT_UI_MSG_FIRST up are game messages for OnUiMsg. They go on to the instance
    // procedure afterwards, as the lower ids do directly.
    if (hdr.msgId >= PT_UI_MSG_FIRST) SearchOf(hdr)->OnUiMsg(hdr.msgId, (const uint32_t*)data);
    return UiCtlInstanceProc<CPtSearch>(header, data, result);
}
