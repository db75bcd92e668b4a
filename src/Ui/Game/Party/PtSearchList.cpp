// The party search window's parties page: one collapsible category per search mode, each a sorted, filtered list
// of the party client's search entries. The entries read their record and its marks from the party client whenever
// they refresh, so a category never holds a copy that a server message could leave stale.
#include <algorithm>
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Agents/GmPosseRoster.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/Party/PtLocal.h"

namespace {

// One past the last mode, so it can stand for "nothing selected": a test against PT_SEARCH_MODES
// fails for it before it could be used to index m_categories.
constexpr uint32_t NO_CATEGORY = PT_SEARCH_MODES;
// Sized by their content.
constexpr unsigned HEADER_STYLE = 0x300;
constexpr unsigned HEADER_TEXT_STYLE = 3, VIEW_STYLE = 0x20000, CATEGORY_LIST_STYLE = 0x4200, TEXT_STYLE = 0x80000;
constexpr float HEADER_INDENT = 38, HEADER_GAP = 2, HEADER_PAD = 6;
// Widths of the first three captions; the fourth takes what is left. With the indent and the gap
// they put the captions at x = 38, 240, 292 and 354 (38 + 200 + 2 = 240, and so on), the same
// positions kEntryForm gives the texts of a row. Change both together or the captions drift off
// their columns.
constexpr float HEADER_COLUMNS[] = {200, 50, 60};
constexpr TextStringId HEADER_CAPTIONS[] = {47766, 47767, 47768, 47769};
constexpr uint32_t COLOR_TEXT = 0xFFF0F0F0, COLOR_TEXT_SELECTED = 0xFFFFEAB8, COLOR_OWN = 0xFFA0A0A0,
                   COLOR_OWN_SELECTED = 0xFFB4B4B4;
constexpr TextStringId TEXT_NAME_LINE = 1222, TEXT_HEADER_ALL = 57884, TEXT_HEADER_SOME = 57885,
                       TEXT_LOCATION_LANGUAGE_NEAR = 57762, TEXT_LOCATION_LANGUAGE = 57761, TEXT_LOCATION_NEAR = 52270,
                       TEXT_LOCATION = 52269, TEXT_DESCRIPTION = 57736, TEXT_OWN_MODE_FLAG = 64898,
                       TEXT_MODE_FLAG = 64056, TEXT_MODE_FLAG_HARD = 64057, TEXT_PLAIN = 8;
// Size texts by the fit of the own party with the entry's members (below, equal, above): without additional
// members, with them in the tooltip, with them in the list.
constexpr TextStringId TEXT_SIZE[3][3] = {{52271, 57787, 57788}, {52272, 57789, 57790}, {52273, 57791, 57792}};
// The tooltip form of an entry: its wrappers, and its mark text by the mark bits (received, sent, both).
constexpr unsigned ENTRY_STYLE_TIP = 0x1000, TIP_NAME_TEXT_STYLE = 8;
constexpr TextStringId TEXT_TIP_SIZE = 57778, TEXT_TIP_LOCATION = 57776, TEXT_TIP_DESCRIPTION = 57775;
// Indexed by the bits from MarksOf. Slot 0 is a filler, since Mark() encodes a text only when at
// least one bit is set.
constexpr TextStringId TEXT_MARK[] = {0, 57770, 57771, 57772};
constexpr float TIP_WIDTH = 400;
constexpr unsigned TIP_LEFT_FLAGS = 5, TIP_LEFT_ALIGN = 10, TIP_RIGHT_FLAGS = 3, TIP_RIGHT_ALIGN = 12;
constexpr uint32_t ENTRY_FLAG_MODE = 1;
constexpr unsigned ROW_HEIGHT = 24;
constexpr unsigned NO_MOUSE = 0xFFFFFFFF;
constexpr uint32_t MARK_IN = 1, MARK_OUT = 2;
// Bits of a change message's mask. A mask of 0 does not mean "nothing changed":
// CPtSearchParty::Changed answers it with a full refresh.
constexpr unsigned CHANGE_SIZE = 1, CHANGE_DESCRIPTION = 2, CHANGE_MODE = 4;

// Indexed by the mode value itself, not by the display position that PtUtilGetSearchModeByIndex
// takes. A new mode needs its own flag here, as the array is sized by PT_SEARCH_MODES and a
// missing initializer would silently become 0.
const unsigned COLLAPSED_FLAGS[PT_SEARCH_MODES] = {
    PREF_FLAG_PARTY_SEARCH_COLLAPSED_MODE0, PREF_FLAG_PARTY_SEARCH_COLLAPSED_MODE1,
    PREF_FLAG_PARTY_SEARCH_COLLAPSED_MODE2, PREF_FLAG_PARTY_SEARCH_COLLAPSED_MODE3,
    PREF_FLAG_PARTY_SEARCH_COLLAPSED_MODE4};

// Messages of a category and of an entry.
enum : unsigned {
    CATEGORY_MSG_ADD = FRAME_MSG_EX,
    // Adds without touching the header text and without looking for a duplicate. CATEGORY_MSG_SORT
    // has to follow once the fill is done, to bring the header up to date.
    CATEGORY_MSG_ADD_QUIET = FRAME_MSG_EX + 1,
    CATEGORY_MSG_RESET_MARKS = FRAME_MSG_EX + 2,
    CATEGORY_MSG_OWN_SIZE = FRAME_MSG_EX + 3,
    CATEGORY_MSG_SORT = FRAME_MSG_EX + 4,
    CATEGORY_MSG_COUNT_SHOWN = FRAME_MSG_EX + 5,
    CATEGORY_MSG_REMOVE = FRAME_MSG_EX + 6,
    CATEGORY_MSG_SELECT_FIRST = FRAME_MSG_EX + 7,
    CATEGORY_MSG_MARKS = FRAME_MSG_EX + 8,
    CATEGORY_MSG_SELECT = FRAME_MSG_EX + 9,
    CATEGORY_MSG_REFRESH_ALL = FRAME_MSG_EX + 10,
    CATEGORY_MSG_FILTER = FRAME_MSG_EX + 11,
    CATEGORY_MSG_CHANGE_ENTRY = FRAME_MSG_EX + 12,
};
// These ids overlap the category's (FRAME_MSG_EX + 2 is CATEGORY_MSG_RESET_MARKS there), which
// works because each is sent straight to a frame of the matching class. An entry message sent to a
// category frame would be taken for something else.
enum : unsigned {
    ENTRY_MSG_SIZE = FRAME_MSG_EX + 2,
    ENTRY_MSG_REFRESH = FRAME_MSG_EX + 4,
    ENTRY_MSG_CHANGED = FRAME_MSG_EX + 6,
};
// An entry's notification reaches its category wrapped by the list in CTL_FRAME_LIST_NOTIFY_ITEM.
// The category does not pass it on as it is but raises its own, which the outer list wraps again
// for the page.
enum : unsigned {
    CATEGORY_NOTIFY_ACTIVATED = FRAME_NOTIFY_EX,
    CATEGORY_NOTIFY_SELECTION = FRAME_NOTIFY_EX + 1,
    ENTRY_NOTIFY_ACTIVATED = FRAME_NOTIFY_EX + 2,
};

uint32_t MarksOf(uint32_t searchId) {
    // Asked afresh on each call, so sorting, filtering and the tooltip follow the party client's
    // present state. The flip side is that a change of marks moves or hides nothing until someone
    // re-sorts and refilters.
    return (PartyCliSearchHasMarkedOwn(searchId) ? MARK_IN : 0) |
           (PartyCliSearchIsMarkedByOwn(searchId) ? MARK_OUT : 0);
}

// Requests both ways first, then requests sent, then received, then the rest.
unsigned MarkClass(uint32_t marks) {
    // The bit values already rank as wanted: 3 for both ways, 2 for sent, 1 for received, 0 for
    // none.
    return marks == (MARK_IN | MARK_OUT) ? 3 : marks;
}

// The order of a category's adverts: the higher mark class first, then the lower sort key.
bool AdvertBefore(unsigned classA, uint32_t keyA, unsigned classB, uint32_t keyB) {
    // A party with class 3 and key 900 comes before one with class 1 and key 5, because keys count
    // only within a class. Equal class and key give false both ways round, which keeps this a
    // strict ordering as std::stable_sort requires.
    return classA != classB ? classA > classB : keyA < keyB;
}

bool IsOwn(const PartyCliSearchEntry& entry) {
    return entry.searchId == PartyCliGetOwnSearchId();
}

// Other regions' parties are hidden in the language territory unless the player asked for all regions or a request
// links them with the own party.
bool Filtered(const PartyCliSearchEntry& entry) {
    // Outside the language territory nothing is filtered. The result depends on marks, the
    // preference and the current district region as well as on the record, so a change in one of
    // these calls for Refilter() on the categories.
    return PtUtilIsLanguageTerritory() && !MarksOf(entry.searchId) &&
           !PrefGetFlag(PREF_FLAG_PARTY_SEARCH_ALL_REGIONS) && entry.value3 != MissionCliGetDistrictRegion();
}

const char16_t* ServerText(const char16_t* text) {
    // Text that TextIsLiteral turns down becomes an empty string, so the name line or description
    // is still built, just without that part.
    return TextIsLiteral(text) ? text : u"";
}

// Carries a plain number in the pointer argument; the receiving proc casts it back. The return
// value is the answer the receiver wrote to its result, which Remove() on the page relies on.
unsigned Send(FrameId frame, unsigned msg, uintptr_t data) {
    return PtSend(frame, msg, (const void*)data);
}

// ---- Entry ----

constexpr unsigned ENTRY_CHILDREN[] = {PT_SEARCH_ENTRY_CHILD_NAME, PT_SEARCH_ENTRY_CHILD_SIZE,
                                       PT_SEARCH_ENTRY_CHILD_LOCATION, PT_SEARCH_ENTRY_CHILD_DESCRIPTION};
constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
// Laid out for a row of 560 by 24, the size handed to FrameRegisterForm: the description ends at
// 354 + 206 = 560 and the selection frame covers the whole row.
constexpr FrameFormControl kEntryForm[] = {
    {PT_SEARCH_ENTRY_CHILD_NAME, 38, 2, 200, 20, PLACED, 0, 0},
    {PT_SEARCH_ENTRY_CHILD_SIZE, 240, 2, 50, 20, PLACED, 0, 0},
    {PT_SEARCH_ENTRY_CHILD_LOCATION, 292, 2, 60, 20, PLACED, 0, 0},
    {PT_SEARCH_ENTRY_CHILD_DESCRIPTION, 354, 2, 206, 20, PLACED | FORM_CTL_RIGHT, 0, 0},
    {PT_SEARCH_ENTRY_CHILD_SELECTION, 0, 0, 560, 24, PLACED | FORM_CTL_RIGHT | FORM_CTL_BOTTOM, 0, 0},
};

// An entry in the list, or (style ENTRY_STYLE_TIP) the tooltip the list form installs, of the same class. A list
// entry makes its texts only once it is first placed where it can be seen: a page of thousands of adverts shows a
// screenful of them.
class CPtSearchParty : public CUiCtlFrame {
public:
    // Takes just the search id. The children wait for Build(), which PtSearchPartyProc calls after
    // this because the frame style decides which form the entry has.
    void OnFrameCreate(void* data) override {
        m_searchId = (uint32_t) * (const uintptr_t*)data;
        ASSERT_TEXT(m_searchId, "msg.createParam");
    }
    // A tooltip needs its texts at once, since its size is measured from them. A list entry has a
    // fixed row height and can be measured while it is still empty.
    void Build(bool tip) {
        m_tip = tip;
        if (tip) Make();
    }
    // Does not check m_made itself, so callers must: a second run would create the children again
    // under the same codes. The flag is set first because Refresh() and its helpers return early
    // while it is false.
    void Make() {
        m_made = true;
        bool tip = m_tip;
        if (!tip) {
            FrameId selection =
                FrameCreate(m_frameId, 0, PT_SEARCH_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, 0, nullptr);
            FrameSetLayer(selection, -1);
        }
        for (unsigned code : ENTRY_CHILDREN) {
            FrameId text = FrameCreate(m_frameId, TEXT_STYLE, code, CtlTextProc, 0, nullptr);
            // Takes the texts out of mouse handling, so that a press on a caption reaches the
            // entry and its OnFrameMouseDown.
            FrameSetMouseFlags(text, 0, NO_MOUSE);
        }
        // The two forms are placed differently: a list entry's children follow the registered
        // form, while a tooltip stacks them through Rows() in its own layout and measure handlers.
        if (tip) {
            FrameSetTextStyle(Text(PT_SEARCH_ENTRY_CHILD_NAME), TIP_NAME_TEXT_STYLE);
            FrameCreate(m_frameId, TEXT_STYLE, PT_SEARCH_ENTRY_CHILD_MARK, CtlTextProc, 0, nullptr);
            FrameAddClass(m_frameId, UiCtlTipProc, 0);
        } else {
            FrameRegisterForm(m_frameId, u"PartySearchEntry", 560, 24, std::size(kEntryForm), kEntryForm);
        }
        // Registered here and not at creation, so an entry without texts is not bothered by the
        // message. It filters its description with the level in force when it is made.
        FrameRegisterMsg(m_frameId, UI_MSG_CHAT_FILTER_CHANGED);
        Refresh();
    }
    const PartyCliSearchEntry* Entry() const { return PartyCliGetSearchParty(m_searchId); }
    // Rebuilds the texts from the current record. If the record is gone the old texts stay as they
    // are, and before Make() there is nothing to fill.
    void Refresh() {
        const PartyCliSearchEntry* entry = Entry();
        if (!entry || !m_made) return;
        Colours();
        SizeText();
        Description(*entry);
        Location(*entry);
        const CodedString* pair = GmProfessionPairText(entry->value10, entry->value11, (int)entry->value12);
        CtlTextSetCodedText(Text(PT_SEARCH_ENTRY_CHILD_NAME),
                            TextEncode(TEXT_NAME_LINE, 10u, pair, 8u, ServerText(entry->name), 0u));
        // A tooltip ends here with its mark text; going on would give the tooltip a tooltip of its
        // own. A list entry passes its search id along instead, and the tooltip looks the record
        // up for itself.
        if (m_tip) return Mark(*entry);
        FrameSetTooltip(m_frameId, ENTRY_STYLE_TIP, PtSearchPartyProc, (const void*)(uintptr_t)m_searchId, 0);
    }
    void Mark(const PartyCliSearchEntry& entry) {
        FrameId mark = Text(PT_SEARCH_ENTRY_CHILD_MARK);
        uint32_t marks = MarksOf(entry.searchId);
        // The shown state also decides whether Rows() gives the mark a line, so an unmarked party
        // leaves no gap in the tooltip.
        FrameShow(mark, marks != 0);
        if (marks) CtlTextSetCodedText(mark, TextEncode(TEXT_MARK[marks], 8u, ServerText(entry.name), 0u));
    }
    // Looks the record up itself, because ENTRY_MSG_SIZE brings a new own size and no record.
    void SizeText() {
        const PartyCliSearchEntry* entry = Entry();
        if (!entry || !m_made) return;
        unsigned max = PtUtilGetMaxPartySize(), total = m_ownSize + entry->value4;
        // Picks the row of TEXT_SIZE. With a maximum of 8 and an own party of 3, an entry with 4
        // members gives 7 and fit 0, one with 5 gives exactly 8 and fit 1, one with 6 gives 9 and
        // fit 2. The own advert is fit 0 whatever the sum, since adding the own party to itself
        // would count it twice.
        unsigned fit = IsOwn(*entry) || total < max ? 0 : total == max ? 1 : 2;
        // Picks the column: 0 when value5 is zero, otherwise 1 in the tooltip and 2 in the list. A
        // list entry with fit 1 and a value5 of 2 thus uses TEXT_SIZE[1][2], which is 57790.
        unsigned form = !entry->value5 ? 0 : m_tip ? 1 : 2;
        const CodedString* text = TextEncode(TEXT_SIZE[fit][form], 1u, entry->value4, 2u, max, 3u, entry->value5, 0u);
        CtlTextSetCodedText(Text(PT_SEARCH_ENTRY_CHILD_SIZE), m_tip ? TextEncode(TEXT_TIP_SIZE, 10u, text, 0u) : text);
    }
    void Description(const PartyCliSearchEntry& entry) {
        if (!m_made) return;
        const char16_t* text = ServerText(entry.text);
        bool flag = entry.value7 & ENTRY_FLAG_MODE;
        FrameId child = Text(PT_SEARCH_ENTRY_CHILD_DESCRIPTION);
        // Hidden when there is neither text nor mode flag. The tooltip's Rows() then skips it, so
        // the state has to be right before the tooltip is measured.
        FrameShow(child, *text || flag);
        // The wrapper depends on the own party as well as on this record: the same flagged entry
        // changes its wrapper when PartyCliIsHardMode() changes. This is why the page has other
        // entries redo their descriptions after a change to the own advert.
        TextStringId outer = !flag                  ? TEXT_PLAIN
                             : IsOwn(entry)         ? TEXT_OWN_MODE_FLAG
                             : PartyCliIsHardMode() ? TEXT_MODE_FLAG_HARD
                                                    : TEXT_MODE_FLAG;
        if (!*text) return CtlTextSetCodedText(child, TextEncodeId(outer));
        // The chat filter edits the text in place, so it gets a local copy and the party client's
        // record stays as received. That lets a later change of the filter level start again from
        // the full text.
        char16_t filtered[std::size(PartyCliSearchEntry{}.text) + 1];
        StrCopy(filtered, text, arrsize(filtered));
        ChatFilterText(filtered, PrefGetChatFilterLevel());
        CtlTextSetCodedText(
            child,
            TextEncode(outer, 10u, TextEncode(m_tip ? TEXT_TIP_DESCRIPTION : TEXT_DESCRIPTION, 7u, filtered, 0u), 0u));
    }
    void Location(const PartyCliSearchEntry& entry) {
        // Near means the same district number and the same region; either one alone is not enough.
        // The own advert is left out, as it would otherwise match trivially whenever the player
        // stands where it was placed.
        bool near = !IsOwn(entry) && (int32_t)entry.value2 == MissionCliGetDistrict() &&
                    entry.value3 == MissionCliGetDistrictRegion();
        TextStringId id = PtUtilIsLanguageTerritory() ? (near ? TEXT_LOCATION_LANGUAGE_NEAR : TEXT_LOCATION_LANGUAGE)
                                                      : (near ? TEXT_LOCATION_NEAR : TEXT_LOCATION);
        const CodedString* text =
            TextEncode(id, 10u, TextEncodeId(MissionCliGetRegionName(entry.value3)), 2u, entry.value2, 0u);
        CtlTextSetCodedText(Text(PT_SEARCH_ENTRY_CHILD_LOCATION),
                            m_tip ? TextEncode(TEXT_TIP_LOCATION, 10u, text, 0u) : text);
    }
    void Colours() {
        // The tooltip has no selection frame and keeps its default colours. In a list entry that
        // is not made yet, m_selected simply waits, and Refresh() applies it from Make().
        if (m_tip || !m_made) return;
        const PartyCliSearchEntry* entry = Entry();
        bool own = entry && IsOwn(*entry);
        uint32_t color =
            own ? (m_selected ? COLOR_OWN_SELECTED : COLOR_OWN) : (m_selected ? COLOR_TEXT_SELECTED : COLOR_TEXT);
        for (unsigned code : ENTRY_CHILDREN)
            FrameSendMsg(Text(code), CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        Send(FrameGetChild(m_frameId, PT_SEARCH_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT, m_selected);
    }
    // CHANGE_MODE has no branch here, because an entry cannot move itself to another category; the
    // page deals with that by removing and adding it. A mask with other bits redoes just the named
    // texts and leaves the tooltip installed as it is.
    void Changed(unsigned changes) {
        if (!changes) return Refresh();
        const PartyCliSearchEntry* entry = Entry();
        if (!entry || !m_made) return;
        if (changes & CHANGE_SIZE) SizeText();
        if (changes & CHANGE_DESCRIPTION) Description(*entry);
    }
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        // Bit 0 of the mouse flags turns the press into an activation, which travels up through
        // category and page. Otherwise the select notification goes to the list, which answers
        // with the select message that sets m_selected.
        FrameNotify(m_frameId,
                    mouse.flags & 1 ? (unsigned)ENTRY_NOTIFY_ACTIVATED : (unsigned)CTL_FRAME_LIST_ITEM_NOTIFY_SELECT,
                    nullptr, nullptr);
    }
    void OnFrameMouseHover(void* data) override {
        // Before Make() there is no selection frame to pass the hover state to.
        if (m_tip || !m_made) return;
        FrameSendMsg(FrameGetChild(m_frameId, PT_SEARCH_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HIGHLIGHT, data,
                     nullptr);
    }
    // The tooltip opens away from the nearer side of the screen.
    void OnFrameMsg52(void* data) override {
        if (m_tip) return;
        // The visibility test is what keeps a long list cheap: rows placed out of sight stay empty
        // until they are placed again in view or asked to draw.
        if (!m_made && FrameIsVisible(m_frameId)) Make();
        const float* rect = (const float*)data;
        // Maps the middle of the entry to the screen and compares it with the screen's middle. On
        // a screen 1920 wide, an entry centred at x = 600 is at most 960 and takes the left
        // settings.
        bool left = FrameMapPoint(m_frameId, {rect[2] / 2, rect[3] / 2}, 0).x <= FrameGetScreenSize().x / 2;
        FrameSetTooltipStyle(m_frameId, left ? TIP_LEFT_FLAGS : TIP_RIGHT_FLAGS,
                             left ? TIP_LEFT_ALIGN : TIP_RIGHT_ALIGN, {0, 0});
    }
    // The tooltip: name, mark text, a line's gap, size, location, description.
    void Rows(auto place, auto gap) {
        // Layout and measure both walk this one sequence, so the size the tooltip asks for matches
        // the way it is filled. A new line belongs here and not in either handler.
        place(Text(PT_SEARCH_ENTRY_CHILD_NAME));
        if (FrameIsShown(Text(PT_SEARCH_ENTRY_CHILD_MARK))) place(Text(PT_SEARCH_ENTRY_CHILD_MARK));
        gap(FrameGetTextHeight(m_frameId));
        for (unsigned code : {PT_SEARCH_ENTRY_CHILD_SIZE, PT_SEARCH_ENTRY_CHILD_LOCATION})
            place(Text(code));
        if (FrameIsShown(Text(PT_SEARCH_ENTRY_CHILD_DESCRIPTION))) place(Text(PT_SEARCH_ENTRY_CHILD_DESCRIPTION));
    }
    void OnFrameLayout(void* data) override {
        if (!m_tip) return;
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        Rows([&](FrameId child) { FrameSetMargins(child, STACK_V | FILL_H | TOP, &rect, nullptr); },
             [&](float height) { FrameMarginsInset(height, TOP, &rect); });
    }
    // A list row takes the width on offer and a fixed height, so it needs no children. A tooltip
    // is measured in a rectangle at most TIP_WIDTH wide (an offer of 900 becomes 400) and reports
    // the space its rows occupy, which may be narrower.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        if (!m_tip) {
            measure.size[0] = measure.width;
            measure.size[1] = ROW_HEIGHT;
            return;
        }
        MathRect rect = {0, 0, std::min(measure.width, TIP_WIDTH), measure.height};
        Vec2 size = {};
        Rows([&](FrameId child) { FrameMarginsOccupy(child, STACK_V | TOP | LEFT, &rect, &size, nullptr); },
             [&](float height) { FrameMarginsInsetOccupy(height, TOP, &rect, &size); });
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }
    FrameId Text(unsigned code) const { return FrameGetChild(m_frameId, code); }

