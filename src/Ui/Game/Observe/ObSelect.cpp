// The observer game browser: the games the mission client lists, grouped in collapsible categories and ordered by
// playing time, a card describing the selected game, the observe button, and the automatic pick that observes a
// random game after a countdown.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Const/ConstColor.h"
#include "Const/ConstMission.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/Observe/Observe.h"
#include "Ui/UiMissionPicture.h"

namespace {

constexpr float REFRESH_SECONDS = 15, CARD_TICK_SECONDS = 30, COUNTDOWN_SECONDS = 15;
constexpr uint32_t MINUTE_MS = 60000;
// Both timers can have the code 0 because they are set on different frames, the refresh on the
// browser and the other on the card.
constexpr unsigned TIMER_REFRESH = 0, TIMER_CARD = 0;
constexpr unsigned EVENT_KINDS = 24, CATEGORIES_WITH_FLAG = 9;
constexpr unsigned VIEW_STYLE = 0x20000, LIST_STYLE = 0x4200, HEADER_STYLE = 0x300, TEXT_STYLE = 0x80000,
                   CHECK_STYLE = CTL_BTN_STYLE_CHECKBOX;
constexpr unsigned NO_MOUSE = 0xFFFFFFFF;
constexpr uint32_t COLOR_TEXT = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8;
// A bit in the browser's m_flags: set while an observe request waits for its reply, which keeps
// the observe button disabled.
constexpr uint32_t PENDING = 1;
constexpr TextStringId TEXT_TITLE = 831, TEXT_EMPTY = 832, TEXT_CLOSE = 40, TEXT_OBSERVE = 827, TEXT_VERSUS = 833,
                       TEXT_SINGLE_TEAM = 834, TEXT_TWO_TEAMS = 835, TEXT_NO_TITLE = 3, TEXT_TIME = 829,
                       TEXT_EVENT_CATEGORY = 2663, TEXT_NUMBERED = 2670, TEXT_AUTO_PICK = 50512, TEXT_COUNTDOWN = 50511,
                       TEXT_PLAIN = 8;
constexpr unsigned MISSION_TYPE_ARENA = 3, MISSION_TYPE_CHALLENGE = 16, MISSION_ID_HALL = 75;

// What the list's children, categories and entries tell each other.
enum : unsigned {
    // The values overlap between receivers: FRAME_MSG_EX clears the selection when sent to a
    // category but means "normal" to an entry. A message must therefore go to a frame of the kind
    // in its prefix.
    LIST_MSG_REDRAW = FRAME_MSG_EX + 1,
    CATEGORY_MSG_CLEAR_SELECTION = FRAME_MSG_EX,
    CATEGORY_MSG_ADD = FRAME_MSG_EX + 2,
    CATEGORY_MSG_COLLECT = FRAME_MSG_EX + 3,
    CATEGORY_MSG_IS_EMPTY = FRAME_MSG_EX + 4,
    CATEGORY_MSG_GET_NAME = FRAME_MSG_EX + 5,
    CATEGORY_MSG_GET_SELECTION = FRAME_MSG_EX + 6,
    CATEGORY_MSG_REMOVE = FRAME_MSG_EX + 7,
    CATEGORY_MSG_SELECT_FIRST = FRAME_MSG_EX + 8,
    CATEGORY_MSG_GET_NUMBER = FRAME_MSG_EX + 9,
    ENTRY_MSG_NORMAL = FRAME_MSG_EX,
    ENTRY_MSG_SELECTED = FRAME_MSG_EX + 1,
    ENTRY_MSG_GET_MINUTES = FRAME_MSG_EX + 2,
};
enum : unsigned {
    // These overlap as well: FRAME_NOTIFY_EX + 2 is a selection when it comes from the list, but
    // an activation from a category or an entry. Each handler has to check which child is speaking
    // before it reads the id.
    LIST_NOTIFY_TOGGLED = FRAME_NOTIFY_EX,
    LIST_NOTIFY_ACTIVATED = FRAME_NOTIFY_EX + 1,
    LIST_NOTIFY_SELECTION = FRAME_NOTIFY_EX + 2,
    CATEGORY_NOTIFY_ACTIVATED = FRAME_NOTIFY_EX + 2,
    CATEGORY_NOTIFY_TOGGLED = FRAME_NOTIFY_EX + 3,
    CATEGORY_NOTIFY_SELECTION = FRAME_NOTIFY_EX + 5,
    ENTRY_NOTIFY_ACTIVATED = FRAME_NOTIFY_EX + 2,
    AUTO_PICK_NOTIFY_PICK = FRAME_NOTIFY_EX,
};

// Sends a number or key in place of the data pointer and returns the receiver's answer. The answer
// starts at 0, so a message that nobody answers reads as 0, which the callers treat as "no key".
unsigned Send(FrameId frame, unsigned msg, uintptr_t data) {
    unsigned answer = 0;
    FrameSendMsg(frame, msg, (void*)data, &answer);
    return answer;
}

uint32_t GameType(const MissionCliObservedGame& game) {
    return game.valueC;
}
uint32_t EventKind(const MissionCliObservedGame& game) {
    return game.valueD;
}
// Kinds 1 to 24 count as events; 0 and anything from 25 up do not.
bool IsEvent(uint32_t eventKind) {
    return eventKind >= 1 && eventKind <= EVENT_KINDS;
}

// A team's name as a coded text: the server's coded name, or its plain text wrapped.
const CodedString* TeamName(const MissionCliObservedTeam& team) {
    const char16_t* name = team.name ? team.name : u"";
    return TextIsLiteral(name) ? TextEncode(TEXT_PLAIN, 7u, name, 0u) : name;
}

// The game's title: one or two team names, or none for a count the server should not send.
const CodedString* GameTitle(const MissionCliObservedGame& game) {
    if (game.teamCount == 1) return TextEncode(TEXT_SINGLE_TEAM, 10u, TeamName(game.teams[0]), 0u);
    if (game.teamCount == 2)
        return TextEncode(TEXT_TWO_TEAMS, 10u, TeamName(game.teams[0]), 11u, TeamName(game.teams[1]), 0u);
    return TextEncodeId(TEXT_NO_TITLE);
}

// ---- Random pick ----

struct ObRandomPicker {
    TArray<uint32_t> bag, history, excluded;
    unsigned cursor = 0;
    uint32_t last = 0;
};
// Owned by ObContextCreate and ObContextDestroy and not by the browser, so the picks already made
// are remembered when the browser is closed and opened again. ObContextCreate has to run before
// the browser refreshes its list.
ObRandomPicker* s_picker;

ObRandomPicker& Picker() {
    ASSERT_TEXT(s_picker, "s_context");
    return *s_picker;
}

// A binary search, so the array must be in ascending order; on an unsorted one keys would be
// missed.
bool Contains(const TArray<uint32_t>& sorted, uint32_t key) {
    return std::binary_search(sorted.Ptr(), sorted.Term(), key);
}

// Swaps each position, from the last to the first, with a random one. An empty array never enters
// the loop, so there is no remainder by zero.
void Shuffle(TArray<uint32_t>& keys) {
    unsigned count = keys.Count();
    for (unsigned p = count; p-- > 0;)
        std::swap(keys[p], keys[RandUnsigned() % count]);
}

// ---- Entry ----

enum : unsigned { ENTRY_CHILD_ICON = 0, ENTRY_CHILD_EVENT = 1, ENTRY_CHILD_TITLE = 2, ENTRY_CHILD_SELECT = 3 };

// One row of a category's list. It copies the playing time for sorting and encodes its texts at
// creation, and it doesn't keep the pointer to the game. The colours and the selection frame
// change only when the category sends ENTRY_MSG_SELECTED or ENTRY_MSG_NORMAL.
class CObGameEntry : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The data points to the create parameter, which is itself the pointer to the game, hence
        // the two dereferences.
        const MissionCliObservedGame& game = **(const MissionCliObservedGame* const*)data;
        m_minutes = game.minutes;
        bool event = IsEvent(EventKind(game));
        FrameId selection = FrameCreate(m_frameId, 0, ENTRY_CHILD_SELECT, GmCtlSelectionProc, 0, u"Select");
        // The selection frame covers the whole row, so it goes on a lower layer than the icon and
        // the texts.
        FrameSetLayer(selection, -1);
        FrameId icon = FrameCreate(m_frameId, 0, ENTRY_CHILD_ICON, FrameDefProc, 0, u"Icon");
        // The icon index is stored plus one, so that "no icon", -1, becomes 0: icon 28 is stored
        // as 29 and icon 0 as 1.
        FrameSetUserData(icon, (uintptr_t)(ObGameIconOf(EventKind(game), game.map) + 1));
        if (event)
            FrameCreate(m_frameId, TEXT_STYLE, ENTRY_CHILD_EVENT, CtlTextProc,
                        (uintptr_t)TextEncodeId(ConstTournamentGetScheduleName(EventKind(game))), u"TxtEvent");
        FrameCreate(m_frameId, TEXT_STYLE, ENTRY_CHILD_TITLE, CtlTextProc, (uintptr_t)GameTitle(game), u"TxtTitle");
        // The event text exists only for event games, so each child is looked up and skipped when
        // it is not there. Show does the same.
        for (unsigned code : {ENTRY_CHILD_ICON, ENTRY_CHILD_EVENT, ENTRY_CHILD_TITLE})
            if (FrameId child = FrameGetChild(m_frameId, code)) FrameSetMouseFlags(child, 0, NO_MOUSE);
        FrameSetForm(m_frameId, event ? u"ObGameEntry-SpecialEvent" : u"ObGameEntry");
        Show(false);
    }
    void Show(bool selected) {
        uint32_t color = selected ? COLOR_SELECTED : COLOR_TEXT;
        for (unsigned code : {ENTRY_CHILD_EVENT, ENTRY_CHILD_TITLE})
            if (FrameId text = FrameGetChild(m_frameId, code))
                FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        Send(FrameGetChild(m_frameId, ENTRY_CHILD_SELECT), GM_CTL_SELECTION_MSG_SELECT, selected);
    }
    // A left press first asks the list to select this entry, and only then reports an activation
    // if the lowest mouse flag is set. The order matters: the activation makes the browser observe
    // its selected game, which must already be this one.
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        FrameNotify(m_frameId, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
        if (mouse.flags & 1) FrameNotify(m_frameId, ENTRY_NOTIFY_ACTIVATED, nullptr, nullptr);
    }
    void OnFrameMouseHover(void* data) override {
        FrameSendMsg(FrameGetChild(m_frameId, ENTRY_CHILD_SELECT), GM_CTL_SELECTION_MSG_HIGHLIGHT, data, nullptr);
    }
    // The title takes what the icon and the event text leave. With an event text 80 wide it starts
    // at 24 + 80 + 6 = 110, without one at 24; a row narrower than that gives it width 0 and not a
    // negative one.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float x = ROW, height = layout.height;
        FrameSetRect(FrameGetChild(m_frameId, ENTRY_CHILD_SELECT), {0, 0}, {layout.width, height});
        FrameSetRect(FrameGetChild(m_frameId, ENTRY_CHILD_ICON), {0, 0}, {ROW, ROW});
        if (FrameId event = FrameGetChild(m_frameId, ENTRY_CHILD_EVENT)) {
            float width = FrameGetPreferredSize(event).x;
            FrameSetRect(event, {x, 0}, {width, height});
            x += width + GAP;
        }
        FrameSetRect(FrameGetChild(m_frameId, ENTRY_CHILD_TITLE), {x, 0},
                     {layout.width > x ? layout.width - x : 0, height});
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = ROW;
    }

    static constexpr float ROW = 24, GAP = 6;
    uint32_t m_minutes = 0;
};

