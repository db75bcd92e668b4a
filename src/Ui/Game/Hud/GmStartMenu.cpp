/*
 * Runs the start menu: a button that opens a list of entries as its child frame, and the tables
 * and tests that decide which items are listed, enabled, named and bound to keys. An entry reports
 * a choice, a close or a drag out to the list, which adds the item number and passes it to the
 * button. The button tells its own parent and then destroys the list. Points are mapped one frame
 * further at each of these steps. A press held on the button is steered the other way, by hover
 * and choose messages sent down to the list.
 */
#include "Ui/Game/Hud/GmStartMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Const/Const.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Party/Cli/PartyCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/Hud/GmStartMenuLocal.h"

using namespace IGmStartMenu;

namespace {

// Each set bit is one condition; failing it hides or disables the item.
enum : uint32_t {
    NEED_FLAG2 = 0x1,
    NEED_FLAG2_OR_GM = 0x2,
    NEED_NOT_PVP_MISSION = 0x4,
    NEED_NOT_CHAPTER5_GAME = 0x8,
    NEED_GAME_MAP = 0x10,
    // This bit and NEED_PLAYER_SHOWN make the same observer test. This one leaves the item listed
    // but disabled, the other takes it out of the list.
    NEED_PLAYER_ENABLED = 0x40,
    NEED_PLAYER_SHOWN = 0x80,
    NEED_OBSERVER = 0x100,
    NEED_OUTPOST_SHOWN = 0x200,
    NEED_OUTPOST_ENABLED = 0x400,
    NEED_NOT_KIND_MARKS = 0x800,
    NEED_PARTY_SEARCH = 0x1000,
    NEED_SCORE = 0x2000,
    NEED_NOT_STEAM_DECK = 0x4000,
};

// The four tables are indexed by item number and must keep the same order. Item 0 has 0x4048,
// which is 0x4000 + 0x40 + 0x8: hidden on a Steam Deck, disabled for an observer and disabled in a
// chapter 5 game map.
constexpr uint32_t ITEM_FLAGS[START_MENU_ITEMS] = {0x4048, 0x0048, 0x0040, 0, 0,      0,      0,      0x0048, 0,
                                                   0x0004, 0x0480, 0x0100, 0, 0x0010, 0x1200, 0x0040, 0x2000};
constexpr TextStringId ITEM_NAMES[START_MENU_ITEMS] = {843, 844, 35893, 846, 847, 848,   69098, 849, 850,
                                                       851, 852, 853,   854, 855, 47732, 856,   1151};
// Two pairs share an action and a window preference: items 10 and 11, and items 13 and 14. Their
// flags keep them from being shown together, since 10 is hidden from observers and 11 from
// everyone else, while 13 wants the game map and 14 the outpost.
constexpr unsigned ITEM_ACTIONS[START_MENU_ITEMS] = {184, 138, 143, 135, 185, 186, 228, 139, 140,
                                                     182, 194, 194, 141, 191, 191, 142, 189};
constexpr unsigned ITEM_PREFS[START_MENU_ITEMS] = {38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 48, 49, 50, 50, 52, 53};
constexpr unsigned ITEM_DECK_BUILDER = 2, ITEM_PARTY_SEARCH = 14;
constexpr TextStringId NAME_DECK_BUILDER_CHAPTER5 = 78943;
// PREF_ICON_FLAGS is the mask of flag bits accepted in a stored record; a bit outside it marks the
// record as garbage.
constexpr uint32_t PREF_NO_ICON = 0x2, PREF_ICON_FLAGS = 0x3F;
constexpr float ICON_PLACE_LIMIT = 16384;
constexpr uint32_t MISSION_TYPE_PVP = 4;
constexpr uint32_t MISSION_FLAG_KIND_MARKS = 0x40000, MISSION_FLAG_PARTY_SEARCH = 0x80000;

uint32_t Flags(unsigned item) {
    ASSERT(item < START_MENU_ITEMS);
    return ITEM_FLAGS[item];
}

bool GameMapOfKindMarks() {
    return MissionCliGetMap() == MISSION_MAP_GAME && (MissionCliGetMissionFlags() & MISSION_FLAG_KIND_MARKS);
}

} // namespace

// Decides whether the list creates an entry for the item at all. Conditions that merely grey an
// item belong in GmStartMenuIsItemEnabled. The list asks once, when it is created, so an open list
// does not follow later changes.
bool GmStartMenuIsItemShown(unsigned item) {
    uint32_t flags = Flags(item);
    bool observer = MissionCliIsObserver();
    if ((flags & NEED_FLAG2) && !MissionCliGetPlayerFlag2()) return false;
    if ((flags & NEED_FLAG2_OR_GM) && !MissionCliGetPlayerFlag2() && !MissionCliIsGameMaster()) return false;
    if ((flags & NEED_GAME_MAP) && MissionCliGetMap() != MISSION_MAP_GAME) return false;
    if ((flags & NEED_PLAYER_SHOWN) && observer) return false;
    if ((flags & NEED_OBSERVER) && !observer) return false;
    if ((flags & NEED_OUTPOST_SHOWN) && MissionCliGetMap() != MISSION_MAP_OUTPOST) return false;
    if ((flags & NEED_NOT_STEAM_DECK) && GcPlatformIsSteamDeck()) return false;
    return true;
}