    // Doubles as the entry's code in its list. It is the sole link to the record, which Entry()
    // looks up each time and which may be null once the party client has dropped it.
    uint32_t m_searchId = 0;
    uint32_t m_selected = 0;
    // Set by ENTRY_MSG_SIZE even before the texts exist; SizeText() then returns early and Make()
    // shows the stored value later.
    unsigned m_ownSize = 0;
    bool m_tip = false, m_made = false;
};

CPtSearchParty* EntryOf(const FrameMsgHdr& hdr) {
    return static_cast<CPtSearchParty*>(UiCtlInstanceGet(hdr));
}

// ---- Category ----

class CPtSearchCategory : public CUiCtlFrame {
public:
    // Sets no sort handler on the list. That waits for CATEGORY_MSG_SORT, after the page has sent
    // the first adverts.
    void OnFrameCreate(void* data) override {
        m_mode = (uint32_t) * (const uintptr_t*)data;
        ASSERT_TEXT(m_mode < PT_SEARCH_MODES, "msg.createParam");
        FrameId header = FrameCreate(m_frameId, HEADER_STYLE, PT_SEARCH_CATEGORY_CHILD_HEADER, UiCtlGroupHeaderProc,
                                     (uintptr_t)TextEncodeId(PtUtilGetSearchModeText(m_mode)), nullptr);
        bool open = !PrefGetFlag(COLLAPSED_FLAGS[m_mode]);
        Send(header, UI_CTL_GROUP_HEADER_MSG_OPEN, open);
        FrameId list = FrameCreate(m_frameId, CATEGORY_LIST_STYLE, PT_SEARCH_CATEGORY_CHILD_LIST,
                                   CtlFrameListSelectProc, 0, nullptr);
        FrameSetMouseFlags(list, 0, NO_MOUSE);
        FrameShow(list, open);
        UpdateHeader();
    }
    FrameId List() const { return FrameGetChild(m_frameId, PT_SEARCH_CATEGORY_CHILD_LIST); }
    // header: a later addition, which may repeat a listed advert; the first fill (no header) lists each of the
    // party client's adverts once.
    void Add(uint32_t searchId, bool header) {
        const PartyCliSearchEntry* entry = PartyCliGetSearchParty(searchId);
        const FrameId list = List();
        // The lookup for a duplicate is skipped during the first fill, which is known to bring
        // each advert once. An advert whose record is already gone is dropped silently.
        if (!entry || (header && CtlFrameListGetItemFrameId(list, searchId))) return;
        // A filtered entry is made hidden.
        bool filtered = Filtered(*entry);
        // The search id serves both as the item's code and as its create parameter. Lookups by id,
        // PtSearchPartyCompare and the selection notification all depend on the code being the id.
        FrameId item = CtlFrameListAddItem(list, filtered ? (unsigned)FRAME_STYLE_HIDDEN : 0u, searchId,
                                           PtSearchPartyProc, searchId);
        // A new entry's size text already counts an own party of 0.
        if (m_ownSize) Send(item, ENTRY_MSG_SIZE, m_ownSize);
        // Every addition must count in both totals as it applies; only the header text may lag
        // behind during a quiet fill.
        ++m_countTotal;
        m_countShown += !filtered;
        if (header) UpdateHeader();
    }
    // Returns false for an id that is not listed here, which the page uses to go on to the next
    // category.
    bool Remove(uint32_t searchId) {
        if (!CtlFrameListGetItemFrameId(List(), searchId)) return false;
        ASSERT(m_countTotal);
        // Has to be asked while the item is still in the list. Afterwards there would be no
        // telling whether it had counted as shown, and the header would give wrong numbers.
        if (CtlFrameListIsItemShown(List(), searchId)) {
            ASSERT_TEXT(m_countShown, "m_countUnfiltered");
            --m_countShown;
        }
        --m_countTotal;
        CtlSendValue86(List(), searchId);
        UpdateHeader();
        return true;
    }
    // Recounts the shown entries from zero and sets each item's visibility to match. The total
    // stays as it is: an entry whose record is gone gets hidden but still counts until it is
    // removed.
    void Refilter() {
        m_countShown = 0;
        EachEntry([&](FrameId, unsigned searchId) {
            const PartyCliSearchEntry* entry = PartyCliGetSearchParty(searchId);
            bool shown = entry && !Filtered(*entry);
            CtlFrameListShowItem(List(), searchId, shown);
            m_countShown += shown;
        });
        UpdateHeader();
    }
    // A mark changes two things at once: the mark class leads the sort order, so the item must
    // find its new place, and a mark exempts an entry from the region filter, so it may appear or
    // vanish.
    void MarksChanged(uint32_t searchId) {
        FrameId item = CtlFrameListGetItemFrameId(List(), searchId);
        if (!item) return;
        CtlFrameListSortItem(List(), searchId);
        Refilter();
    }
    void UpdateHeader() {
        const CodedString* mode = TextEncodeId(PtUtilGetSearchModeText(m_mode));
        // With 12 entries of which 9 are shown, the header names both numbers; with nothing hidden
        // it gives the total alone.
        const CodedString* text = m_countShown < m_countTotal
                                      ? TextEncode(TEXT_HEADER_SOME, 10u, mode, 2u, m_countShown, 3u, m_countTotal, 0u)
                                      : TextEncode(TEXT_HEADER_ALL, 10u, mode, 2u, m_countTotal, 0u);
        FrameSendMsg(FrameGetChild(m_frameId, PT_SEARCH_CATEGORY_CHILD_HEADER), UI_CTL_GROUP_HEADER_MSG_SET_NAME,
                     (void*)text, nullptr);
    }
    template <typename Each> void EachEntry(Each each) {
        FrameId item = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(List(), CTL_FRAME_LIST_FIRST, 0, &item, &code); item;) {
            unsigned next = 0;
            FrameId nextItem = 0;
            // The next item is fetched before the callback runs, so the callback may hide or
            // remove the item it is given. It must not remove the one that follows, whose frame is
            // already held here.
            CtlFrameListGetRelatedItem(List(), CTL_FRAME_LIST_NEXT, code, &nextItem, &next);
            each(item, code);
            item = nextItem;
            code = next;
        }
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == PT_SEARCH_CATEGORY_CHILD_HEADER) {
            if (notify.notifyId != UI_CTL_GROUP_HEADER_NOTIFY_OPEN) return;
            // Null data means the header was closed. The choice is stored per mode and read back
            // by OnFrameCreate, so the category opens the same way next time.
            PrefSetFlag(COLLAPSED_FLAGS[m_mode], notify.data == nullptr);
            FrameShow(List(), notify.data != nullptr);
            // Stack() leaves out a hidden list, so the category's height has just changed and it
            // must be measured and placed again.
            FrameUpdateRect(m_frameId);
            return;
        }
        if (notify.childCode != PT_SEARCH_CATEGORY_CHILD_LIST) return;
        switch (notify.notifyId) {
        case CTL_FRAME_LIST_NOTIFY_ITEM:
            if (((const FrameMsgNotify*)notify.data)->notifyId == ENTRY_NOTIFY_ACTIVATED)
                FrameNotify(m_frameId, CATEGORY_NOTIFY_ACTIVATED, nullptr, nullptr);
            break;
        case CTL_FRAME_LIST_NOTIFY_DESELECTED:
            FrameNotify(m_frameId, CATEGORY_NOTIFY_SELECTION, nullptr, nullptr);
            break;
        // The data is the code of the selected item, hence its search id. A deselection is passed
        // on with null, so the page reads 0 as "nothing selected in this category".
        case CTL_FRAME_LIST_NOTIFY_SELECTED:
            FrameNotify(m_frameId, CATEGORY_NOTIFY_SELECTION, notify.data, nullptr);
            break;
        }
    }
    void OnFrameLayout(void* data) override {
        PtStackLayout(*(const FrameMsgLayout*)data, [this](auto place) { Stack(place); });
    }
    void OnFrameMeasure(void* data) override {
        PtStackMeasure(*(const FrameMsgMeasure*)data, [this](auto place) { Stack(place); });
    }
    // Shared by layout and measure so that both agree. A collapsed category shrinks to its header.
    void Stack(auto place) {
        place(FrameGetChild(m_frameId, PT_SEARCH_CATEGORY_CHILD_HEADER));
        if (FrameIsShown(List())) place(List());
    }

    uint32_t m_mode = 0;
    // m_countShown stays at or below m_countTotal and counts entries the filter lets through,
    // whether or not the category is collapsed. m_ownSize is kept for entries added later, which
    // would otherwise start with an own party of 0.
    unsigned m_countTotal = 0, m_countShown = 0, m_ownSize = 0;
};