CObGameEntry* EntryOf(const FrameMsgHdr& hdr) {
    return static_cast<CObGameEntry*>(UiCtlInstanceGet(hdr));
}

// Nonzero when the first game has been playing longer than the second; equal times give 0 in both
// directions. The times compared are those copied when the entries were created.
int EntryCompare(FrameId a, FrameId b) {
    return Send(a, ENTRY_MSG_GET_MINUTES, 0) > Send(b, ENTRY_MSG_GET_MINUTES, 0);
}

// ---- Category ----

struct CategoryCreate {
    unsigned category;
    const CodedString* name;
};

// A header above a list of entries whose item codes are the game keys. Whether the list frame is
// shown is the only record of the open state: collecting, layout and measuring all read it through
// Open. Selections, activations and toggles are passed up to the game list.
class CObGameCategory : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const CategoryCreate& create = **(const CategoryCreate* const*)data;
        m_category = create.category;
        // The name is copied into the object because CATEGORY_MSG_GET_NAME hands out a pointer to
        // it whenever the categories are sorted, long after the create parameter is gone.
        StrCopy(m_name, create.name, std::size(m_name));
        FrameId header = FrameCreate(m_frameId, HEADER_STYLE, OB_CATEGORY_CHILD_HEADER, UiCtlGroupHeaderProc,
                                     (uintptr_t)m_name, nullptr);
        unsigned pref = ObGameCategoryPref(m_category);
        // The preference stores "collapsed", so a flag that was never set leaves the category
        // open. PREF_FLAGS stands for a category without a flag; it starts open and its state
        // isn't saved.
        bool open = pref == PREF_FLAGS || !PrefGetFlag(pref);
        Send(header, UI_CTL_GROUP_HEADER_MSG_OPEN, open);
        FrameId list = FrameCreate(m_frameId, LIST_STYLE, OB_CATEGORY_CHILD_LIST, CtlFrameListSelectProc, 0, nullptr);
        FrameSetMouseFlags(list, 0, NO_MOUSE);
        CtlFrameListSetSortHandler(list, EntryCompare);
        FrameShow(list, open);
    }
    FrameId List() const { return FrameGetChild(m_frameId, OB_CATEGORY_CHILD_LIST); }
    bool Open() const { return FrameIsShown(List()); }
    // Appends the keys to the caller's array without clearing it, so that one array can gather
    // several categories. The mode is tested against the whole category: a collapsed one adds
    // nothing in expanded mode, and an open one nothing in collapsed mode. Any other mode takes
    // both.
    void Collect(const ObCollect& collect) {
        if ((collect.mode == OB_COLLECT_COLLAPSED && Open()) || (collect.mode == OB_COLLECT_EXPANDED && !Open()))
            return;
        FrameId item = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(List(), CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
             CtlFrameListGetRelatedItem(List(), CTL_FRAME_LIST_NEXT, code, &item, &code))
            collect.keys->Add(code);
    }
    uint32_t Selection() const {
        unsigned code = 0;
        return CtlFrameListGetSelection(List(), &code) ? code : 0;
    }
    // Considers only entries that the list shows and returns 0 if there is none. Selecting goes
    // through the list control, so its selected notification colours the entry and travels up to
    // the game list like a click.
    uint32_t SelectFirst() {
        FrameId item = 0;
        unsigned code = 0;
        CtlFrameListGetRelatedShownItem(List(), CTL_FRAME_LIST_FIRST, 0, &item, &code);
        if (item) CtlFrameListSelectItem(List(), code);
        return item ? code : 0;
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == OB_CATEGORY_CHILD_HEADER) {
            if (notify.notifyId != UI_CTL_GROUP_HEADER_NOTIFY_OPEN) return;
            // The notification's data pointer is used as a flag: non-null means the header was
            // opened.
            bool open = notify.data != nullptr;
            unsigned pref = ObGameCategoryPref(m_category);
            // The flag is inverted as in OnFrameCreate. The list must be shown or hidden before
            // FrameUpdateRect, since the measured height depends on it, and before the
            // notification, since the browser answers by collecting the collapsed categories.
            if (pref != PREF_FLAGS) PrefSetFlag(pref, !open);
            FrameShow(List(), open);
            FrameUpdateRect(m_frameId);
            FrameNotify(m_frameId, CATEGORY_NOTIFY_TOGGLED, nullptr, nullptr);
            return;
        }
        if (notify.childCode != OB_CATEGORY_CHILD_LIST) return;
        // The list wraps what its items report: the outer notification says that an item spoke,
        // and its data points to the entry's own notification.
        if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM &&
            ((const FrameMsgNotify*)notify.data)->notifyId == ENTRY_NOTIFY_ACTIVATED)
            FrameNotify(m_frameId, CATEGORY_NOTIFY_ACTIVATED, nullptr, nullptr);
        if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
            // For selected and deselected the data is the item code, which is the game key. It
            // finds the entry to recolour here and is passed on as the selected key.
            Send(CtlFrameListGetItemFrameId(List(), (unsigned)(uintptr_t)notify.data), ENTRY_MSG_SELECTED, 0);
            FrameNotify(m_frameId, CATEGORY_NOTIFY_SELECTION, notify.data, nullptr);
        }
        // A deselection only recolours the entry and is not reported upwards. The game list clears
        // the other categories on every selection, and those deselections must not be taken for a
        // change of the selected game.
        if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED)
            Send(CtlFrameListGetItemFrameId(List(), (unsigned)(uintptr_t)notify.data), ENTRY_MSG_NORMAL, 0);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        Stack([&](FrameId child) { FrameSetMargins(child, FILL_H | TOP | STACK_V, &rect, nullptr); });
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        MathRect rect = {0, 0, measure.width, measure.height};
        Vec2 size = {};
        Stack([&](FrameId child) { FrameMarginsOccupy(child, FILL_H | TOP | STACK_V, &rect, &size, nullptr); });
        measure.size[0] = measure.width;
        measure.size[1] = size.y;
    }
    // The list is left out while collapsed, so the category shrinks to its header. Layout and
    // measuring both use this, which keeps the measured height in step with the placement.
    template <typename Place> void Stack(Place place) {
        place(FrameGetChild(m_frameId, OB_CATEGORY_CHILD_HEADER));
        if (Open()) place(List());
    }

    unsigned m_category = 0;
    CodedString m_name[64] = {};
};