// Decides the entry's colours when it is created, and is asked again by the button when the item
// is chosen, so a state that changed while the list was open still counts.
bool GmStartMenuIsItemEnabled(unsigned item) {
    uint32_t flags = Flags(item);
    if ((flags & NEED_NOT_PVP_MISSION) && MissionCliGetMissionType() == MISSION_TYPE_PVP) return false;
    if ((flags & NEED_NOT_CHAPTER5_GAME) && MissionCliGetMap() == MISSION_MAP_GAME && MissionCliIsChapter5Map())
        return false;
    if ((flags & NEED_PLAYER_ENABLED) && MissionCliIsObserver()) return false;
    if ((flags & NEED_OUTPOST_ENABLED) && MissionCliGetMap() == MISSION_MAP_OUTPOST) return false;
    if ((flags & NEED_NOT_KIND_MARKS) && GameMapOfKindMarks()) return false;
    if ((flags & NEED_PARTY_SEARCH) && !(MissionCliGetMissionFlags() & MISSION_FLAG_PARTY_SEARCH)) return false;
    unsigned series = 0;
    // On a game map with kind marks this passes without a score series. Elsewhere the enumeration,
    // started at 0, has to find one.
    if ((flags & NEED_SCORE) && !GameMapOfKindMarks() && !CharCliScoreSeriesEnum(&series)) return false;
    return true;
}

// Stricter than what the menu itself checks: party search also needs the player to have a party id
// other than 0. The list and the button ask just the shown and enabled tests.
bool GmStartMenuIsItemAvailable(unsigned item) {
    if (!GmStartMenuIsItemShown(item) || !GmStartMenuIsItemEnabled(item)) return false;
    return item != ITEM_PARTY_SEARCH || PartyCliGetPlayerPartyId();
}

const CodedString* GmStartMenuItemGetName(unsigned item) {
    // Called for its range assertion; the flags are not used.
    Flags(item);
    if (item == ITEM_DECK_BUILDER && MissionCliIsChapter5Map()) return TextEncodeId(NAME_DECK_BUILDER_CHAPTER5);
    return TextEncodeId(ITEM_NAMES[item]);
}

unsigned GmStartMenuItemGetWindowPref(unsigned item) {
    if (item >= START_MENU_ITEMS) FATAL("No valid case for switch variable 'item'");
    return ITEM_PREFS[item];
}

// Either output may be null. If several keys are bound to the action, the first one enumerated is
// given; if none is, the key becomes FRAME_KEY_REMAP_KEYS, so callers must test for a value below
// that before they use it.
void GmStartMenuItemGetKey(unsigned item, unsigned* action, unsigned* key) {
    Flags(item);
    if (action) *action = ITEM_ACTIONS[item];
    if (!key) return;
    unsigned index = 0;
    if (!FrameEnumRemappedKeys(ITEM_ACTIONS[item], &index, key)) *key = FRAME_KEY_REMAP_KEYS;
}

// Walks through the items that share an action. On entry n is the number of matches to skip, on
// return the number to skip next time. For action 194 and n = 0 it returns item 10 and sets n to
// 1; the next call returns item 11 and sets n to 2; the third returns START_MENU_ITEMS and leaves
// n at 2.
unsigned GmStartMenuFindItemByAction(unsigned action, unsigned* n) {
    unsigned found = 0;
    for (unsigned item = 0; item < START_MENU_ITEMS; ++item) {
        if (ITEM_ACTIONS[item] != action || found++ < *n) continue;
        *n = found;
        return item;
    }
    return START_MENU_ITEMS;
}

// A stored place that no screen can hold is forgotten, so the icon is not made off screen or from garbage.
bool GmStartMenuIsItemPlaced(unsigned item) {
    const unsigned pref = GmStartMenuItemGetWindowPref(item);
    PrefWindow window;
    PrefGetWindow(pref, &window);
    // Tested before the sanity checks, so a record that was already dropped returns here and is
    // not logged again.
    if (window.flags & PREF_NO_ICON) return false;
    bool sane = !(window.flags & ~PREF_ICON_FLAGS);
    // The finite test rejects NaN and infinities. Negative coordinates pass as long as their size
    // is within the limit.
    for (float value : {window.x, window.y, window.width, window.height})
        sane = sane && std::isfinite(value) && std::fabs(value) <= ICON_PLACE_LIMIT;
    if (sane) return true;
    LogMsgA(LOG_TYPE_ERROR, "GmStartMenuIsItemPlaced: item %u's icon place (window %u, flags 0x%x) dropped", item, pref,
            window.flags);
    // The replacement carries PREF_NO_ICON, which the first test of the next call finds. For two
    // items with a shared window preference, dropping the place of one drops it for both.
    const PrefWindow none = {PREF_WINDOW_FLAG_VISIBLE | PREF_NO_ICON, 0, 0, 0, 0};
    PrefSetWindow(pref, &none);
    return false;
}