CPtSearchCategory* CategoryOf(const FrameMsgHdr& hdr) {
    return static_cast<CPtSearchCategory*>(UiCtlInstanceGet(hdr));
}

// ---- Column header ----

unsigned PtSearchPartyHeaderProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        FrameCreate(hdr.frameId, 0, 0, UiCtlSeparatorProc, 0, nullptr);
        // The separator has child code 0, so the captions take codes 1 to 4; the layout finds them
        // by the same 1 + i.
        for (unsigned i = 0; i < std::size(HEADER_CAPTIONS); ++i) {
            FrameId caption = FrameCreate(hdr.frameId, TEXT_STYLE, 1 + i, CtlTextProc,
                                          (uintptr_t)TextEncodeId(HEADER_CAPTIONS[i]), nullptr);
            FrameSetTextStyle(caption, HEADER_TEXT_STYLE);
        }
        return 0;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float x = HEADER_INDENT, height = FrameTextStyleGetHeight(HEADER_TEXT_STYLE);
        FrameSetRect(FrameGetChild(hdr.frameId, 0), {0, 0}, {layout.width, 2});
        for (unsigned i = 0; i < std::size(HEADER_CAPTIONS); ++i) {
            // The last caption gets the rest of the width, which can turn negative: at a layout
            // width of 300 the fourth starts at x = 354 and has -54 left, which is clamped to 0
            // below.
            float width = i < std::size(HEADER_COLUMNS) ? HEADER_COLUMNS[i] : layout.width - x;
            FrameSetRect(FrameGetChild(hdr.frameId, 1 + i), {x, HEADER_PAD / 2}, {width > 0 ? width : 0, height});
            x += width + HEADER_GAP;
        }
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        // The page computes the same sum in its own layout to reserve the strip for this frame.
        // The two must stay equal.
        measure.size[1] = FrameTextStyleGetHeight(HEADER_TEXT_STYLE) + HEADER_PAD;
        return 1;
    }
    }
    return FrameDefProc(header, data, result);
}