CObGameCategory* CategoryOf(const FrameMsgHdr& hdr) {
    return static_cast<CObGameCategory*>(UiCtlInstanceGet(hdr));
}

// Orders by category number first and compares names only within one number, which happens when
// several event kinds have categories of their own. The names are compared in coded form, not as
// the displayed text.
int CategoryCompare(FrameId a, FrameId b) {
    unsigned na = Send(a, CATEGORY_MSG_GET_NUMBER, 0), nb = Send(b, CATEGORY_MSG_GET_NUMBER, 0);
    if (na != nb) return na > nb;
    const CodedString *nameA = nullptr, *nameB = nullptr;
    FrameSendMsg(a, CATEGORY_MSG_GET_NAME, nullptr, &nameA);
    FrameSendMsg(b, CATEGORY_MSG_GET_NAME, nullptr, &nameB);
    return StrCmp(nameA, nameB) > 0;
}

// ---- Game card ----

enum : unsigned {
    // The order matters: everything up to CARD_TIME is created as a text, the rest as plain
    // frames. Team 2's name and tabard must directly follow team 1's, because ShowGame adds the
    // team index to the code.
    CARD_TEAM_1 = 0,
    CARD_TEAM_2 = 1,
    CARD_VERSUS = 2,
    CARD_MISSION = 3,
    CARD_TIME = 4,
    CARD_TABARD_1 = 5,
    CARD_TABARD_2 = 6,
    CARD_IMAGE = 7,
    CARD_CHILDREN = 8,
};
// The card's layout when the form file has none: the mission over its picture, the teams and the time below.
constexpr unsigned CARD_WIDTH = 200, CARD_HEIGHT = 288, CARD_PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr FrameFormControl kCardForm[] = {
    {CARD_MISSION, 8, 8, 184, 20, CARD_PLACED | FORM_CTL_RIGHT, 0, 0},
    {CARD_IMAGE, 8, 32, 184, 104, CARD_PLACED | FORM_CTL_RIGHT, 0, 0},
    {CARD_TEAM_1, 8, 144, 184, 20, CARD_PLACED | FORM_CTL_RIGHT, 0, 0},
    {CARD_VERSUS, 8, 166, 184, 20, CARD_PLACED | FORM_CTL_RIGHT, 0, 0},
    {CARD_TEAM_2, 8, 188, 184, 20, CARD_PLACED | FORM_CTL_RIGHT, 0, 0},
    {CARD_TABARD_1, 8, 212, 40, 40, CARD_PLACED, 0, 0},
    {CARD_TABARD_2, 152, 212, 40, 40, CARD_PLACED, 0, 0},
    {CARD_TIME, 8, 260, 184, 20, CARD_PLACED | FORM_CTL_RIGHT, 0, 0},
};
// Indexed by the child codes above, so the two must be kept in the same order.
constexpr const char16_t* CARD_NAMES[CARD_CHILDREN] = {u"TxtTeam1", u"TxtTeam2",    u"TxtVersus",   u"TxtMission",
                                                       u"TxtTime",  u"TabardTeam1", u"TabardTeam2", u"ImgMission"};