namespace {

// One past the last item, so it can stand among item numbers in LIST_ORDER without being taken for
// one.
constexpr unsigned SEPARATOR = START_MENU_ITEMS;
// The order in which the list creates its children. An item left out here gets no entry. Each
// group between separators has at least one item without a hiding condition, such as 3, 5, 9 and
// 15, so no two separators are left with nothing between them.
constexpr unsigned LIST_ORDER[] = {3,  12, 6, SEPARATOR, 16,        13, 14, 5, 4, SEPARATOR,
                                   10, 11, 9, 8,         SEPARATOR, 15, 2,  0, 7, 1};
// An entry's child code is its item number. Separators count up from 0xFFFFFFF0, far above the
// items, so a test against START_MENU_ITEMS tells them apart. There is room for 16 before the code
// wraps to 0 and meets item 0.
constexpr unsigned FIRST_SEPARATOR_CODE = (unsigned)-16;
constexpr unsigned CHILD_LIST = 0;
constexpr unsigned ENTRY_ICON = 0, ENTRY_SELECTION = 1, ENTRY_LABEL = 2, ENTRY_KEY = 3;

// Messages: to the list, CHOOSE and HOVER with a point of the list; to an entry, HIGHLIGHT with a flag.
constexpr unsigned LIST_MSG_CHOOSE = FRAME_MSG_EX, LIST_MSG_HOVER = FRAME_MSG_EX + 1;
// Has the same value as LIST_MSG_CHOOSE. They do not clash because they go to frames with
// different procedures.
constexpr unsigned ENTRY_MSG_HIGHLIGHT = FRAME_MSG_EX;
constexpr unsigned BUTTON_MSG_TOGGLE = FRAME_MSG_EX + 11;
// Notifications up from the entries through the list to the button.
enum : unsigned { NOTIFY_DRAGGED_OUT = FRAME_NOTIFY_EX, NOTIFY_CHOSEN, NOTIFY_CLOSE };

constexpr uint32_t ART_BUTTON = 143780, ART_BORDER = 143778;
constexpr TextStringId BUTTON_LABEL = 842;
constexpr unsigned BUTTON_STYLE = CTL_BTN_STYLE_CHECKBOX | CTL_BTN_STYLE_CLICK_ON_DOWN | CTL_BTN_STYLE_PUSHLIKE;
constexpr float BUTTON_WIDTH = 84, BUTTON_HEIGHT = 21, BUTTON_ART_WIDTH = 128;
constexpr float LIST_OVERLAP = 15, LIST_MIN_WIDTH = 180;
// The square of 4, compared with a squared distance to save the root: a move of (3, 2) gives 13
// and is still a click, (4, 0) gives 16 and is a drag.
constexpr float MOVE_DISTANCE_SQ = 16;
// Escape and the close action close the open list before the view hears them.
constexpr unsigned KEY_ESCAPE = 9, KEY_CLOSE = 302;
constexpr unsigned BORDER_LAYER = 1, LABEL_LAYER = 6; // the border under the entries
constexpr uint32_t COLOR_LABEL = 0xFFF0F0F0, COLOR_ENABLED = 0xFFFFEAB8, COLOR_DISABLED = 0xFFA0A0A0;
constexpr unsigned ENTRY_TEXT_FORMAT = 16;
constexpr float ENTRY_HEIGHT = 24, ENTRY_ICON_SIZE = 21, ENTRY_LABEL_X = 28;
constexpr unsigned ENTRY_ICON_STYLE = 0x3000000;
constexpr unsigned GAMEPAD_CHOOSE = 1, GAMEPAD_CLOSE = 2;

// Shared by the buttons of the class: made at class init, closed at class term.
HFrameImageList sm_imageList;

// The list opens away from the parent's nearer edges: the margins {left, bottom, right, top} of an upper-left
// button are mirrored across for a button on the right and up and down for one in the lower half.
MathRect MirrorRect(FrameId frame, MathRect rect) {
    Vec2 position, size, parent;
    FrameGetRect(frame, &position, &size, &parent, nullptr);
    // A button centred exactly on the parent's middle is not mirrored. Since y grows upward, the
    // test below it picks the lower half: there {4, 10, 10, 24} becomes {4, 24, 10, 10}.
    if (position.x + size.x / 2 > parent.x / 2) std::swap(rect.x0, rect.x1);
    if (position.y + size.y / 2 < parent.y / 2) std::swap(rect.y0, rect.y1);
    return rect;
}

// One row of the list: icon, selection, label and, if there is one to show, the key's name. A
// press ends either as a choice or as a drag that takes the item out of the menu.
struct Entry : CtlInstance {
    Vec2 m_press = {0, 0};
    bool m_dragging = false;
    unsigned m_item = START_MENU_ITEMS;

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    void OnCreate(uintptr_t param) {
        m_item = (unsigned)param;
        ASSERT(m_item < START_MENU_ITEMS);
        FrameId icon = FrameCreate(m_frameId, ENTRY_ICON_STYLE, ENTRY_ICON, GmStartMenuIconProc, m_item, nullptr);
        FrameSetMouseFlags(icon, FRAME_MOUSE_HOVER, ~0u);
        FrameId selection = FrameCreate(m_frameId, 0, ENTRY_SELECTION, GmCtlSelectionProc, 0, nullptr);
        FrameSetLayer(selection, -1);
        // Read once, for the colours. A disabled entry still highlights and still reports a
        // choice; the button is what refuses it.
        const bool enabled = GmStartMenuIsItemEnabled(m_item);
        FrameId label = Text(ENTRY_LABEL, GmStartMenuItemGetName(m_item), enabled ? COLOR_ENABLED : COLOR_DISABLED);
        ASSERT_TEXT(label, "labelFrameId");
        unsigned key = FRAME_KEY_REMAP_KEYS;
        GmStartMenuItemGetKey(m_item, nullptr, &key);
        // No key text is made while the gamepad is active or when no key is bound, so measuring
        // and layout have to allow for the child being absent.
        if (!FrameGamepadIsActive() && key < FRAME_KEY_REMAP_KEYS)
            Text(ENTRY_KEY, ConstKeyGetName(key), enabled ? COLOR_LABEL : COLOR_DISABLED);
    }
    FrameId Text(unsigned code, const CodedString* text, uint32_t color) {
        FrameId frame = FrameCreate(m_frameId, 0, code, CtlTextProc, 0, nullptr);
        FrameSetMouseFlags(frame, 0, ~0u);
        CtlSendValue89(frame, ENTRY_TEXT_FORMAT);
        FrameSendMsg(frame, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        CtlTextSetCodedText(frame, text);
        return frame;
    }
    // Mouse over the entry, mouse over its icon and the list's highlight message all end here,
    // which keeps the selection and the icon lit together.
    void SetHighlight(bool on) {
        FrameId selection = Child(ENTRY_SELECTION);
        ASSERT_TEXT(selection, "selectionFrameId");
        FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HIGHLIGHT, (void*)(uintptr_t)on, nullptr);
        FrameSendMsg(Child(ENTRY_ICON), GM_START_MENU_ICON_MSG_HIGHLIGHT, (void*)(uintptr_t)on, nullptr);
    }
    void OnGamepadAction(void* data, void* result) {
        unsigned action = ((const uint32_t*)data)[1];
        if (action != GAMEPAD_CHOOSE && action != GAMEPAD_CLOSE) return;
        // The button may answer by destroying the list along with this entry, so no member is
        // touched afterwards. The result is set to 1 for these two actions alone and is otherwise
        // left as it was.
        FrameNotify(m_frameId, action == GAMEPAD_CHOOSE ? NOTIFY_CHOSEN : NOTIFY_CLOSE, nullptr, nullptr);
        *(uint32_t*)result = 1;
    }
    void OnMouseDown(void* data, void*) {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        // A new press starts undecided: it turns into a drag once it moves far enough, otherwise
        // its release chooses the item.
        m_dragging = false;
        m_press = {mouse.x, mouse.y};
    }
    void OnMouseOver(void* data, void*) { SetHighlight(data != nullptr); }
    void OnMouseMove(void* data, void*) {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (!(mouse.buttonState & 1) || m_dragging || (mouse.flags & 2)) return;
        // With this preference off, moving never starts a drag and the release still chooses,
        // however far the mouse went.
        if (!PrefGetFlag(PREF_FLAG_START_MENU_DRAGGING)) return;
        float dx = mouse.x - m_press.x, dy = mouse.y - m_press.y;
        if (dx * dx + dy * dy < MOVE_DISTANCE_SQ) return;
        m_dragging = true;
        GmStartMenuDragBegin(m_frameId, m_item, GM_START_MENU_DRAG_ENTRY);
    }
    void OnMouseUp(void*, void*) {
        // The release that belongs to a drag must not choose the item as well.
        if (!m_dragging) FrameNotify(m_frameId, NOTIFY_CHOSEN, nullptr, nullptr);
    }
    void OnDragMove(void* data, void*) { GmStartMenuDragFeedback(m_frameId, ((const FrameDragMsg*)data)->accept); }
    // Dropped anywhere that answers, the HUD included: the list hears where.
    void OnDragEnd(void* data, void*) {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        // The drag is ended, the cursor restored and the flag cleared before the answer is looked
        // at, so a refused drop leaves the entry ready for the next press.
        FrameDragEnd();
        FrameClearCursor(m_frameId);
        m_dragging = false;
        if (!drag.accept) return;
        // First of three mappings: entry to list here, list to button in List, button to its
        // parent in Button. The notification carries the address of a local, so a receiver that
        // wants to keep the point has to copy it.
        Vec2 point = FrameMapPoint(m_frameId, {drag.x - 12, drag.y - 12}, FrameGetParent(m_frameId));
        FrameNotify(m_frameId, NOTIFY_DRAGGED_OUT, &point, nullptr);
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == ENTRY_ICON && notify.notifyId == GM_START_MENU_ICON_NOTIFY_OVER)
            SetHighlight(notify.data != nullptr);
    }
    float KeyWidth() const {
        FrameId key = Child(ENTRY_KEY);
        return key ? FrameGetPreferredSize(key).x : 0;
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameId icon = Child(ENTRY_ICON), label = Child(ENTRY_LABEL);
        ASSERT_TEXT(icon, "iconFrameId");
        FrameSetRect(icon, {0, (layout.height - ENTRY_ICON_SIZE) / 2}, {ENTRY_ICON_SIZE, ENTRY_ICON_SIZE});
        ASSERT_TEXT(label, "labelFrameId");
        FrameSetRect(label, {ENTRY_LABEL_X, layout.height - ENTRY_HEIGHT},
                     {FrameGetPreferredSize(label).x, ENTRY_HEIGHT});
        FrameSetRect(Child(ENTRY_SELECTION), {0, 0}, {layout.width, layout.height});
        if (FrameId key = Child(ENTRY_KEY)) {
            float width = KeyWidth();
            // Names up to 26 wide are centred 13 in from the right edge, so single letters line up
            // in a column; wider ones end 4 short of it. In a row 180 wide, a 20 wide name starts
            // at 157 and a 40 wide one at 136.
            float x = width > 26 ? layout.width - width - 4 : layout.width - 13 - width / 2;
            FrameSetRect(key, {x, 0}, {width, layout.height});
        }
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // 24 + 4 is ENTRY_LABEL_X, so this is where the label ends. The key adds its 26 column
        // plus 4, or its own width plus 8: a label of 100 needs 158 with a 20 wide key and 176
        // with a 40 wide one. Change these numbers together with OnLayout.
        float width = ENTRY_HEIGHT + FrameGetPreferredSize(Child(ENTRY_LABEL)).x + 4;
        if (Child(ENTRY_KEY)) width += KeyWidth() <= 26 ? 30 : KeyWidth() + 8;
        measure.size[0] = width;
        measure.size[1] = ENTRY_HEIGHT;
    }
};