// ---- Parties page ----

constexpr unsigned PAGE_MSGS[] = {UI_MSG_PARTY_SEARCH_ADDED,        UI_MSG_PARTY_SEARCH_RESET,
                                  UI_MSG_PARTY_SEARCH_MARK_SET,     UI_MSG_PARTY_SEARCH_MARK_CLEARED,
                                  UI_MSG_PARTY_SEARCH_OWN_MARK_SET, UI_MSG_PARTY_SEARCH_REMOVED,
                                  UI_MSG_PARTY_SEARCH_CHANGED};

// The payload of UI_MSG_PARTY_SEARCH_CHANGED, read straight from the message data, so the order
// and types of the fields must match what the sender passes. The entry pointer can be null and is
// checked before use.
struct EntryChange {
    const PartyCliSearchEntry* entry;
    uint32_t changes;
};

// Ties the categories together. Their lists each keep a selection of their own, and the page makes
// sure that one advert at most is selected across all of them. It also turns party client messages
// into category messages and hides categories that have nothing to show.
class CPtSearchPartyList : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameCreate(m_frameId, 0, PT_SEARCH_LIST_CHILD_HEADER, PtSearchPartyHeaderProc, 0, nullptr);
        const CtlViewFrame content = {0, CtlFrameListProc, 0};
        FrameId view =
            FrameCreate(m_frameId, VIEW_STYLE, PT_SEARCH_LIST_CHILD_VIEW, UiCtlViewProc, (uintptr_t)&content, nullptr);
        FrameAddClass(view, UiCtlBorderProc, 0);
        FrameId list = CtlViewGetContent(view);
        for (unsigned i = 0; i < PT_SEARCH_MODES; ++i) {
            // The index gives the display order, the mode gives the item code and the array slot.
            // Since the code is the mode, a category's notification can be matched to m_categories
            // through its childCode.
            uint32_t mode = PtUtilGetSearchModeByIndex(i);
            m_categories[mode] = CtlFrameListAddItem(list, 0, mode, PtSearchPartyCategoryProc, mode);
            // Hidden until Visibility() finds at least one shown entry in it.
            CtlFrameListShowItem(list, mode, false);
        }
        // The adverts go in already in their categories' order (AdvertBefore, stable), so the one sort at the end of
        // the fill compares along runs in order and moves nothing.
        struct Fill {
            uint32_t category, markClass, sortKey, searchId;
        };
        TArray<Fill> fill;
        uint32_t cursor = 0;
        // Collects before adding anything, because the order wanted in the lists is not the order
        // in which the party client hands out its entries. Entries with an unknown mode are
        // reported by CategoryFor() and left out.
        while (const PartyCliSearchEntry* entry = PartyCliNextSearchEntry(&cursor))
            if (CategoryFor(*entry, UI_MSG_PARTY_SEARCH_ADDED))
                fill.Add({entry->category, MarkClass(MarksOf(entry->searchId)), entry->value13, entry->searchId});
        std::stable_sort(fill.Ptr(), fill.Term(), [](const Fill& a, const Fill& b) {
            if (a.category != b.category) return a.category < b.category;
            return AdvertBefore(a.markClass, a.sortKey, b.markClass, b.sortKey);
        });
        for (const Fill* entry = fill.Ptr(); entry != fill.Term(); ++entry)
            Send(m_categories[entry->category], CATEGORY_MSG_ADD_QUIET, entry->searchId);
        // The sort message must come after the last quiet addition: it installs the sort handler
        // and writes the header. Visibility() then relies on the counts the additions have built
        // up.
        for (FrameId category : m_categories) {
            PtSend(category, CATEGORY_MSG_SORT, nullptr);
            Visibility(category);
        }
        // Walks by mode value and stops at the first category that yields an entry, so exactly one
        // is preselected, or none when everything is empty or filtered. A category that answers 0
        // is passed over.
        for (uint32_t mode = 0; mode < PT_SEARCH_MODES && !m_selectedId; ++mode) {
            if (!FrameIsShown(m_categories[mode])) continue;
            if (uint32_t id = PtSend(m_categories[mode], CATEGORY_MSG_SELECT_FIRST, nullptr)) {
                m_selectedId = id;
                m_selectedCategory = mode;
            }
        }
        // Comes last, when the categories exist and are filled, as the handlers index m_categories
        // and expect lists that can be searched.
        for (unsigned msg : PAGE_MSGS)
            FrameRegisterMsg(m_frameId, msg);
    }
    // The category an entry's mode names; a mode the window does not know leaves the entry out.
    FrameId CategoryFor(const PartyCliSearchEntry& entry, unsigned msgId) {
        // m_categories has exactly PT_SEARCH_MODES slots and the mode comes from a party record,
        // so this check guards the index. Callers must be ready for a result of 0.
        if (entry.category < PT_SEARCH_MODES) return m_categories[entry.category];
        PtUtilRefuse(msgId, "search mode", entry.category);
        return 0;
    }
    // Must follow anything that can change a category's shown count. A category with entries that
    // are all filtered out is hidden just like an empty one. The list and the code come from the
    // frame itself, so no page instance is needed.
    static void Visibility(FrameId category) {
        CtlFrameListShowItem(FrameGetParent(category), FrameGetChildCode(category),
                             PtSend(category, CATEGORY_MSG_COUNT_SHOWN, nullptr) != 0);
    }
    void ForAll(unsigned msg, uintptr_t data = 0) {
        for (FrameId category : m_categories)
            Send(category, msg, data);
    }
    void OnUiMsg(unsigned msgId, void* data) {
        const uint32_t* words = (const uint32_t*)data;
        switch (msgId) {
        case UI_MSG_PARTY_SEARCH_ADDED: {
            // This message carries a pointer to the entry pointer, unlike the removal and mark
            // messages, whose first word is a search id.
            const PartyCliSearchEntry* entry = *(const PartyCliSearchEntry* const*)data;
            if (FrameId category = entry ? CategoryFor(*entry, msgId) : 0) {
                Send(category, CATEGORY_MSG_ADD, entry->searchId);
                Visibility(category);
            }
            break;
        }
        // The region filter lets marked parties through, so a reset can hide entries that were
        // exempt until now. Each category refilters first, and its visibility follows from the new
        // count.
        case UI_MSG_PARTY_SEARCH_RESET:
            ForAll(CATEGORY_MSG_RESET_MARKS);
            for (FrameId category : m_categories)
                Visibility(category);
            break;
        case UI_MSG_PARTY_SEARCH_REMOVED: Remove(words[0]); break;
        case UI_MSG_PARTY_SEARCH_CHANGED: Changed(*(const EntryChange*)data); break;
        case UI_MSG_PARTY_SEARCH_MARK_SET:
        case UI_MSG_PARTY_SEARCH_OWN_MARK_SET:
        case UI_MSG_PARTY_SEARCH_MARK_CLEARED: {
            // The message says which party is concerned, not what its marks are. Setting and
            // clearing therefore share one path, and the category reads the present marks when it
            // sorts and filters.
            const PartyCliSearchEntry* entry = PartyCliGetSearchParty(words[0]);
            FrameId category = entry ? CategoryFor(*entry, msgId) : 0;
            if (!category) return PtUtilRefuse(msgId, "party", words[0]);
            Send(category, CATEGORY_MSG_MARKS, entry->searchId);
            Visibility(category);
            break;
        }
        }
    }
    // Asks the categories one after another, since the record may be gone or may already name a
    // different mode than the one it is listed under. An id that is not listed anywhere is
    // ignored.
    void Remove(uint32_t searchId) {
        for (FrameId category : m_categories)
            if (Send(category, CATEGORY_MSG_REMOVE, searchId)) return Visibility(category);
    }
    void Changed(const EntryChange& change) {
        if (!change.entry) return;
        FrameId category = CategoryFor(*change.entry, UI_MSG_PARTY_SEARCH_CHANGED);
        bool own = IsOwn(*change.entry);
        uint32_t searchId = change.entry->searchId;
        const uint32_t words[2] = {searchId, change.changes};
        unsigned held = category ? PtSend(category, CATEGORY_MSG_CHANGE_ENTRY, words) : 0;
        // The record already holds its new mode. If a party moves from mode 1 to mode 3, category
        // 3 answers 0, Remove() finds the entry in category 1, and it is added to category 3. An
        // own change of mode goes this way even within one category. Removing comes first, or
        // CATEGORY_MSG_ADD would drop the entry as a duplicate.
        if (!held || (own && change.changes & CHANGE_MODE)) {
            Remove(searchId);
            if (category) {
                Send(category, CATEGORY_MSG_ADD, searchId);
                Visibility(category);
            }
        }
        // Other entries word their mode flag by the own party's state in Description(), so they
        // need redoing though their own records have not changed.
        if (own && change.changes & CHANGE_DESCRIPTION) ForAll(CATEGORY_MSG_REFRESH_ALL, CHANGE_DESCRIPTION);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Unwraps one level: the outer list reports for one of its items, and the inner
        // notification's childCode is the mode of the category that raised it.
        if (notify.childCode != PT_SEARCH_LIST_CHILD_VIEW || notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) return;
        const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
        if (item.notifyId == CATEGORY_NOTIFY_ACTIVATED)
            return FrameNotify(m_frameId, PT_SEARCH_LIST_NOTIFY_ACTIVATED, nullptr, nullptr);
        if (item.notifyId != CATEGORY_NOTIFY_SELECTION) return;
        uint32_t id = (uint32_t)(uintptr_t)item.data;
        // A deselection counts only when it comes from the category that holds the selection; from
        // another one it is old news.
        if (!id && item.childCode != m_selectedCategory) return;
        // The previous category's deselection arrives while this one is already remembered, and is ignored.
        uint32_t previous = m_selectedCategory;
        // The new values must be stored before the other category is cleared. With an entry
        // selected in category 2 and a click in category 4, both fields name the new one first;
        // clearing category 2 then reports id 0 with childCode 2, which no longer matches 4 and is
        // dropped above.
        m_selectedId = id;
        m_selectedCategory = id ? item.childCode : NO_CATEGORY;
        if (id && previous != item.childCode && previous < PT_SEARCH_MODES)
            Send(m_categories[previous], CATEGORY_MSG_SELECT, 0);
        FrameNotify(m_frameId, PT_SEARCH_LIST_NOTIFY_SELECTION, (void*)(uintptr_t)id, nullptr);
    }
    // The column header on top, the categories below.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float top = FrameTextStyleGetHeight(HEADER_TEXT_STYLE) + HEADER_PAD;
        float rest = layout.height > top ? layout.height - top : 0;
        // Positions count upwards from the bottom edge, so the header at y = rest sits above the
        // view at y = 0. For a height of 300 and a header of 20, the view covers 0 to 280.
        FrameSetRect(FrameGetChild(m_frameId, PT_SEARCH_LIST_CHILD_HEADER), {0, rest}, {layout.width, top});
        FrameSetRect(FrameGetChild(m_frameId, PT_SEARCH_LIST_CHILD_VIEW), {0, 0}, {layout.width, rest});
    }

    // Indexed by mode value, not by position on screen. The frames are items of the view's list,
    // created once and kept for the life of the page.
    FrameId m_categories[PT_SEARCH_MODES] = {};
    // The two change together: an id of 0 goes with NO_CATEGORY.
    uint32_t m_selectedId = 0, m_selectedCategory = NO_CATEGORY;
};