// Shows one game, or nothing for key 0. The game is looked up by key and not kept; only the key
// and the minutes remain, and the card counts the minutes on by itself between two calls of
// ShowGame.
class CObGameCard : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        for (unsigned code = 0; code < CARD_CHILDREN; ++code) {
            bool text = code <= CARD_TIME;
            FrameId child = FrameCreate(m_frameId, text ? TEXT_STYLE : 0, code, text ? CtlTextProc : FrameDefProc, 0,
                                        CARD_NAMES[code]);
            FrameShow(child, false);
        }
        CtlTextSetCodedText(Child(CARD_VERSUS), TextEncodeId(TEXT_VERSUS));
        FrameRegisterForm(m_frameId, u"ObGameCard", CARD_WIDTH, CARD_HEIGHT, std::size(kCardForm), kCardForm);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = CARD_WIDTH;
        measure.size[1] = measure.height;
    }
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // Called with 0 to empty the card. A key whose game can no longer be found is logged and also
    // leaves the card empty. The timer is stopped first, so it runs again only if a game is really
    // shown.
    void ShowGame(uint32_t gameKey) {
        m_gameKey = gameKey;
        FrameKillTimer(m_frameId, TIMER_CARD);
        const MissionCliObservedGame* game = gameKey ? MissionCliFindObservedGame(gameKey) : nullptr;
        if (gameKey && !game) LogMsgA(LOG_TYPE_ERROR, "Observe: game %u is gone", gameKey);
        // The picture gets its map when it is created, so it is destroyed and made anew for each
        // game. It keeps the same child code and name, by which the form places it.
        if (FrameId image = Child(CARD_IMAGE)) FrameDestroy(image);
        if (game) FrameCreate(m_frameId, 0, CARD_IMAGE, UiMissionPictureProc, game->map, CARD_NAMES[CARD_IMAGE]);
        // Shows or hides all children alike; the team loop below then hides the tabards that
        // aren't needed, so it has to come after this.
        for (unsigned code = 0; code < CARD_CHILDREN; ++code)
            if (FrameId child = Child(code)) FrameShow(child, game != nullptr);
        if (!game) return;
        for (unsigned team = 0; team < 2; ++team) {
            const MissionCliObservedTeam& t = game->teams[team];
            bool present = team < game->teamCount;
            // Colour 0 means that the team has none and the normal text colour is used. The second
            // team's colour and name count only if teamCount covers it.
            uint32_t color = present && t.colour ? ConstColorGetTeamLightColor(t.colour) : COLOR_TEXT;
            FrameId name = Child(CARD_TEAM_1 + team);
            CtlTextSetCodedText(name, present ? TeamName(t) : TextEncodeId(TEXT_SINGLE_TEAM));
            FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
            // A tabard appears only for a team that is present and has a colour or a cape.
            FrameShow(Child(CARD_TABARD_1 + team), present && (t.colour || t.capeFlag));
        }
        const MissionClientData* mission = ConstMissionGetClientData(game->map);
        CtlTextSetCodedText(Child(CARD_MISSION), mission ? TextEncodeId(mission->name) : TextEncodeId(TEXT_NO_TITLE));
        m_minutes = game->minutes;
        m_shownMs = TimeGetMs();
        WriteTime();
        FrameSetTimer(m_frameId, TIMER_CARD, CARD_TICK_SECONDS);
    }
    void WriteTime() {
        CtlTextSetCodedText(Child(CARD_TIME),
                            TextEncode(TEXT_TIME, 10u, ConstTimeGetElapsedTextOf(m_minutes * 60), 0u));
    }
    void OnFrameTimer(void*) override {
        if (!m_gameKey) return;
        // The timer is set again before the early return below; otherwise the first tick with less
        // than a minute passed would be the last.
        FrameSetTimer(m_frameId, TIMER_CARD, CARD_TICK_SECONDS);
        // The unsigned difference stays right when the millisecond clock wraps around. At 30000 ms
        // nothing changes; at 60500 ms the division gives 1 and the card shows one minute more.
        uint32_t passed = TimeGetMs() - m_shownMs;
        if (passed < MINUTE_MS) return;
        m_minutes += passed / MINUTE_MS;
        m_shownMs = TimeGetMs();
        WriteTime();
    }

    uint32_t m_gameKey = 0, m_minutes = 0, m_shownMs = 0;
};

CObGameCard* CardOf(const FrameMsgHdr& hdr) {
    return static_cast<CObGameCard*>(UiCtlInstanceGet(hdr));
}

// ---- Game list ----