// The open menu. It exists just while it is open, and asks the button to close it where a key
// calls for that, instead of destroying itself.
struct List : CtlInstance {
    // The child code last found by Hover: an item, a separator's code, or START_MENU_ITEMS for
    // none. It does not follow the entries' own mouse over.
    unsigned m_hovered = START_MENU_ITEMS;

    void OnCreate(uintptr_t) {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        for (unsigned key : {KEY_ESCAPE, KEY_CLOSE})
            FrameRegisterKey(m_frameId, key, 0);
        unsigned separator = FIRST_SEPARATOR_CODE;
        for (unsigned item : LIST_ORDER) {
            if (item == SEPARATOR)
                FrameCreate(m_frameId, 0, separator++, UiCtlSeparatorProc, 0, nullptr);
            else if (GmStartMenuIsItemShown(item))
                FrameCreate(m_frameId, 0, item, GmStartMenuEntryProc, item, nullptr);
        }
    }
    FrameId Button() const { return FrameGetParent(m_frameId); }
    void OnKeyDown(void* data, void*) {
        const unsigned key = ((const FrameMsgKey*)data)->key;
        if (key == KEY_ESCAPE || key == KEY_CLOSE) FrameNotify(m_frameId, NOTIFY_CLOSE, nullptr, nullptr);
    }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Bit 1 of the mask stands for BORDER_LAYER; the art is added again only when that layer
        // is invalid.
        if (!(build.invalid & 1u << BORDER_LAYER)) return;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ART_BORDER, path);
        FrameAddArtBorder(m_frameId, &build.frame, path, {128, 128}, 7, 18, BORDER_LAYER, nullptr);
    }
    // Asked of the button's present place. The margin of 24 falls on the side where the list
    // overlaps the button by LIST_OVERLAP, 15, so the entries stay clear of it.
    void OnGetPadding(void*, void* result) { *(MathRect*)result = MirrorRect(Button(), {4, 10, 10, 24}); }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Separators are children too, but their codes are no items and must not be passed on as
        // one.
        if (notify.childCode >= START_MENU_ITEMS) return;
        switch (notify.notifyId) {
        case NOTIFY_DRAGGED_OUT: {
            Vec2 point = FrameMapPoint(m_frameId, *(const Vec2*)notify.data, Button());
            // The entry sent a bare point; from here on it travels with the item number, which is
            // the entry's child code.
            GmStartMenuPlace place = {notify.childCode, point.x, point.y};
            FrameNotify(m_frameId, NOTIFY_DRAGGED_OUT, &place, nullptr);
            break;
        }
        case NOTIFY_CHOSEN: FrameNotify(m_frameId, NOTIFY_CHOSEN, (void*)(uintptr_t)notify.childCode, nullptr); break;
        case NOTIFY_CLOSE: FrameNotify(m_frameId, NOTIFY_CLOSE, nullptr, nullptr); break;
        }
    }
    // Used by both measuring and layout, so the height asked for counts the same children that are
    // later stacked. A hidden child takes no room.
    template <class Fn> void EachShown(Fn fn) const {
        TArray<FrameId> children;
        FrameGetChildren(m_frameId, &children);
        for (unsigned i = 0; i < children.Count(); ++i)
            if (FrameIsShown(children[i])) fn(children[i]);
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Stacks from the top edge down, with y growing upward: in a height of 72, three entries
        // of 24 get y 48, 24 and 0.
        float top = layout.height;
        EachShown([&](FrameId child) {
            float height = FrameGetPreferredSizeWithin(child, {layout.width, layout.height}).y;
            top -= height;
            FrameSetRect(child, {0, top}, {layout.width, height});
        });
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The widest child sets the width, but never below 180; the heights add up.
        float width = LIST_MIN_WIDTH, height = 0;
        EachShown([&](FrameId child) {
            Vec2 size = FrameGetPreferredSizeWithin(child, {measure.width, measure.height});
            width = std::max(width, size.x);
            height += size.y;
        });
        measure.size[0] = width;
        measure.size[1] = height;
    }
    // The first child whose rectangle holds the point: left and top edges in, right and bottom out.
    unsigned HitTest(Vec2 point) const {
        // The result may also be a separator's code, so callers test for a value below
        // START_MENU_ITEMS and not merely for inequality.
        unsigned found = START_MENU_ITEMS;
        TArray<FrameId> children;
        FrameGetChildren(m_frameId, &children);
        for (unsigned i = 0; i < children.Count() && found == START_MENU_ITEMS; ++i) {
            Vec2 position, size;
            FrameGetRect(children[i], &position, &size, nullptr, nullptr);
            if (point.x >= position.x && point.x < position.x + size.x && point.y > position.y &&
                point.y <= position.y + size.y)
                found = FrameGetChildCode(children[i]);
        }
        return found;
    }
    // Ends a press that began on the button and was released over the list. Over a separator or
    // outside the children nothing is sent and the list stays open.
    void Choose(Vec2 point) {
        unsigned item = HitTest(point);
        if (item < START_MENU_ITEMS) FrameNotify(m_frameId, NOTIFY_CHOSEN, (void*)(uintptr_t)item, nullptr);
    }
    void Hover(Vec2 point) {
        unsigned item = HitTest(point);
        if (item == m_hovered) return;
        // The old entry is switched off before the new one is lit. Moving off the entries gives a
        // code that is no item, so the old one goes dark and none replaces it.
        if (m_hovered < START_MENU_ITEMS)
            FrameSendMsg(FrameGetChild(m_frameId, m_hovered), ENTRY_MSG_HIGHLIGHT, (void*)0, nullptr);
        if (item < START_MENU_ITEMS)
            FrameSendMsg(FrameGetChild(m_frameId, item), ENTRY_MSG_HIGHLIGHT, (void*)1, nullptr);
        m_hovered = item;
    }
};