CPtSearchPartyList* PageOf(const FrameMsgHdr& hdr) {
    return static_cast<CPtSearchPartyList*>(UiCtlInstanceGet(hdr));
}

// ---- Heroes and henchmen ----

constexpr unsigned ROWS_LIST_STYLE = 0x1C000;
// The range of valueA by which the heroes page groups its first fill.
constexpr unsigned PROFESSIONS_FIRST = 1, PROFESSIONS_LAST = 10;
constexpr TextStringId TEXT_IN_PARTY = 57760;
enum : unsigned {
    ROW_MSG_IN_PARTY = FRAME_MSG_EX + 3,
    ROW_NOTIFY_ACTIVATED = FRAME_NOTIFY_EX + 2,
};
constexpr FrameFormControl kRowForm[] = {
    {PT_SEARCH_ROW_CHILD_NAME, 4, 2, 300, 20, PLACED | FORM_CTL_RIGHT, 0, 0},
    {PT_SEARCH_ROW_CHILD_IN_PARTY, 310, 2, 100, 20, FORM_CTL_BY_CODE | FORM_CTL_RIGHT | FORM_CTL_TOP, 0, 0},
    {PT_SEARCH_ROW_CHILD_SELECTION, 0, 0, 414, ROW_HEIGHT, PLACED | FORM_CTL_RIGHT | FORM_CTL_BOTTOM, 0, 0},
};