class CObGameList : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        const CtlViewFrame content = {0, CtlFrameListSelectProc, 0};
        FrameId view =
            FrameCreate(m_frameId, VIEW_STYLE, OB_LIST_CHILD_VIEW, UiCtlViewProc, (uintptr_t)&content, nullptr);
        FrameAddClass(view, UiCtlBorderProc, 0);
        CtlFrameListSetSortHandler(Categories(), CategoryCompare);
        FrameCreate(m_frameId, 0, OB_LIST_CHILD_CARD, ObGameCardProc, 0, nullptr);
    }
    FrameId Categories() const { return CtlViewGetContent(FrameGetChild(m_frameId, OB_LIST_CHILD_VIEW)); }
    FrameId Card() const { return FrameGetChild(m_frameId, OB_LIST_CHILD_CARD); }
    // The next item is fetched before the callback runs, so the callback may remove the current
    // category, as Remove does. There is no way to stop early; a callback that is finished has to
    // return at once on the later calls.
    template <typename Each> void EachCategory(Each each) {
        FrameId item = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(Categories(), CTL_FRAME_LIST_FIRST, 0, &item, &code); item;) {
            FrameId next = 0;
            unsigned nextCode = 0;
            CtlFrameListGetRelatedItem(Categories(), CTL_FRAME_LIST_NEXT, code, &next, &nextCode);
            each(item, code);
            item = next;
            code = nextCode;
        }
    }
    void Add(const MissionCliObservedGame& game) {
        // An unknown game type is logged but still listed, under the category for other games.
        unsigned category = ObGameCategoryOf(GameType(game), EventKind(game));
        if (category == OB_CATEGORY_OTHER)
            LogMsgA(LOG_TYPE_ERROR, "Observe: game %u has the unknown game type %u", game.gameKey, GameType(game));
        uint32_t code = ObGameCategoryCode(category, EventKind(game));
        FrameId item = CtlFrameListGetItemFrameId(Categories(), code);
        // The category code decides whether the game joins an existing category or starts a new
        // one, so games with the same code always share a header.
        if (!item) {
            const CategoryCreate create = {category, ObGameCategoryName(category, GameType(game), EventKind(game))};
            item = CtlFrameListAddItem(Categories(), 0, code, ObGameCategoryProc, (uintptr_t)&create);
        }
        // The address of the pointer isn't needed here: the pointer itself is the create
        // parameter, and the entry reads the game through it while it is being created.
        const MissionCliObservedGame* pointer = &game;
        CtlFrameListAddItem(FrameGetChild(item, OB_CATEGORY_CHILD_LIST), 0, game.gameKey, ObGameEntryProc,
                            (uintptr_t)pointer);
        // The category has grown by one entry, so its size must be worked out again.
        FrameUpdateRect(item);
    }
    void Remove(uint32_t gameKey) {
        EachCategory([&](FrameId category, unsigned code) {
            FrameId list = FrameGetChild(category, OB_CATEGORY_CHILD_LIST);
            if (!CtlFrameListGetItemFrameId(list, gameKey)) return;
            // Takes the game out of its category, then the category itself if that was its last
            // game. Categories without this key were left at the test above.
            CtlSendValue86(list, gameKey);
            if (CtlFrameListIsEmpty(list)) CtlSendValue86(Categories(), code);
        });
        // If the selected game goes, the card is emptied and a selection of 0 is reported. The
        // browser then forgets its key and disables the observe button, and the rest of its
        // refresh selects another game.
        if (gameKey != m_selected) return;
        m_selected = 0;
        Send(Card(), OB_CARD_MSG_SHOW, 0);
        FrameNotify(m_frameId, LIST_NOTIFY_SELECTION, nullptr, nullptr);
    }
    void Collect(const ObCollect& collect) {
        EachCategory([&](FrameId category, unsigned) {
            FrameSendMsg(category, CATEGORY_MSG_COLLECT, (void*)&collect, nullptr);
        });
    }
    // Takes the first entry of the first category that is shown and open. Once a key is found, the
    // remaining categories are skipped; 0 means that nothing could be selected.
    uint32_t SelectFirst() {
        uint32_t key = 0;
        EachCategory([&](FrameId category, unsigned code) {
            if (key || !CtlFrameListIsItemShown(Categories(), code)) return;
            FrameId list = FrameGetChild(category, OB_CATEGORY_CHILD_LIST);
            if (!FrameIsShown(list)) return;
            key = Send(category, CATEGORY_MSG_SELECT_FIRST, 0);
        });
        return key;
    }
    void Select(FrameId from, uint32_t key) {
        // The category that reported the selection is left alone; clearing it too would drop the
        // entry just selected.
        EachCategory([&](FrameId category, unsigned) {
            if (category != from) Send(category, CATEGORY_MSG_CLEAR_SELECTION, 0);
        });
        m_selected = key;
        Send(Card(), OB_CARD_MSG_SHOW, key);
        FrameNotify(m_frameId, LIST_NOTIFY_SELECTION, (void*)(uintptr_t)key, nullptr);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != OB_LIST_CHILD_VIEW || notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) return;
        // The categories are items of a list inside the view, so what they report arrives wrapped:
        // the inner notification carries the category's own id, frame and data.
        const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
        switch (item.notifyId) {
        case CATEGORY_NOTIFY_TOGGLED: FrameNotify(m_frameId, LIST_NOTIFY_TOGGLED, nullptr, nullptr); break;
        case CATEGORY_NOTIFY_ACTIVATED: FrameNotify(m_frameId, LIST_NOTIFY_ACTIVATED, nullptr, nullptr); break;
        case CATEGORY_NOTIFY_SELECTION: Select(item.childId, (uint32_t)(uintptr_t)item.data); break;
        }
    }
    // The categories on the left, the card on the right.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // The card gets its preferred width but at most half of the room: 200 of 600, but 150 of
        // 300.
        float cardWidth = std::min(FrameGetPreferredSize(Card()).x, layout.width / 2);
        FrameSetRect(FrameGetChild(m_frameId, OB_LIST_CHILD_VIEW), {0, 0}, {layout.width - cardWidth, layout.height});
        FrameSetRect(Card(), {layout.width - cardWidth, 0}, {cardWidth, layout.height});
    }

    uint32_t m_selected = 0;
};

CObGameList* ListOf(const FrameMsgHdr& hdr) {
    return static_cast<CObGameList*>(UiCtlInstanceGet(hdr));
}

// ---- Automatic pick ----

class CObAutoPick : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId check = FrameCreate(m_frameId, CHECK_STYLE, OB_AUTO_PICK_CHILD_CHECK, UiCtlBtnProc,
                                    (uintptr_t)TextEncodeId(TEXT_AUTO_PICK), nullptr);
        FrameCreate(m_frameId, TEXT_STYLE, OB_AUTO_PICK_CHILD_COUNTDOWN, CtlTextProc, 0, nullptr);
        bool on = PrefGetFlag(PREF_FLAG_OBSERVE_AUTO_PICK) != 0;
        CtlSendValue85(check, on);
        SetRunning(on);
    }
    FrameId Countdown() const { return FrameGetChild(m_frameId, OB_AUTO_PICK_CHILD_COUNTDOWN); }
    void SetRunning(bool on) {
        FrameShow(Countdown(), on);
        FrameSetRenderMsg(m_frameId, on);
        if (on) Restart();
    }
    void Restart() {
        m_left = COUNTDOWN_SECONDS;
        // No countdown value is -1, so this makes WriteCountdown write the text even if the number
        // is the one last shown.
        m_shown = -1;
        FrameSetRenderMsg(m_frameId, 1);
        WriteCountdown();
    }
    void WriteCountdown() {
        // Rounded up, so 14.2 seconds left reads 15 and 0 appears only when the time is over. The
        // text is encoded again only when the whole number changes, not on each frame.
        int seconds = (int)std::ceil(m_left);
        if (seconds == m_shown) return;
        m_shown = seconds;
        char16_t number[16];
        StrPrintf(number, std::size(number), u" %d", seconds);
        CtlTextSetCodedText(Countdown(), TextEncode(TEXT_COUNTDOWN, 7u, number, 0u));
    }
    void OnFrameUpdate(void* data) override {
        if (!FrameIsShown(Countdown())) return;
        // The update's data is the time passed since the last one, in seconds, as a float.
        m_left -= *(const float*)data;
        if (m_left > 0) return WriteCountdown();
        m_left = 0;
        WriteCountdown();
        // Updates are switched off before the notification, because the browser may answer it with
        // a restart that switches them on again. The other way round, the new countdown would be
        // stopped at once.
        FrameSetRenderMsg(m_frameId, 0);
        FrameNotify(m_frameId, AUTO_PICK_NOTIFY_PICK, nullptr, nullptr);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != OB_AUTO_PICK_CHILD_CHECK) return;
        if (notify.notifyId != CTL_BTN_NOTIFY_CHECKED && notify.notifyId != CTL_BTN_NOTIFY_UNCHECKED) return;
        bool on = notify.notifyId == CTL_BTN_NOTIFY_CHECKED;
        PrefSetFlag(PREF_FLAG_OBSERVE_AUTO_PICK, on);
        SetRunning(on);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameId check = FrameGetChild(m_frameId, OB_AUTO_PICK_CHILD_CHECK);
        float width = FrameGetPreferredSize(check).x;
        FrameSetRect(check, {0, 0}, {width, layout.height});
        FrameSetRect(Countdown(), {width, 0}, {layout.width > width ? layout.width - width : 0, layout.height});
    }

    float m_left = 0;
    int m_shown = -1;
};