// Owns the list as its single child CHILD_LIST; whether that child exists is what tells open from
// closed. It supports both click, then click an entry, and press, drag to an entry, release.
struct Button : CtlInstance {
    Vec2 m_press = {0, 0};
    bool m_moved = false;
    bool m_leftHalf = true;
    // While false, the next release after a move does not choose but sets this to true, so the one
    // after it can.
    bool m_releaseChooses = false;

    FrameId ListFrame() const { return FrameGetChild(m_frameId, CHILD_LIST); }
    void OnCreate(uintptr_t) {
        FrameSetMouseFlags(m_frameId, FRAME_MOUSE_DROP, 0);
        FrameRegisterMsg(m_frameId, FRAME_MSG_GAMEPAD_ACTIVE);
    }
    void Open() {
        // The list creates its entries while it is being created, so its preferred size can be
        // asked for straight away.
        FrameId list = FrameCreate(m_frameId, 0, CHILD_LIST, GmStartMenuListProc, 0, nullptr);
        PlaceList(list);
        FrameGamepadRegister(list);
    }
    // Above a button in the lower half, below one in the upper half, overlapping it; aligned on the edge nearer the
    // parent's middle.
    void PlaceList(FrameId list) {
        Vec2 position, size, parent;
        FrameGetRect(m_frameId, &position, &size, &parent, nullptr);
        Vec2 listSize = FrameGetPreferredSizeWithin(list, parent);
        // Relative to the button, y upward. For a button 21 high in the lower half the list starts
        // at 6 and covers its top 15; in the upper half a list 300 high starts at -285 and reaches
        // up to 15.
        float y = position.y + size.y / 2 < parent.y / 2 ? size.y - LIST_OVERLAP : LIST_OVERLAP - listSize.y;
        // On the right half the right edges meet: a list 200 wide on a button 84 wide starts at
        // -116.
        float x = position.x + size.x / 2 > parent.x / 2 ? size.x - listSize.x : 0;
        FrameSetRect(list, {x, y}, listSize);
    }
    // Opens or closes without a mouse press, for GmStartMenuToggle. No press decided how the next
    // release counts, so it is set to choose.
    void Toggle() {
        if (FrameId list = ListFrame()) return FrameDestroy(list);
        m_releaseChooses = true;
        Open();
    }
    void DrawBackground(const FrameMsgBuildContent& build) {
        // The art is larger than the button and scales with its height: 21 plus 3 above and below
        // makes the 27 of one image, and the width is 128 against 84. The surplus width reaches
        // out to the right on the left half and to the left on the right half.
        const float unit = (build.rect.y1 - build.rect.y0) / BUTTON_HEIGHT, width = BUTTON_ART_WIDTH * unit;
        const bool down = CtlBtnGetChecked(m_frameId) || CtlBtnGetPushed(m_frameId);
        const bool lit = FrameIsMouseOver(m_frameId) || FrameHasFocus(m_frameId);
        // Index into the four images: 0 at rest, 1 lit, 2 down, 3 down and lit.
        const unsigned state = (down ? 2 : 0) + (lit ? 1 : 0);
        const float x0 = m_leftHalf ? build.rect.x0 : build.rect.x1 - width;
        const MathRect rect = {x0, build.rect.y0 - 3 * unit, x0 + width, build.rect.y1 + 3 * unit};
        FrameAddImage(m_frameId, &rect, sm_imageList, state, build.layer, nullptr);
    }
    void OnMouseDown(void* data, void*) {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button == FRAME_BUTTON_LEFT) {
            if (FrameId list = ListFrame()) {
                FrameDestroy(list);
            } else {
                m_releaseChooses = !(mouse.flags & 2);
                Open();
            }
        }
        // Done for other buttons too; the move test measures from here.
        m_press = {mouse.x, mouse.y};
        m_moved = false;
    }
    void OnMouseMove(void* data, void*) {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        FrameId list = ListFrame();
        if (!(mouse.buttonState & 1) || !list) return;
        float dx = mouse.x - m_press.x, dy = mouse.y - m_press.y;
        // Once the threshold is passed m_moved stays set, so coming back close to the press point
        // still updates the hover.
        if (!m_moved && dx * dx + dy * dy < MOVE_DISTANCE_SQ) return;
        Vec2 point = FrameMapPoint(m_frameId, {mouse.x, mouse.y}, list);
        FrameSendMsg(list, LIST_MSG_HOVER, &point, nullptr);
        m_moved = true;
    }
    void OnMouseUp(void* data, void*) {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        FrameId list = ListFrame();
        // A release without a move is a plain click: the list opened by the press stays open for a
        // second click on an entry.
        if (mouse.button != FRAME_BUTTON_LEFT || !m_moved || !list) return;
        if (!m_releaseChooses) {
            m_releaseChooses = true;
            return;
        }
        Vec2 point = FrameMapPoint(m_frameId, {mouse.x, mouse.y}, list);
        FrameSendMsg(list, LIST_MSG_CHOOSE, &point, nullptr);
    }
    void OnDragQuery(void* data, void*) {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        // Other drags leave the answer untouched.
        if (drag.dragWord == GM_START_MENU_DRAG_ICON && drag.acceptPtr) *drag.acceptPtr = GM_START_MENU_DRAG_ENTRY;
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != CHILD_LIST) return;
        // Kept in a local because the parent's handler may destroy this button during the
        // notification, after which no member may be read.
        FrameId self = m_frameId;
        switch (notify.notifyId) {
        case FRAME_NOTIFY_CHILD_DESTROYING: CtlSendValue85(self, 0); return;
        case NOTIFY_DRAGGED_OUT: {
            GmStartMenuPlace place = *(const GmStartMenuPlace*)notify.data;
            FrameId view = FrameGetParent(self);
            // The last mapping, into the button's parent, whose coordinates the parent gets the
            // place in.
            Vec2 point = FrameMapPoint(self, {place.x, place.y}, view);
            place.x = point.x;
            place.y = point.y;
            FrameNotify(self, GM_START_MENU_NOTIFY_PLACE, &place, nullptr);
            break;
        }
        case NOTIFY_CHOSEN: {
            unsigned item = (unsigned)(uintptr_t)notify.data;
            // Returns instead of breaking, so choosing a disabled item leaves the list open.
            if (!GmStartMenuIsItemEnabled(item)) return;
            FrameNotify(self, GM_START_MENU_NOTIFY_CHOOSE, (void*)(uintptr_t)item, nullptr);
            break;
        }
        case NOTIFY_CLOSE: break;
        default: return;
        }
        // Reached after a place, a choice or a close. The list is looked up afresh, since the
        // parent's handler may have closed it already.
        if (!FrameIsValid(self)) return;
        if (FrameId list = FrameGetChild(self, CHILD_LIST)) FrameDestroy(list);
    }
    void OnRect(void* data, void*) {
        const float* rect = (const float*)data; // x, y, width, height, parent width, height
        // The side decides where the background and the label sit, so the button is redrawn when
        // it changes and left alone on other moves.
        bool leftHalf = rect[0] < rect[4] / 2;
        if (leftHalf == m_leftHalf) return;
        m_leftHalf = leftHalf;
        FrameInvalidate(m_frameId);
    }
    void OnGamepadActive(void*, void*) { FrameInvalidate(m_frameId); }
    void OnLayout(void*, void*) {
        // The list lies in the button's coordinates and depends on its place in the parent, so it
        // is placed again with each layout.
        if (FrameId list = ListFrame()) PlaceList(list);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = BUTTON_WIDTH;
        measure.size[1] = BUTTON_HEIGHT;
    }
    void DrawLabel(const FrameTextMsg& text) {
        Vec2 label = FrameMeasureText(m_frameId, text.text, text.length, &text.rect, text.layoutFlags,
                                      FRAME_TEXT_STYLE_DEFAULT, text.fontFlags, nullptr);
        // Leaves 9 on one side and up to 22 on the other, less if the label needs the room. With a
        // right edge of 84, a label of 40 gets 22 and runs in 22 to 75; one of 60 gets 15 and just
        // fits 15 to 75. The right half mirrors this.
        float slack = std::min(22.0f, text.rect.x1 - 9 - label.x);
        MathRect rect = text.rect;
        if (m_leftHalf) {
            rect.x0 += slack;
            rect.x1 -= 9;
        } else {
            rect.x0 += 9;
            rect.x1 -= slack;
        }
        FrameAddText(m_frameId, text.text, text.length, &rect, text.layoutFlags, FRAME_TEXT_STYLE_DEFAULT,
                     text.fontFlags + 0x40, COLOR_LABEL, text.params, text.models, LABEL_LAYER);
    }
};

} // namespace