// A hero of the pool or a henchman of the outpost: its name line and the in-party mark.
class CPtSearchRow : public CUiCtlFrame {
public:
    // The parameter is a ready-made coded name, not an id, so a row has no record to reread and
    // keeps this name while it exists. Its key is known to the list as the item code.
    void OnFrameCreate(void* data) override {
        const CodedString* name = (const CodedString*)*(const uintptr_t*)data;
        FrameId selection = FrameCreate(m_frameId, 0, PT_SEARCH_ROW_CHILD_SELECTION, GmCtlSelectionProc, 0, nullptr);
        FrameSetLayer(selection, -1);
        FrameSetMouseFlags(
            FrameCreate(m_frameId, TEXT_STYLE, PT_SEARCH_ROW_CHILD_NAME, CtlTextProc, (uintptr_t)name, nullptr), 0,
            NO_MOUSE);
        FrameId mark = FrameCreate(m_frameId, TEXT_STYLE, PT_SEARCH_ROW_CHILD_IN_PARTY, CtlTextProc,
                                   (uintptr_t)TextEncodeId(TEXT_IN_PARTY), nullptr);
        FrameSetMouseFlags(mark, 0, NO_MOUSE);
        FrameRegisterForm(m_frameId, u"PartySearchRow", 414, ROW_HEIGHT, std::size(kRowForm), kRowForm);
        // Needs all the children in place. It also hides the in-party mark, as m_inParty starts at
        // 0.
        Colours();
    }
    // Sets the mark's visibility as well as the colours, so it has to run after any change to
    // m_selected or m_inParty. A row already in the party gets the muted colours that the parties
    // page uses for the own advert.
    void Colours() {
        uint32_t name =
            m_inParty ? (m_selected ? COLOR_OWN_SELECTED : COLOR_OWN) : (m_selected ? COLOR_TEXT_SELECTED : COLOR_TEXT);
        uint32_t mark = m_selected ? COLOR_OWN_SELECTED : COLOR_OWN;
        FrameSendMsg(FrameGetChild(m_frameId, PT_SEARCH_ROW_CHILD_NAME), CTL_TEXT_MSG_SET_COLOR, &name, nullptr);
        FrameId inParty = FrameGetChild(m_frameId, PT_SEARCH_ROW_CHILD_IN_PARTY);
        FrameSendMsg(inParty, CTL_TEXT_MSG_SET_COLOR, &mark, nullptr);
        FrameShow(inParty, m_inParty);
        Send(FrameGetChild(m_frameId, PT_SEARCH_ROW_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT, m_selected);
    }
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        FrameNotify(m_frameId,
                    mouse.flags & 1 ? (unsigned)ROW_NOTIFY_ACTIVATED : (unsigned)CTL_FRAME_LIST_ITEM_NOTIFY_SELECT,
                    nullptr, nullptr);
    }
    void OnFrameMouseHover(void* data) override {
        FrameSendMsg(FrameGetChild(m_frameId, PT_SEARCH_ROW_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HIGHLIGHT, data,
                     nullptr);
    }

    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = ROW_HEIGHT;
    }

    uint32_t m_selected = 0, m_inParty = 0;
};

unsigned PtSearchRowProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case CTL_FRAME_LIST_ITEM_MSG_DESELECT:
    case CTL_FRAME_LIST_ITEM_MSG_SELECT:
    case ROW_MSG_IN_PARTY: {
        CPtSearchRow* row = static_cast<CPtSearchRow*>(UiCtlInstanceGet(hdr));
        // Here data is a plain yes or no in pointer form: null takes the mark away, anything else
        // sets it.
        if (hdr.msgId == ROW_MSG_IN_PARTY)
            row->m_inParty = data != nullptr;
        else
            row->m_selected = hdr.msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT;
        row->Colours();
        return 1;
    }
    }
    return UiCtlInstanceProc<CPtSearchRow>(header, data, result);
}