CObAutoPick* AutoPickOf(const FrameMsgHdr& hdr) {
    return static_cast<CObAutoPick*>(UiCtlInstanceGet(hdr));
}

// ---- Browser ----

class CObSelect : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameCreate(m_frameId, 0, OB_SELECT_CHILD_TITLE, UiCtlTitleTextProc, (uintptr_t)TextEncodeId(TEXT_TITLE),
                    nullptr);
        // The list stays hidden and the empty text visible until the first refresh brings games.
        FrameShow(FrameCreate(m_frameId, 0, OB_SELECT_CHILD_LIST, ObGameListProc, 0, nullptr), false);
        const CtlViewFrame empty = {TEXT_STYLE, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_EMPTY)};
        FrameAddClass(FrameCreate(m_frameId, 0, OB_SELECT_CHILD_EMPTY, UiCtlViewProc, (uintptr_t)&empty, nullptr),
                      UiCtlBorderProc, 0);
        FrameCreate(m_frameId, 0, OB_SELECT_CHILD_CLOSE, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_CLOSE), nullptr);
        FrameEnable(FrameCreate(m_frameId, 0, OB_SELECT_CHILD_OBSERVE, UiCtlBtnProc,
                                (uintptr_t)TextEncodeId(TEXT_OBSERVE), nullptr),
                    0);
        FrameCreate(m_frameId, 0, OB_SELECT_CHILD_AUTO_PICK, ObAutoPickProc, 0, nullptr);
        FrameRegisterMsg(m_frameId, UI_MSG_OBSERVE_LIST_REFRESH);
        FrameRegisterMsg(m_frameId, UI_MSG_OBSERVE_REPLY);
        FrameSetTimer(m_frameId, TIMER_REFRESH, REFRESH_SECONDS);
        MissionCliRequestObservedGames();
    }
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return Child(OB_SELECT_CHILD_LIST); }
    void UpdateObserveButton() { FrameEnable(Child(OB_SELECT_CHILD_OBSERVE), m_selected && !(m_flags & PENDING)); }
    void Collect(unsigned mode, TArray<uint32_t>* keys) {
        ObCollect collect = {mode, keys};
        FrameSendMsg(List(), OB_LIST_MSG_COLLECT, &collect, nullptr);
    }
    // Compares the keys in the list with the games the client now has, removes those that are gone
    // and adds the new ones. Games found in both keep their entry, and with it the selection.
    void Refresh() {
        TArray<uint32_t> old;
        Collect(OB_COLLECT_ALL, &old);
        // Both arrays are sorted because the two comparisons below are binary searches.
        std::sort(old.Ptr(), old.Term());
        TArray<const MissionCliObservedGame*> games;
        for (unsigned i = 0; i < MissionCliGetObservedGameCount(); ++i)
            if (const MissionCliObservedGame* game = MissionCliGetObservedGame(i)) games.Add(game);
        std::sort(games.Ptr(), games.Term(), [](auto* a, auto* b) { return a->gameKey < b->gameKey; });
        auto listed = [&](uint32_t key) {
            // The search compares a key with a game in both directions, hence the two KeyOf
            // overloads.
            return std::binary_search(games.Ptr(), games.Term(), key,
                                      [](auto l, auto r) { return KeyOf(l) < KeyOf(r); });
        };
        for (unsigned i = 0; i < old.Count(); ++i)
            if (!listed(old[i])) Send(List(), OB_LIST_MSG_REMOVE, old[i]);
        for (unsigned i = 0; i < games.Count(); ++i)
            if (!Contains(old, games[i]->gameKey)) FrameSendMsg(List(), OB_LIST_MSG_ADD, (void*)games[i], nullptr);
        // Runs after the removals and additions, because it reads the keys back from the list.
        UpdatePicker();
        // Fills an empty selection, at the first refresh or after the selected game was removed;
        // the player's own choice is left as it is.
        if (!m_selected) {
            m_selected = Send(List(), OB_LIST_MSG_SELECT_FIRST, 0);
            UpdateObserveButton();
        }
        FrameShow(List(), games.Count() != 0);
        FrameShow(Child(OB_SELECT_CHILD_EMPTY), games.Count() == 0);
        FrameInvalidateRect(m_frameId);
    }
    static uint32_t KeyOf(uint32_t key) { return key; }
    static uint32_t KeyOf(const MissionCliObservedGame* game) { return game->gameKey; }
    // Collects the collapsed keys first and sorts only them, then appends the expanded ones. With
    // 3 collapsed and 5 expanded games the picker gets 8 keys, of which the first 3 are excluded
    // and in order.
    void UpdatePicker() {
        TArray<uint32_t> keys;
        Collect(OB_COLLECT_COLLAPSED, &keys);
        std::sort(keys.Ptr(), keys.Term());
        unsigned excluded = keys.Count();
        Collect(OB_COLLECT_EXPANDED, &keys);
        ObRandomPickerUpdate(keys.Ptr(), keys.Count(), excluded);
    }
    // Opening or collapsing a category changes which games may be picked, not which exist, so the
    // bag and the history are left alone.
    void UpdateExcluded() {
        TArray<uint32_t> keys;
        Collect(OB_COLLECT_COLLAPSED, &keys);
        std::sort(keys.Ptr(), keys.Term());
        ObRandomPickerSetExcluded(keys.Ptr(), keys.Count());
    }
    // Marks the request as pending before sending it. The reply message clears the mark and
    // enables the button again.
    void Observe() {
        if (!m_selected) return;
        m_flags |= PENDING;
        UpdateObserveButton();
        MissionCliObserveGame(m_selected);
    }
    void AutoPick() {
        uint32_t key = ObRandomPickerPick();
        // The picker may have nothing to offer, or its key may belong to a game that ended since
        // the last refresh. The countdown has stopped by now, so without the restart no further
        // pick would be tried.
        if (!key || !MissionCliFindObservedGame(key)) {
            Send(Child(OB_SELECT_CHILD_AUTO_PICK), OB_AUTO_PICK_MSG_RESTART, 0);
            return;
        }
        m_selected = key;
        Observe();
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case OB_SELECT_CHILD_LIST:
            if (notify.notifyId == LIST_NOTIFY_TOGGLED) UpdateExcluded();
            if (notify.notifyId == LIST_NOTIFY_ACTIVATED) Observe();
            if (notify.notifyId == LIST_NOTIFY_SELECTION) {
                m_selected = (uint32_t)(uintptr_t)notify.data;
                UpdateObserveButton();
            }
            return;
        case OB_SELECT_CHILD_CLOSE:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameClose(m_frameId);
            return;
        case OB_SELECT_CHILD_OBSERVE:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Observe();
            return;
        case OB_SELECT_CHILD_AUTO_PICK:
            if (notify.notifyId == AUTO_PICK_NOTIFY_PICK) AutoPick();
            return;
        }
    }
    void OnFrameTimer(void* data) override {
        if (((const FrameMsgTimer*)data)->code != TIMER_REFRESH) return;
        MissionCliRequestObservedGames();
        FrameSetTimer(m_frameId, TIMER_REFRESH, REFRESH_SECONDS);
    }
    void OnUiMsg(unsigned msgId) {
        if (msgId == UI_MSG_OBSERVE_LIST_REFRESH) return Refresh();
        // The other registered message is the reply: whatever the outcome, the request is over and
        // the button depends on the selection alone again.
        m_flags &= ~PENDING;
        UpdateObserveButton();
    }
    // Title at the top; the buttons and the pick option in the bottom row; the list or the empty text between.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameId title = Child(OB_SELECT_CHILD_TITLE);
        float titleHeight = FrameGetPreferredSize(title).y;
        FrameSetRect(title, {0, layout.height - titleHeight}, {layout.width, titleHeight});
        float row = 0, x = layout.width;
        for (unsigned code : {OB_SELECT_CHILD_CLOSE, OB_SELECT_CHILD_OBSERVE})
            row = std::max(row, FrameGetPreferredSize(Child(code)).y);
        // Placed from the right edge inwards. In a width of 600 with buttons of 120, close takes
        // 480 to 600 and observe 356 to 476, which leaves 352 for the automatic pick.
        for (unsigned code : {OB_SELECT_CHILD_CLOSE, OB_SELECT_CHILD_OBSERVE}) {
            float width = std::max(FrameGetPreferredSize(Child(code)).x, BUTTON_MIN);
            x -= width;
            FrameSetRect(Child(code), {x, 0}, {width, row});
            x -= GAP;
        }
        FrameSetRect(Child(OB_SELECT_CHILD_AUTO_PICK), {0, 0}, {x > 0 ? x : 0, row});
        float bottom = row + GAP, top = layout.height - titleHeight - GAP;
        // The list and the empty text get the same rectangle, since Refresh shows just one of
        // them.
        for (unsigned code : {OB_SELECT_CHILD_LIST, OB_SELECT_CHILD_EMPTY})
            FrameSetRect(Child(code), {0, bottom}, {layout.width, top > bottom ? top - bottom : 0});
    }

    static constexpr float GAP = 4, BUTTON_MIN = 120;
    uint32_t m_flags = 0;
    uint32_t m_selected = 0;
};