unsigned GmStartMenuProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // Builds the class on UiCtlBtnProc. The button style is added to the creator's own bits, not
    // put in their place.
    case FRAME_MSG_CLASS_CREATE: {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlBtnProc;
        *create.style |= BUTTON_STYLE;
        *create.baseCreateParam = (uintptr_t)TextEncodeId(BUTTON_LABEL);
        return FrameDefProc(hdr, data, result);
    }
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!sm_imageList);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ART_BUTTON, path);
        // Four images of 128 by 27 take 108 of the 128 rows, in the order of DrawBackground's
        // state index.
        sm_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {128, 27}, {128, 128}, path, 4);
        return FrameDefProc(hdr, data, result);
    }
    case FRAME_MSG_CLASS_TERM:
        ASSERT(sm_imageList);
        HandleClose(sm_imageList);
        sm_imageList = nullptr;
        return FrameDefProc(hdr, data, result);
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        // Element 0 is drawn here and goes no further; other elements are left to the instance
        // procedure below.
        if (build.element) break;
        static_cast<Button*>(CtlInstanceGet(*hdr))->DrawBackground(build);
        return 0;
    }
    case FRAME_MSG_GET_PADDING:
        ASSERT_TEXT(result, "clientBorder");
        *(MathRect*)result = {0, 0, 0, 0};
        return 0;
    case CTL_BTN_MSG_DRAW_LABEL:
        static_cast<Button*>(CtlInstanceGet(*hdr))->DrawLabel(*(const FrameTextMsg*)data);
        return 0;
    case BUTTON_MSG_TOGGLE: static_cast<Button*>(CtlInstanceGet(*hdr))->Toggle(); return 0;
    }
    return CtlInstanceProc<Button>(hdr, data, result);
}