const CodedString* HenchmanName(uint32_t agent) {
    // The name may be missing, so it is tested for null before TextIsLiteral sees it. The row then
    // shows the profession part with an empty name.
    const char16_t* name = CharCliAgentGetName(agent);
    return TextEncode(TEXT_NAME_LINE, 10u, GmProfessionPairTextOfAgent(agent, true), 8u,
                      name && TextIsLiteral(name) ? name : u"", 0u);
}

const unsigned HERO_MSGS[] = {UI_MSG_HERO_ACTIVATED, UI_MSG_HERO_DATA_ADDED, UI_MSG_HERO_DEACTIVATED,
                              UI_MSG_PARTY_FORMED};
const unsigned HENCHMAN_MSGS[] = {UI_MSG_HENCHMAN_ADDED,
                                  UI_MSG_HENCHMAN_REMOVED,
                                  UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED,
                                  UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED,
                                  UI_MSG_PARTY_HENCHMEN_CLEARED,
                                  UI_MSG_PARTY_FORMED};

// The heroes or henchmen page: a scrolling list of rows keyed by hero id or agent id.
class CPtSearchRows : public CUiCtlFrame {
public:
    // The list is the content of the view with child code 0, so Make() has to run before anything
    // that uses it.
    FrameId List() const { return CtlViewGetContent(FrameGetChild(m_frameId, 0)); }
    void Make() {
        const CtlViewFrame content = {ROWS_LIST_STYLE, CtlFrameListSelectProc, 0};
        FrameAddClass(FrameCreate(m_frameId, VIEW_STYLE, 0, UiCtlViewProc, (uintptr_t)&content, nullptr),
                      UiCtlBorderProc, 0);
    }
    // The key becomes the item code. Key 0 is refused because 0 stands for "no selection", and a
    // key already listed is ignored, so repeated messages do no harm.
    void Add(uint32_t key, const CodedString* name) {
        if (key && !CtlFrameListGetItemFrameId(List(), key))
            CtlFrameListAddItem(List(), 0, key, PtSearchRowProc, (uintptr_t)name);
    }
    // A key without a row is skipped, so a party member that this page does not list causes no
    // trouble.
    void Mark(uint32_t key, bool inParty) {
        if (FrameId row = CtlFrameListGetItemFrameId(List(), key)) Send(row, ROW_MSG_IN_PARTY, inParty);
    }
    // Steps on from the current code after the callback has run, unlike EachEntry() of the
    // category. The callback must therefore leave the current row in the list.
    void EachRow(auto each) {
        FrameId item = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(List(), CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
             CtlFrameListGetRelatedItem(List(), CTL_FRAME_LIST_NEXT, code, &item, &code))
            each(code);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.notifyId) {
        case CTL_FRAME_LIST_NOTIFY_ITEM:
            if (((const FrameMsgNotify*)notify.data)->notifyId == ROW_NOTIFY_ACTIVATED)
                FrameNotify(m_frameId, PT_SEARCH_LIST_NOTIFY_ACTIVATED, nullptr, nullptr);
            break;
        case CTL_FRAME_LIST_NOTIFY_DESELECTED:
            // Stored before notifying, so a receiver that answers by asking for
            // PT_SEARCH_LIST_MSG_GET_SELECTION gets the new state.
            m_selected = 0;
            FrameNotify(m_frameId, PT_SEARCH_LIST_NOTIFY_SELECTION, nullptr, nullptr);
            break;
        case CTL_FRAME_LIST_NOTIFY_SELECTED:
            m_selected = (uint32_t)(uintptr_t)notify.data;
            FrameNotify(m_frameId, PT_SEARCH_LIST_NOTIFY_SELECTION, notify.data, nullptr);
            break;
        }
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(m_frameId, 0), {0, 0}, {layout.width, layout.height});
    }

    uint32_t m_selected = 0;
};

class CPtSearchHeroes : public CPtSearchRows {
public:
    void OnFrameCreate(void*) override {
        Make();
        // Runs through the whole hero pool once per profession, restarting the cursor each time.
        // This groups the rows by profession and keeps the pool's order inside a group, without a
        // sort.
        for (unsigned profession = PROFESSIONS_FIRST; profession <= PROFESSIONS_LAST; ++profession) {
            unsigned cursor = 0;
            while (const HeroData* hero = CharCliEnumHeroData(&cursor))
                if (hero->valueA == profession) Add(hero->hero, PtHeroName(*hero));
        }
        MarkAll();
        for (unsigned msg : HERO_MSGS)
            FrameRegisterMsg(m_frameId, msg);
    }
    // Clears all marks before setting the current ones, so heroes who have left since the last
    // pass lose theirs.
    void MarkAll() {
        EachRow([&](uint32_t hero) { Mark(hero, false); });
        unsigned cursor = 0;
        while (const HeroEntry* hero = CharCliEnumHeroes(&cursor))
            Mark(hero->hero, true);
    }
    void OnUiMsg(unsigned msgId, const void* data) {
        switch (msgId) {
        case UI_MSG_HERO_ACTIVATED:
        case UI_MSG_HERO_DEACTIVATED:
            // Both messages bring the same kind of entry, and the message id alone tells whether
            // the hero joined or left.
            if (data) Mark(((const HeroEntry*)data)->hero, msgId == UI_MSG_HERO_ACTIVATED);
            break;
        case UI_MSG_HERO_DATA_ADDED:
            // This one brings a hero id instead, and the data is looked up. Add() ignores a hero
            // who already has a row.
            if (const HeroData* hero = CharCliHeroGetData(*(const uint32_t*)data)) Add(hero->hero, PtHeroName(*hero));
            break;
        case UI_MSG_PARTY_FORMED: MarkAll(); break;
        }
    }
};

class CPtSearchHenchmen : public CPtSearchRows {
public:
    void OnFrameCreate(void*) override {
        Make();
        unsigned cursor = 0;
        while (AgentId agent = CharCliEnumHenchmen(&cursor))
            Add(agent, HenchmanName(agent));
        MarkAll();
        for (unsigned msg : HENCHMAN_MSGS)
            FrameRegisterMsg(m_frameId, msg);
    }
    void MarkAll() {
        // Asks for each row's state directly, so one pass both sets and clears and no separate
        // clearing is needed.
        EachRow([&](uint32_t agent) { Mark(agent, PartyCliFindHenchman(0, agent, nullptr)); });
    }
    void OnUiMsg(unsigned msgId, const uint32_t* words) {
        switch (msgId) {
        case UI_MSG_HENCHMAN_ADDED: Add(words[0], HenchmanName(words[0])); break;
        case UI_MSG_HENCHMAN_REMOVED:
            if (!CtlFrameListGetItemFrameId(List(), words[0])) return PtUtilRefuse(msgId, "henchman", words[0]);
            CtlSendValue86(List(), words[0]);
            break;
        case UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED:
        case UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED:
        case UI_MSG_PARTY_HENCHMEN_CLEARED:
            // The first word has to be 0, the same value MarkAll() passes to PartyCliFindHenchman;
            // entries of other parties do not affect these marks.
            if (words[0] == 0) MarkAll();
            break;
        case UI_MSG_PARTY_FORMED: MarkAll(); break;
        }
    }
};

// A template because OnUiMsg is not virtual: the call below must know the page's real type. Both
// pages otherwise share this handling.
template <typename Page> unsigned RowsPageProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case PT_SEARCH_LIST_MSG_GET_SELECTION:
        ASSERT_TEXT(result, "selection");
        *(uint32_t*)result = static_cast<Page*>(UiCtlInstanceGet(hdr))->m_selected;
        return 1;
    // Rows depend neither on the own party's size nor on the region filter. The messages are
    // answered as handled, so the same ones can be sent to these pages as to the parties page.
    case PT_SEARCH_LIST_MSG_OWN_SIZE:
    case PT_SEARCH_LIST_MSG_FILTER: return 1;
    default:
        // The message still goes on to UiCtlInstanceProc after the page has seen it.
        if (hdr.msgId >= PT_UI_MSG_FIRST)
            static_cast<Page*>(UiCtlInstanceGet(hdr))->OnUiMsg(hdr.msgId, (const uint32_t*)data);
    }
    return UiCtlInstanceProc<Page>(header, data, result);
}

} // namespace