CObSelect* SelectOf(const FrameMsgHdr& hdr) {
    return static_cast<CObSelect*>(UiCtlInstanceGet(hdr));
}

} // namespace

unsigned ObGameCategoryOf(uint32_t gameType, uint32_t eventKind) {
    // Indexed by the game type: type 1 gives category 7 and type 9 category 1. Type 0 is decided
    // by the event kind below and never reads its slot; a type from 10 up is put under other
    // games.
    static const unsigned kByType[] = {0, 7, 3, 4, 5, 8, 9, 6, 2, 1};
    if (gameType == 0)
        return IsEvent(eventKind) ? OB_CATEGORY_EVENT : eventKind == 0 ? OB_CATEGORY_SCHEDULED : OB_CATEGORY_LATE_EVENT;
    return gameType < std::size(kByType) ? kByType[gameType] : OB_CATEGORY_OTHER;
}

const CodedString* ObGameCategoryName(unsigned category, uint32_t gameType, uint32_t eventKind) {
    if (category == OB_CATEGORY_EVENT) return TextEncodeId(TEXT_EVENT_CATEGORY);
    if (category >= OB_CATEGORY_SCHEDULED && category <= OB_CATEGORY_LATE_EVENT) {
        // A kind without a schedule name still gets a title, made from its number.
        if (TextStringId name = ConstTournamentGetScheduleName(eventKind)) return TextEncodeId(name);
        return TextEncode(TEXT_NUMBERED, 1u, eventKind, 0u);
    }
    if (category == OB_CATEGORY_OTHER) return TextEncode(TEXT_NUMBERED, 1u, gameType, 0u);
    return TextEncodeId(ConstObserveGetCategoryName(gameType));
}

// Only categories 0 to 8 have a flag of their own. PREF_FLAGS is the answer for the others, and
// callers must test for it before they read or set a flag.
unsigned ObGameCategoryPref(unsigned category) {
    return category < CATEGORIES_WITH_FLAG ? PREF_FLAG_OBSERVE_CATEGORY_0 + category : PREF_FLAGS;
}

// The list code of a category, with the number above the low 8 bits. A category in the scheduled
// range adds its event kind, so each kind gets a header of its own: category 2 with kind 5 would
// give 0x205. Outside that range the low bits are 0 and all kinds share one header.
uint32_t ObGameCategoryCode(unsigned category, uint32_t eventKind) {
    bool scheduled = category >= OB_CATEGORY_SCHEDULED && category <= OB_CATEGORY_LATE_EVENT;
    return category << 8 | (scheduled ? eventKind & 0xFF : 0);
}

// The event kind decides first: 1 to 3 give 22 to 24, 4 to 12 give their own number, 13 gives 29
// and 14 gives 28. For any other kind the mission decides, and -1 means no icon.
int ObGameIconOf(uint32_t eventKind, uint32_t missionId) {
    if (eventKind == 1 || eventKind == 2 || eventKind == 3) return (int)eventKind + 21;
    if (eventKind >= 4 && eventKind <= 12) return (int)eventKind;
    if (eventKind == 13) return 29;
    if (eventKind == 14) return 28;
    const MissionClientData* mission = ConstMissionGetClientData(missionId);
    if (!mission) return -1;
    if (mission->type == MISSION_TYPE_ARENA) return 0;
    if (mission->type == MISSION_TYPE_CHALLENGE) return 30;
    if (missionId == MISSION_ID_HALL) return 3;
    // An index of 7 or more gives icon 2, 1 to 6 give icon 1, and 0 gives none.
    return mission->observeIndex >= 7 ? 2 : mission->observeIndex >= 1 ? 1 : -1;
}

// Brings the picker in line with the games that exist now. The first excludedCount keys must be
// sorted, as they become the excluded set; the rest may come in any order, because a sorted copy
// is made for the searches.
void ObRandomPickerUpdate(const uint32_t* keys, unsigned count, unsigned excludedCount) {
    ObRandomPicker& p = Picker();
    ObRandomPickerSetExcluded(keys, excludedCount);
    TArray<uint32_t> given;
    given.SetCount(count);
    std::copy(keys, keys + count, given.Ptr());
    std::sort(given.Ptr(), given.Term());
    // Walking backwards lets an entry be deleted without disturbing the indices still to be
    // visited.
    for (unsigned i = p.bag.Count(); i-- > 0;)
        if (!Contains(given, p.bag[i])) p.bag.DeleteUnordered(i);
    for (unsigned i = p.history.Count(); i-- > 0;) {
        if (Contains(given, p.history[i])) continue;
        // The history keeps its order, and the cursor moves along with it: with three keys and the
        // cursor at 2, removing the first leaves it at 1, still on the same key.
        p.history.DeleteOrdered(i);
        if (i < p.cursor) --p.cursor;
    }
    if (p.cursor > p.history.Count()) p.cursor = p.history.Count();
    for (unsigned i = 0; i < count; ++i) {
        uint32_t key = keys[i];
        // Only keys in neither array are new. A game already picked must not return to the bag, or
        // it would count as not yet seen.
        if (std::find(p.bag.Ptr(), p.bag.Term(), key) == p.bag.Term() &&
            std::find(p.history.Ptr(), p.history.Term(), key) == p.history.Term())
            p.bag.Add(key);
    }
    Shuffle(p.bag);
}