unsigned GmStartMenuListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_PADDING: static_cast<List*>(CtlInstanceGet(*hdr))->OnGetPadding(data, result); return 0;
    // The point is in the list's own coordinates and belongs to the sender, so it is used within
    // the call.
    case LIST_MSG_CHOOSE: static_cast<List*>(CtlInstanceGet(*hdr))->Choose(*(const Vec2*)data); return 0;
    case LIST_MSG_HOVER: static_cast<List*>(CtlInstanceGet(*hdr))->Hover(*(const Vec2*)data); return 0;
    }
    return CtlInstanceProc<List>(hdr, data, result);
}

unsigned GmStartMenuEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // Names the icon as the child the gamepad lands on.
    case FRAME_MSG_GAMEPAD_LANDING: *(FrameId*)result = FrameGetChild(hdr->frameId, ENTRY_ICON); return 0;
    case ENTRY_MSG_HIGHLIGHT: static_cast<Entry*>(CtlInstanceGet(*hdr))->SetHighlight(data != nullptr); return 0;
    }
    return CtlInstanceProc<Entry>(hdr, data, result);
}

// The button must be a frame run by GmStartMenuProc, as the message number has its meaning there
// alone.
void GmStartMenuToggle(FrameId button) {
    FrameSendMsg(button, BUTTON_MSG_TOGGLE, nullptr, nullptr);
}