// Returns nonzero when b belongs before a, and 0 when the order is right, the two are equal or a
// record is missing. With a in class 1 and b in class 3 the answer is 1. The arguments to
// AdvertBefore are swapped for the same reason. Both ids are item codes, which is why an entry's
// code must be its search id.
int PtSearchPartyCompare(FrameId a, FrameId b) {
    uint32_t idA = FrameGetChildCode(a), idB = FrameGetChildCode(b);
    unsigned classA = MarkClass(MarksOf(idA)), classB = MarkClass(MarksOf(idB));
    if (classA != classB) return classB > classA;
    const PartyCliSearchEntry* entryA = PartyCliGetSearchParty(idA);
    const PartyCliSearchEntry* entryB = PartyCliGetSearchParty(idB);
    return entryA && entryB && AdvertBefore(classB, entryB->value13, classA, entryA->value13);
}

unsigned PtSearchPartyProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The instance has to exist before EntryOf() can return it, so Build() comes after the
        // default creation and the default answer is kept for the caller.
        unsigned answer = UiCtlInstanceProc<CPtSearchParty>(header, data, result);
        EntryOf(hdr)->Build(hdr.style & ENTRY_STYLE_TIP);
        return answer;
    }
    case CTL_FRAME_LIST_ITEM_MSG_DESELECT:
    case CTL_FRAME_LIST_ITEM_MSG_SELECT:
        EntryOf(hdr)->m_selected = hdr.msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT;
        EntryOf(hdr)->Colours();
        return 1;
    case ENTRY_MSG_SIZE:
        // Stored even if there are no texts yet, as SizeText() does nothing before Make().
        EntryOf(hdr)->m_ownSize = (unsigned)(uintptr_t)data;
        EntryOf(hdr)->SizeText();
        return 1;
    // An entry that came into sight without a placement (its page shown again) makes its texts when first drawn.
    case FRAME_MSG_BUILD_CONTENT:
        if (!EntryOf(hdr)->m_made) EntryOf(hdr)->Make();
        break;
    case ENTRY_MSG_REFRESH: EntryOf(hdr)->Refresh(); return 1;
    case ENTRY_MSG_CHANGED: EntryOf(hdr)->Changed((unsigned)(uintptr_t)data); return 1;
    // The filter level has changed but the record has not, so redoing the description from the
    // record is enough.
    case UI_MSG_CHAT_FILTER_CHANGED:
        if (const PartyCliSearchEntry* entry = EntryOf(hdr)->Entry()) EntryOf(hdr)->Description(*entry);
        break;
    }
    return UiCtlInstanceProc<CPtSearchParty>(header, data, result);
}

unsigned PtSearchPartyCategoryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    uintptr_t word = (uintptr_t)data;
    switch (hdr.msgId) {
    case CATEGORY_MSG_ADD:
    case CATEGORY_MSG_ADD_QUIET: CategoryOf(hdr)->Add((uint32_t)word, hdr.msgId == CATEGORY_MSG_ADD); return 1;
    case CATEGORY_MSG_RESET_MARKS: CategoryOf(hdr)->Refilter(); return 1;
    case CATEGORY_MSG_OWN_SIZE:
        // Kept as well as passed on: Add() gives it to entries that arrive later.
        CategoryOf(hdr)->m_ownSize = (unsigned)word;
        CategoryOf(hdr)->EachEntry([&](FrameId item, unsigned) { Send(item, ENTRY_MSG_SIZE, word); });
        return 1;
    // The last step of the first fill, which leaves the header to it. The order is set only now: one sort of the
    // whole fill instead of a sorted insertion per entry, each a walk along the list.
    case CATEGORY_MSG_SORT:
        CtlFrameListSetSortHandler(CategoryOf(hdr)->List(), PtSearchPartyCompare);
        CategoryOf(hdr)->UpdateHeader();
        return 1;
    case CATEGORY_MSG_COUNT_SHOWN:
        ASSERT_TEXT(result, "countUnfiltered");
        *(unsigned*)result = CategoryOf(hdr)->m_countShown;
        return 1;
    case CATEGORY_MSG_REMOVE:
        ASSERT_TEXT(result, "wasRemoved");
        *(unsigned*)result = CategoryOf(hdr)->Remove((uint32_t)word);
        return 1;
    case CATEGORY_MSG_SELECT_FIRST: {
        FrameId item = 0;
        unsigned code = 0;
        // Looks among shown items only, so a filtered advert is not preselected. With none shown,
        // code stays 0 and the page takes that as no selection.
        CtlFrameListGetRelatedShownItem(CategoryOf(hdr)->List(), CTL_FRAME_LIST_FIRST, 0, &item, &code);
        if (item) CtlFrameListSelectItem(CategoryOf(hdr)->List(), code);
        if (result) *(unsigned*)result = code;
        return 1;
    }
    case CATEGORY_MSG_MARKS: CategoryOf(hdr)->MarksChanged((uint32_t)word); return 1;
    case CATEGORY_MSG_SELECT:
        // Search ids are nonzero, which leaves 0 free to mean "clear the selection".
        if (word)
            CtlFrameListSelectItem(CategoryOf(hdr)->List(), (unsigned)word);
        else
            CtlFrameListClearSelection(CategoryOf(hdr)->List());
        return 1;
    case CATEGORY_MSG_FILTER: CategoryOf(hdr)->Refilter(); return 1;
    case CATEGORY_MSG_REFRESH_ALL:
        CategoryOf(hdr)->EachEntry([&](FrameId item, unsigned) { Send(item, ENTRY_MSG_CHANGED, word); });
        return 1;
    case CATEGORY_MSG_CHANGE_ENTRY: {
        const uint32_t* words = (const uint32_t*)data;
        FrameId item = CtlFrameListGetItemFrameId(CategoryOf(hdr)->List(), words[0]);
        if (item) Send(item, ENTRY_MSG_CHANGED, words[1]);
        // Tells the page whether the entry is listed here. An answer of 0 makes it remove the
        // entry elsewhere and add it to this category.
        if (result) *(unsigned*)result = item != 0;
        return 1;
    }
    }
    return UiCtlInstanceProc<CPtSearchCategory>(header, data, result);
}

unsigned PtSearchPartyListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case PT_SEARCH_LIST_MSG_GET_SELECTION:
        ASSERT_TEXT(result, "selection");
        *(uint32_t*)result = PageOf(hdr)->m_selectedId;
        return 1;
    case PT_SEARCH_LIST_MSG_OWN_SIZE: PageOf(hdr)->ForAll(CATEGORY_MSG_OWN_SIZE, (uintptr_t)data); return 1;
    // Refilters all categories first, then shows or hides each by its new count, so one that has
    // just lost its last shown entry disappears.
    case PT_SEARCH_LIST_MSG_FILTER:
        PageOf(hdr)->ForAll(CATEGORY_MSG_FILTER);
        for (FrameId category : PageOf(hdr)->m_categories)
            CPtSearchPartyList::Visibility(category);
        return 1;
    default:
        // Relies on the search messages having consecutive ids between these two. A new one has to
        // lie inside this range and also be listed in PAGE_MSGS, or it will not reach OnUiMsg.
        if (hdr.msgId >= UI_MSG_PARTY_SEARCH_ADDED && hdr.msgId <= UI_MSG_PARTY_SEARCH_OWN_MARK_SET)
            PageOf(hdr)->OnUiMsg(hdr.msgId, data);
    }
    return UiCtlInstanceProc<CPtSearchPartyList>(header, data, result);
}

unsigned PtSearchHeroListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return RowsPageProc<CPtSearchHeroes>(hdr, data, result);
}

unsigned PtSearchHenchmanListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return RowsPageProc<CPtSearchHenchmen>(hdr, data, result);
}

const CodedString* PtHeroName(const HeroData& hero) {
    const CodedString* pair = GmProfessionPairText(hero.valueA, hero.valueB, (int)hero.level);
    // A name in the hero's data wins if it is present and literal, and goes in as plain text under
    // argument 8. Otherwise the name comes from the constant hero data as a text id, encoded and
    // passed under argument 11; without a record the id is 0.
    if (hero.name[0] && TextIsLiteral(hero.name)) return TextEncode(TEXT_NAME_LINE, 10u, pair, 8u, hero.name, 0u);
    const HeroClientData* record = ConstHeroGetClientData(hero.hero);
    return TextEncode(TEXT_NAME_LINE, 10u, pair, 11u, TextEncodeId(record ? record->name : 0), 0u);
}