// The keys must be in ascending order, since picking looks them up with a binary search.
void ObRandomPickerSetExcluded(const uint32_t* sortedKeys, unsigned count) {
    ObRandomPicker& p = Picker();
    p.excluded.SetCount(count);
    std::copy(sortedKeys, sortedKeys + count, p.excluded.Ptr());
}

// Offers games not yet picked first. When the bag is empty or holds only excluded keys, it goes
// back through the history, skipping the last pick and the excluded games. It returns 0 if nothing
// fits, for example when the only game was also the last pick.
uint32_t ObRandomPickerPick() {
    ObRandomPicker& p = Picker();
    for (unsigned i = 0; i < p.bag.Count(); ++i) {
        uint32_t key = p.bag[i];
        if (Contains(p.excluded, key)) continue;
        p.bag.DeleteUnordered(i);
        p.history.Add(key);
        // The cursor goes behind the newest entry, so a later walk through the history starts from
        // there.
        p.cursor = p.history.Count();
        p.last = key;
        return key;
    }
    unsigned count = p.history.Count();
    // Allows one reshuffle, and only if the cursor starts below the last entry. With three keys
    // picked and the cursor at 3, two calls return the second and the first; the next finds the
    // cursor at 0, shuffles and starts again from index 2.
    bool jump = count > 1 && p.cursor + 1 < count;
    if (p.cursor > count) p.cursor = count;
    for (;;) {
        if (p.cursor == 0) {
            // The reshuffle is used up after one time, which ends the loop even if every key is
            // excluded. The cursor then stays at 0, so a later call with at least two keys may
            // shuffle again.
            if (!jump) return 0;
            jump = false;
            Shuffle(p.history);
            p.cursor = count - 1;
        } else {
            --p.cursor;
        }
        uint32_t key = p.history[p.cursor];
        if (key != p.last && !Contains(p.excluded, key)) {
            p.last = key;
            return key;
        }
    }
}

// Must not be called twice without ObContextDestroy in between.
void ObContextCreate() {
    ASSERT_TEXT(!s_picker, "!s_context");
    s_picker = new (ALLOCZERO(sizeof(ObRandomPicker))) ObRandomPicker();
}

// Does nothing if there is no picker. The object was built in memory from ALLOCZERO, so its
// destructor is called by hand before that memory is freed.
void ObContextDestroy() {
    if (!s_picker) return;
    s_picker->~ObRandomPicker();
    MemFree(s_picker);
    s_picker = nullptr;
}

// Forgets all games and picks but keeps the picker itself, so it can be used again at once.
void ObContextReset() {
    ASSERT_TEXT(s_picker, "s_context");
    s_picker->bag.Free();
    s_picker->history.Free();
    s_picker->excluded.Free();
    s_picker->cursor = 0;
    s_picker->last = 0;
}

// Like the other procedures below, it answers its own messages first and leaves everything else to
// UiCtlInstanceProc with its class. The cast in EntryOf relies on that pairing of procedure and
// class.
unsigned ObGameEntryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case ENTRY_MSG_NORMAL: EntryOf(hdr)->Show(false); return 1;
    case ENTRY_MSG_SELECTED: EntryOf(hdr)->Show(true); return 1;
    case ENTRY_MSG_GET_MINUTES: *(unsigned*)result = EntryOf(hdr)->m_minutes; return 1;
    }
    return UiCtlInstanceProc<CObGameEntry>(header, data, result);
}

unsigned ObGameCategoryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case CATEGORY_MSG_CLEAR_SELECTION: CtlFrameListClearSelection(CategoryOf(hdr)->List()); return 1;
    case CATEGORY_MSG_COLLECT: CategoryOf(hdr)->Collect(*(const ObCollect*)data); return 1;
    case CATEGORY_MSG_IS_EMPTY: *(unsigned*)result = CtlFrameListIsEmpty(CategoryOf(hdr)->List()); return 1;
    // Hands out the category's own buffer, so the pointer must not be used once the category is
    // gone.
    case CATEGORY_MSG_GET_NAME: *(const CodedString**)result = CategoryOf(hdr)->m_name; return 1;
    case CATEGORY_MSG_GET_SELECTION: *(unsigned*)result = CategoryOf(hdr)->Selection(); return 1;
    case CATEGORY_MSG_REMOVE: CtlSendValue86(CategoryOf(hdr)->List(), (unsigned)(uintptr_t)data); return 1;
    case CATEGORY_MSG_SELECT_FIRST: *(unsigned*)result = CategoryOf(hdr)->SelectFirst(); return 1;
    case CATEGORY_MSG_GET_NUMBER: *(unsigned*)result = CategoryOf(hdr)->m_category; return 1;
    }
    return UiCtlInstanceProc<CObGameCategory>(header, data, result);
}

unsigned ObGameCardProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == OB_CARD_MSG_SHOW) {
        CardOf(hdr)->ShowGame((uint32_t)(uintptr_t)data);
        return 1;
    }
    return UiCtlInstanceProc<CObGameCard>(header, data, result);
}

unsigned ObGameListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case OB_LIST_MSG_ADD: ListOf(hdr)->Add(*(const MissionCliObservedGame*)data); return 1;
    case LIST_MSG_REDRAW: FrameInvalidate(hdr.frameId); return 1;
    case OB_LIST_MSG_COLLECT: ListOf(hdr)->Collect(*(const ObCollect*)data); return 1;
    case OB_LIST_MSG_REMOVE: ListOf(hdr)->Remove((uint32_t)(uintptr_t)data); return 1;
    case OB_LIST_MSG_SELECT_FIRST: *(uint32_t*)result = ListOf(hdr)->SelectFirst(); return 1;
    }
    return UiCtlInstanceProc<CObGameList>(header, data, result);
}

unsigned ObAutoPickProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == OB_AUTO_PICK_MSG_RESTART) {
        AutoPickOf(hdr)->Restart();
        return 1;
    }
    return UiCtlInstanceProc<CObAutoPick>(header, data, result);
}

unsigned ObserveSelectProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // These two are the messages registered in OnFrameCreate; they are caught here and passed on
    // by id.
    if (hdr.msgId == UI_MSG_OBSERVE_LIST_REFRESH || hdr.msgId == UI_MSG_OBSERVE_REPLY) {
        SelectOf(hdr)->OnUiMsg(hdr.msgId);
        return 1;
    }
    return UiCtlInstanceProc<CObSelect>(header, data, result);
}
