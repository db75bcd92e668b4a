// Character selection: the working list of the account's slots (characters, then empty slots up to the slot
// count) sorted by the chosen order, the card strip filled from it, the buttons following the selection, and the
// select and delete transactions with their wait dialogs.
#include "Ui/Char/UiChSelect.h"

#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Pref.h"
#include "Ui/Char/UiChDelete.h"
#include "Ui/Char/UiChInfo.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChRename.h"
#include "Ui/Char/UiChSelector.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Store/Store.h"
#include "Ui/Ui.h"
#include "Ui/UiArt.h"
#include "Ui/UiBox.h"
#include "Ui/UiPregame.h"

namespace {

// The size of the screen's own name buffers. Names in the client's records and results use
// NET_CHARACTER_NAME_CHARS instead.
constexpr unsigned NAME_CHARS = 64;
// Set before asking the selector for its index, so that no answer and no selection read the same.
constexpr unsigned NONE = (unsigned)-1;
constexpr float FADE = 0.25f, NOTICE_FADE = 0.5f;
constexpr unsigned NOTICE_FADE_FLAG = 2;
constexpr unsigned FRIEND_STATUSES = 4;
// The two values of a character's status that Play handles itself: 0 goes on into the game, 107
// opens the rename dialog, and others end in an error box.
constexpr uint32_t STATUS_PLAYABLE = 0, STATUS_RENAME = 107;
constexpr unsigned PARAM_NUMBER = 1, PARAM_NUMBER_2 = 2;
constexpr unsigned SORT_MODES = 3;
constexpr unsigned URL_STORE = 48;
constexpr unsigned TIMER_STORE = 1;
constexpr unsigned SLOT_COUNT_FONT_FLAGS = 8;
constexpr uint32_t SOUND_CLICK = 175330; // the click of the shell's screens
// The info panel's backdrop: a 128 x 128 picture, this client's id (the content names none), over the panel and
// 36 units above it, in the panel's layer 1 under its lines.
constexpr uint32_t INFO_BACKDROP_ART = 1200061;
constexpr float INFO_BACKDROP_RISE = 36;
constexpr unsigned INFO_BACKDROP_LAYER = 1;

enum : TextStringId {
    TEXT_CREATE = 447,
    TEXT_DELETE = 448,
    TEXT_EDIT_ACCOUNT = 449,
    TEXT_LOGOUT = 450,
    TEXT_PLAY = 451,
    TEXT_SORT_SLOTS = 33901,
    TEXT_SORT_NAME = 33903,
    TEXT_SORT_PVP = 34767,
    TEXT_SORT_LABEL = 36213,
    TEXT_SLOT_COUNT = 41843,
    TEXT_RENAME = 87533,
};

// One row of the table from which OnFrameCreate makes the buttons.
struct Button {
    unsigned code;
    TextStringId text;
    uint32_t style;
    const char16_t* name;
};
// Play and Create come in pairs, one for a chosen character and one for an empty choice.
// UpdateButtons shows one of each pair at a time.
constexpr Button BUTTONS[] = {
    {UI_CH_SELECT_CHILD_PLAY, TEXT_PLAY, 0xC40000, u"Play"},
    {UI_CH_SELECT_CHILD_CREATE, TEXT_CREATE, 0x440000, u"CharCreate"},
    {UI_CH_SELECT_CHILD_PLAY_NO_CHAR, TEXT_PLAY, 0x440000, u"PlayNoChar"},
    {UI_CH_SELECT_CHILD_CREATE_NO_CHAR, TEXT_CREATE, 0xC40000, u"CharCreateNoChar"},
    {UI_CH_SELECT_CHILD_DELETE, TEXT_DELETE, 0x440002, u"CharDelete"},
    {UI_CH_SELECT_CHILD_LOGOUT, TEXT_LOGOUT, 0x442000, u"Logout"},
    {UI_CH_SELECT_CHILD_EDIT_ACCOUNT, TEXT_EDIT_ACCOUNT, 0x440000, u"EditAcct"},
    {UI_CH_SELECT_CHILD_RENAME, TEXT_RENAME, 0x440002, u"CharRename"},
};

// The online status to enter with: {text, value}, the first selected.
constexpr struct {
    // The value and not the position goes into the play request: the second entry gives 3, the
    // last gives 0. Each value must stay below FRIEND_STATUSES, which StartGame asserts.
    TextStringId text;
    unsigned value;
} STATUSES[] = {{71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};

// The sort box: its drop list and label; it passes the list's own notifications on.
enum : unsigned { SORT_CHILD_LIST = 0, SORT_CHILD_LABEL = 1 };

class UiChSort : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        // The position in this list is the sort mode: SortMode is used as the index to select, and
        // the index that comes back is stored as the mode. The texts must therefore keep the order
        // of the UI_CH_SORT values.
        FrameId list = FrameCreate(m_frameId, 0x300, SORT_CHILD_LIST, UiCtlDropListProc, 0, nullptr);
        for (TextStringId text : {TEXT_SORT_SLOTS, TEXT_SORT_NAME, TEXT_SORT_PVP})
            CtlDropListAddItem(list, TextEncodeId(text), 0);
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)SortMode(), nullptr);
        FrameId label = FrameCreate(m_frameId, 0x8300, SORT_CHILD_LABEL, CtlTextProc,
                                    (uintptr_t)TextEncodeId(TEXT_SORT_LABEL), nullptr);
        FrameSetTextStyle(label, 8);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The id and data go up unchanged, so the screen handles the list's select notification
        // under the code of the sort box. Ids below FRAME_NOTIFY_EX stay here.
        if (notify.childCode == SORT_CHILD_LIST && notify.notifyId >= FRAME_NOTIFY_EX)
            FrameNotify(m_frameId, notify.notifyId, notify.data, nullptr);
    }
    // The label above the list, each as tall as it measures.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {layout.left, layout.bottom, layout.right, layout.top};
        // Both calls share margins: the label takes its height from the top and the list gets what
        // is left, so the label has to come first.
        FrameSetMargins(FrameGetChild(m_frameId, SORT_CHILD_LABEL), TOP | LEFT | STACK_V, &margins, nullptr);
        FrameSetMargins(FrameGetChild(m_frameId, SORT_CHILD_LIST), TOP | LEFT | RIGHT | STACK_V, &margins, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Without a given width the room counts as unlimited. The result is the wider of the two
        // and the sum of their heights: a label of 60 x 12 over a list of 110 x 20 measures 110 x
        // 32.
        MathRect room = {0, 0, measure.width > 0 ? measure.width : 1e6f, 1e6f};
        Vec2 label = {0, 0}, list = {0, 0};
        FrameMarginsOccupy(FrameGetChild(m_frameId, SORT_CHILD_LABEL), TOP | LEFT | STACK_V, &room, &label, nullptr);
        FrameMarginsOccupy(FrameGetChild(m_frameId, SORT_CHILD_LIST), TOP | LEFT | STACK_V, &room, &list, nullptr);
        measure.size[0] = label.x > list.x ? label.x : list.x;
        measure.size[1] = label.y + list.y;
    }

    // The stored order; a value past the modes is the name order.
    static unsigned SortMode() {
        int mode = PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER);
        // The sign is tested before the cast. A stored 2 is kept, while -1 or 3 becomes the name
        // order.
        return mode >= 0 && (unsigned)mode < SORT_MODES ? (unsigned)mode : UI_CH_SORT_NAME;
    }
};

unsigned UiChSortProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<UiChSort>(hdr, data, result);
}

// Added as a further class to the info panel by SelectByName. It draws the backdrop and then
// passes every message on, so the panel's own behaviour is unaffected.
unsigned InfoBackdropProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_BUILD_LAYERS) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Drawn into its layer only when that one is rebuilt.
        if (build.invalid & 1u << INFO_BACKDROP_LAYER) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(INFO_BACKDROP_ART, path);
            const MathRect& c = build.client;
            // y grows upwards, so adding to y1 extends the picture above the panel; its width
            // follows the panel's.
            MathRect rect = {c.x0, c.y0, c.x1, c.y1 + INFO_BACKDROP_RISE};
            FrameAddArt(hdr->frameId, &rect, path, {128, 128}, {0, 0}, {128, 128}, 7, 18, INFO_BACKDROP_LAYER, nullptr);
        }
    }
    return FrameDefProc(hdr, data, result);
}

// One card of the screen. An empty name marks an empty slot, and the sort functions rely on that.
struct SlotItem {
    int slot; // -1 until the slot order gave it one
    NetCharacter character;
};

bool Empty(const SlotItem& item) {
    return !item.character.name[0];
}

// Quicksort in place on an explicit stack, the middle element as the pivot; less(a, b): a goes before b.
template <typename Less> void Sort(TArray<SlotItem>* items, Less less) {
    if (items->Count() < 2) return;
    TArray<int> stack;
    stack.Add(0);
    stack.Add((int)items->Count() - 1);
    while (stack.Count()) {
        // Ranges lie on the stack as low, high, so high comes off first.
        int high = stack[stack.Count() - 1], low = stack[stack.Count() - 2];
        stack.Trunc(stack.Count() - 2);
        if (low >= high) continue;
        // A copy, because the swaps below may move the item it was taken from.
        SlotItem pivot = (*items)[(unsigned)(low + (high - low) / 2)];
        int i = low, j = high;
        // With C A B the pivot is A: i stops at C, j passes B and stops at A, and the swap gives A
        // C B with i = 1, j = 0. The ranges 0..0 and 1..2 follow; the second has C as its pivot,
        // swaps C and B, and leaves A B C.
        while (i <= j) {
            while (less((*items)[(unsigned)i], pivot))
                ++i;
            while (less(pivot, (*items)[(unsigned)j]))
                --j;
            if (i > j) break;
            SlotItem swap = (*items)[(unsigned)i];
            (*items)[(unsigned)i] = (*items)[(unsigned)j];
            (*items)[(unsigned)j] = swap;
            ++i;
            --j;
        }
        // i and j have crossed, so the two ranges do not overlap. An item left between them equals
        // the pivot and is already in place.
        stack.Add(low);
        stack.Add(j);
        stack.Add(i);
        stack.Add(high);
    }
}

// Named characters go before empty slots. Two empty slots compare equal, as the strict order
// needs.
bool NameLess(const SlotItem& a, const SlotItem& b) {
    if (Empty(a) != Empty(b)) return Empty(b);
    return StrCmp(a.character.name, b.character.name) < 0;
}

// A summary that does not decode, or only through a conversion, cannot tell the PvP flag.
bool Decodes(const SlotItem& item, uint32_t* pvp) {
    // pvp is written even when the result is false, so the caller has to look at the result before
    // using the flag.
    UiChSummary summary;
    UiChSummaryInit(&summary);
    bool converted = false;
    bool decoded = UiChSummaryDecodeCharacter(&summary, item.character, &converted) && !converted;
    *pvp = summary.pvp;
    return decoded;
}

// PvP characters first, then by name; undecodable summaries after the others, empty slots last.
bool PvpLess(const SlotItem& a, const SlotItem& b) {
    // The order of the tests keeps the comparison strict: two empty slots, or two undecodable
    // summaries, give false both ways and so count as equal.
    if (Empty(a)) return false;
    if (Empty(b)) return true;
    uint32_t pvpA = 0, pvpB = 0;
    bool decodesA = Decodes(a, &pvpA), decodesB = Decodes(b, &pvpB);
    if (!decodesA) return false;
    if (!decodesB) return true;
    // Compared as yes or no, so two different non-zero flags count as the same and the names
    // decide.
    if (!pvpA != !pvpB) return pvpA != 0;
    return StrCmp(a.character.name, b.character.name) < 0;
}

// Meant for a list that has been through ReadSlotOrder, where each item has a slot of its own.
bool SlotLess(const SlotItem& a, const SlotItem& b) {
    return a.slot < b.slot;
}

// "SlotOrder": byte n holds the slot + 1 of the n-th character in name order, two bytes to a text unit. False when
// the preference does not fit the list: it names a slot twice or past the list, or fewer slots than characters.
bool ReadSlotOrder(TArray<SlotItem>* items) {
    const char16_t* text = PrefGetString(PREF_STRING_SLOT_ORDER);
    unsigned units = StrLen(text), bytes = 2 * units, count = items->Count();
    TArray<uint8_t> taken;
    taken.SetCount(count);
    MemZero(taken.Ptr(), count);
    bool fits = true;
    unsigned n = 0;
    // Reading ends at the end of the text, at the end of the list or at a zero byte. n is then the
    // number of entries read, good or bad.
    for (; n < bytes && n < count; ++n) {
        unsigned value = (text[n / 2] >> (8 * (n % 2))) & 0xFF;
        if (!value) break;
        unsigned slot = value - 1;
        // A slot that is out of range or already taken leaves this item at -1 for the loop below
        // and reading goes on, so one bad entry does not lose the others.
        if (slot < count && !taken[slot]) {
            (*items)[n].slot = (int)slot;
            taken[slot] = 1;
        } else {
            fits = false;
        }
    }
    // A character beyond the last entry has no stored slot, for example one created since the
    // order was written. Empty slots without an entry are normal.
    for (unsigned i = n; i < count; ++i)
        if (!Empty((*items)[i])) fits = false;
    // The rest take the lowest free slots, each above the one before.
    unsigned next = 0;
    // With five items and only slot 2 taken by the first, the others get 0, 1, 3 and 4. Slots
    // given here are not marked in taken, because next has already moved past them.
    for (unsigned i = 0; i < count; ++i) {
        SlotItem& item = (*items)[i];
        if (item.slot >= 0) continue;
        while (next < count && taken[next])
            ++next;
        // Holds because there are as many slots as items, and each item that already has one took
        // exactly one.
        ASSERT_TEXT(next < count, "characterList[slotIndex].index <= characterList.Count()");
        item.slot = (int)next++;
    }
    return fits;
}

// The reverse of ReadSlotOrder, and it needs the same name order: call it before the list is
// sorted by slot. With one byte for slot + 1, the format covers slots 0 to 254.
void WriteSlotOrder(const TArray<SlotItem>& items) {
    unsigned length = items.Count();
    TArray<uint8_t> buffer;
    // Rounded up to whole text units, plus one unit that stays zero and ends the string. Three
    // items take 3 + 1 + 2 = 6 bytes, which makes 3 units.
    buffer.SetCount(length + length % 2 + 2);
    MemZero(buffer.Ptr(), buffer.Count());
    // Stops at the first empty slot, since in name order nothing but empty slots follows. Slots 2,
    // 0, 1 become the bytes 3, 1, 2 and then the units 0x0103 and 0x0002.
    for (unsigned i = 0; i < length && !Empty(items[i]); ++i)
        buffer[i] = (uint8_t)(items[i].slot + 1);
    TArray<char16_t> text;
    text.SetCount(buffer.Count() / 2);
    for (unsigned i = 0; i < text.Count(); ++i)
        text[i] = (char16_t)(buffer[2 * i] | buffer[2 * i + 1] << 8);
    PrefSetString(PREF_STRING_SLOT_ORDER, text.Ptr());
}

// Gives each item its slot. An order that did not fit is written back as repaired, so the next
// read finds it complete.
void ApplySlotOrder(TArray<SlotItem>* items) {
    if (!ReadSlotOrder(items)) WriteSlotOrder(*items);
}

// The screen keeps the chosen character by name in m_selected. Rebuild fills the cards from the
// client's list, SelectByName brings the panel, the buttons, the parent and the selector in line
// with the name, and Play and Remove act on it. The selector keeps the card index, which is asked
// for when needed.
class UiChSelect : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        for (const Button& button : BUTTONS) {
            FrameId frame = FrameCreate(m_frameId, button.style, button.code, UiCtlBtnProc, 0, button.name);
            CtlBtnSetCodedText(frame, TextEncodeId(button.text));
        }
        FrameId status = FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_STATUS, UiCtlDropListProc, 0, u"StatusOverride");
        for (const auto& entry : STATUSES)
            CtlDropListAddItem(status, TextEncodeId(entry.text), entry.value);
        FrameSendMsg(status, CTL_DROPLIST_MSG_SELECT, (void*)0, nullptr);
        // The request returns nothing here. The purchase offer is made when its result reaches
        // OnFrameNet.
        if (NetGameClientGetHomeTerritory() <= 3) NetGameClientShopPromotionBits();
        FrameId selector = FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_SELECTOR, UiChSelectorProc, 0, u"Selector");
        FrameSetLayer(selector, -1);
        FrameId sort = FrameCreate(m_frameId, 0x300, UI_CH_SELECT_CHILD_SORT, UiChSortProc, 0, u"Sort");
        FrameSetLayer(sort, 2);
        FrameId slotCount = FrameCreate(m_frameId, 0x4000, UI_CH_SELECT_CHILD_SLOT_COUNT, CtlTextProc, 0, u"SlotCount");
        CtlSendValue89(slotCount, SLOT_COUNT_FONT_FLAGS);
        // With no name chosen, Rebuild falls back to the client's current character. The selector
        // and the slot count text must exist by now: Rebuild asserts the one and BuildList writes
        // the other.
        m_selected[0] = 0;
        Rebuild(UiChSort::SortMode());
        FrameFadeOpacity(m_frameId, 0, 1, FADE, FRAME_FADE_FROM_SOURCE);
        FrameSetForm(m_frameId, u"UiCharSelect");
        FrameRegisterMsg(m_frameId, UI_MSG_STORE_OFFER_QUERY);
        FrameRegisterMsg(m_frameId, FRAME_MSG_POSTED);
        FrameGamepadSetFlags(m_frameId, FRAME_GAMEPAD_OVERLAY, 0);
        FrameGamepadRegister(m_frameId);
        // An account without characters goes straight to creation, by the same path as a click on
        // the button. The store is not looked at in that case.
        if (!m_charCount) {
            CtlBtnClick(Child(UI_CH_SELECT_CHILD_CREATE));
            return;
        }
        // The store the player accepted in the game, which left it for selection: taken once, and opened after
        // this creation, since opening it hides the pregame's screen.
        uint32_t pending = 0;
        FrameBroadcastMsg(UI_MSG_STORE_REQUEST_QUERY, nullptr, &pending);
        if (!pending) return;
        const uint32_t none = 0;
        FrameBroadcastMsg(UI_MSG_OPEN_STORE, &none, nullptr);
        // The timer brings the store request to OnFrameTimer, after this handler has returned.
        FrameSetTimer(m_frameId, TIMER_STORE, 0);
    }
    void OnFrameTimer(void* data) override {
        if (((const FrameMsgTimer*)data)->code != TIMER_STORE) return;
        StoreCreateParam store = StoreRequest();
        FrameNotify(m_frameId, PREGAME_SELECT_NOTIFY_STORE, &store, nullptr);
    }
    // Buttons are enabled from the screen's own state, so they must be worked out again each time
    // it changes.
    void OnFrameEnable(void*) override { UpdateButtons(); }
    void OnFrameShow(void* data) override {
        bool shown = (uintptr_t)data != 0;
        FrameShow(Child(UI_CH_SELECT_CHILD_SELECTOR), shown);
        // Back from a creation that made nothing: the character chosen before it is chosen again, so Play shows.
        if (!shown || !m_beforeCreation[0]) return;
        // The name is taken out and cleared first, so it is used for one return only.
        char16_t name[NAME_CHARS];
        StrCopy(name, m_beforeCreation, NAME_CHARS);
        m_beforeCreation[0] = 0;
        // A choice made in the meantime, such as by the rebuild after a successful creation, is
        // kept.
        if (!m_selected[0]) SelectByName(name, true);
    }
    // The shell's strip along the bottom of the screen, under the cards.
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 1) UiArtDrawStrip(m_frameId, {build.width, build.height}, 0);
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        bool click = notify.notifyId == CTL_BTN_NOTIFY_CLICK;
        if (click && notify.childCode) UiPlaySoundFile(SOUND_CLICK);
        // The screen waits while one of its dialogs is open.
        if (notify.childCode == UI_CH_SELECT_CHILD_DELETE_DIALOG ||
            notify.childCode == UI_CH_SELECT_CHILD_RENAME_DIALOG ||
            notify.childCode == UI_CH_SELECT_CHILD_PAID_RENAME_DIALOG) {
            // The screen is tied to the dialog's life and not to its buttons, so it is enabled
            // again however the dialog ends. Each change runs UpdateButtons through OnFrameEnable.
            if (notify.notifyId == FRAME_NOTIFY_CHILD_CREATED) FrameEnable(m_frameId, 0);
            if (notify.notifyId == FRAME_NOTIFY_CHILD_DESTROYING) FrameEnable(m_frameId, 1);
        }
        switch (notify.childCode) {
        case UI_CH_SELECT_CHILD_NOTICE:
            if (notify.notifyId == UI_CH_SELECT_NOTICE_NOTIFY_COUNT) {
                // The count travels in the data pointer itself. A count of 0 is stored but does
                // not fade in the indicator.
                m_noticeCount = (unsigned)(uintptr_t)notify.data;
                if (m_noticeCount) FadeNotice(UI_CH_SELECT_CHILD_NOTICE, true);
            } else if (click) {
                // The indicator and its panel take turns: opening one fades out the other, and
                // closing the panel brings the indicator back if notices are left.
                FadeNotice(UI_CH_SELECT_CHILD_NOTICE_PANEL, true, NOTICE_FADE_FLAG);
                FadeNotice(UI_CH_SELECT_CHILD_NOTICE, false);
            }
            break;
        case UI_CH_SELECT_CHILD_NOTICE_PANEL:
            if (notify.notifyId != UI_CH_SELECT_NOTICE_NOTIFY_CLOSED) break;
            // A read notice counts down; the indicator stays while any is left.
            if (notify.data && m_noticeCount) --m_noticeCount;
            FadeNotice(UI_CH_SELECT_CHILD_NOTICE, m_noticeCount != 0);
            FadeNotice(UI_CH_SELECT_CHILD_NOTICE_PANEL, false);
            break;
        case UI_CH_SELECT_CHILD_PURCHASE:
            if (click) UiOpenUrl(URL_STORE);
            break;
        case UI_CH_SELECT_CHILD_LOGOUT:
            if (click) FrameNotify(m_frameId, PREGAME_SELECT_NOTIFY_LOGOUT, nullptr, nullptr);
            break;
        case UI_CH_SELECT_CHILD_PLAY:
        case UI_CH_SELECT_CHILD_PLAY_NO_CHAR:
            if (click) Play();
            break;
        case UI_CH_SELECT_CHILD_CREATE:
        case UI_CH_SELECT_CHILD_CREATE_NO_CHAR:
            if (click) Create();
            break;
        case UI_CH_SELECT_CHILD_DELETE:
            if (click) {
                // UpdateButtons enables Delete only while a character is chosen, so an empty name
                // here means the two got out of step.
                ASSERT_TEXT(m_selected[0], "m_selectedChar[0]");
                FrameCreate(m_frameId, 48, UI_CH_SELECT_CHILD_DELETE_DIALOG, UiChDeleteProc, (uintptr_t)m_selected,
                            nullptr);
            }
            break;
        case UI_CH_SELECT_CHILD_DELETE_DIALOG:
            // The same id as a button click, but sent by the dialog as its confirmation, with the
            // name to delete as data. The card stays until the result arrives in OnFrameNet.
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
                FrameEnable(m_frameId, 0);
                FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_DELETE_WAIT, DlgNetCancelProc, 0, nullptr);
                NetGameClientCharacterDelete((const char16_t*)notify.data);
            }
            break;
        case UI_CH_SELECT_CHILD_RENAME:
            if (click)
                FrameCreate(m_frameId, 48, UI_CH_SELECT_CHILD_PAID_RENAME_DIALOG, UiChPaidRenameProc,
                            (uintptr_t)m_selected, nullptr);
            break;
        case UI_CH_SELECT_CHILD_RENAME_DIALOG:
        case UI_CH_SELECT_CHILD_PAID_RENAME_DIALOG:
            // The two names belong to the dialog and are good only during this notification, so
            // Renamed copies the one it keeps.
            if (notify.notifyId == UI_BOX_NOTIFY_OK) Renamed(*(const PregameRename*)notify.data);
            break;
        case UI_CH_SELECT_CHILD_EDIT_ACCOUNT:
            if (click) FrameNotify(m_frameId, PREGAME_SELECT_NOTIFY_EDIT_ACCOUNT, nullptr, nullptr);
            break;
        case UI_CH_SELECT_CHILD_SELECTOR:
            if (notify.notifyId == UI_CH_SELECTOR_NOTIFY_SELECTED) Picked(*(const UiChSelectorNotify*)notify.data);
            break;
        case UI_CH_SELECT_CHILD_SORT:
            if (notify.notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
                unsigned mode = (unsigned)(uintptr_t)notify.data;
                // The preference gets the mode as it came, while the rebuild gets one within
                // range, as SortMode would read it back.
                PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, (int)mode);
                Rebuild(mode < SORT_MODES ? mode : UI_CH_SORT_NAME);
            }
            break;
        case UI_CH_SELECT_CHILD_DELETE_WAIT:
            // Only the request is cancelled here. The screen is enabled again when the result
            // arrives, and a cancelled result shows no error.
            if (notify.notifyId == UI_BOX_NOTIFY_CONFIRM) NetGameClientCancel(NET_TRANS_CHARACTER_DELETE);
            break;
        case UI_CH_SELECT_CHILD_SELECT_WAIT:
            if (notify.notifyId == UI_BOX_NOTIFY_CONFIRM) NetGameClientCancel(NET_TRANS_CHARACTER_SELECT);
            break;
        }
    }

    void OnFrameNet(void* data) override {
        const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
        switch (posted.msgId) {
        case NET_EVENT_CHARACTER_DELETE: {
            NetCharacterDeleteResult reply = {};
            // At most the size of the reply is copied into zeroed memory and the name is closed by
            // hand, so a short message leaves no undefined bytes.
            MemCopy(&reply, posted.data, posted.bytes < sizeof reply ? posted.bytes : sizeof reply);
            reply.name[NET_CHARACTER_NAME_CHARS - 1] = 0;
            // The wait is removed and the screen enabled before the outcome is handled: Remove
            // sets the buttons from the enabled state, and the parent may destroy the screen
            // during it.
            DestroyChild(UI_CH_SELECT_CHILD_DELETE_WAIT);
            FrameEnable(m_frameId, 1);
            // A message too short to hold an error counts as a lost session, so the zeroed field
            // is not taken for an answer.
            if (posted.bytes < sizeof reply.error) reply.error = NET_ERROR_SESSION_LOST;
            if (reply.error == NET_ERROR_NONE)
                Remove(reply.name);
            else if (reply.error != NET_ERROR_CANCELLED)
                UiErrorBoxCreate(m_frameId, UI_CH_SELECT_CHILD_ERROR, NET_EVENT_CHARACTER_DELETE, posted.data,
                                 posted.bytes);
            break;
        }
        case NET_EVENT_CHARACTER_SELECT: {
            // Preset, so that a message without a full error code is treated as a failure.
            uint32_t error = NET_ERROR_SESSION_LOST;
            if (posted.bytes >= sizeof error) MemCopy(&error, posted.data, sizeof error);
            DestroyChild(UI_CH_SELECT_CHILD_SELECT_WAIT);
            FrameEnable(m_frameId, 1);
            if (error == NET_ERROR_NONE) {
                // The result is not read for a name: the game starts with the character still
                // chosen, and not at all if none is.
                if (m_selected[0]) StartGame(m_selected);
            } else if (error != NET_ERROR_CANCELLED) {
                UiErrorBoxCreate(m_frameId, UI_CH_SELECT_CHILD_ERROR, NET_EVENT_CHARACTER_SELECT, posted.data,
                                 posted.bytes);
            }
            break;
        }
        // Create emptied the choice, so unless another was made since, this rebuild chooses the
        // client's current character.
        case NET_EVENT_CHARACTER_CREATE: Rebuild(m_sortMode); break;
        case NET_EVENT_SHOP_PROMOTION_BITS: {
            NetShopPromotionResult promotion = {};
            MemCopy(&promotion, posted.data, posted.bytes < sizeof promotion ? posted.bytes : sizeof promotion);
            // The offer is made once. A failed result, or a second one while the offer exists,
            // changes nothing.
            if (promotion.error || Child(UI_CH_SELECT_CHILD_PURCHASE)) break;
            // Kept for StoreRequest, which puts the bits into each later request to open the
            // store.
            m_offerBits = promotion.bits;
            FrameId offer = FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_PURCHASE, PurchaseOfferProc, 0, u"Purchase");
            FrameSendMsg(offer, PURCHASE_OFFER_MSG_BITS, (void*)(uintptr_t)promotion.bits, nullptr);
            FrameSetForm(m_frameId, u"UiCharSelect");
            break;
        }
        }
    }

    // Reached directly from UiChSelectProc, outside the common handler. The index query needs a
    // result to write to, while the store query accepts none.
    unsigned Answer(unsigned msgId, void* data, void* result) {
        switch (msgId) {
        case UI_MSG_STORE_OFFER_QUERY:
            if (result) *(StoreCreateParam*)result = StoreRequest();
            break;
        case UI_CH_SELECT_MSG_GET_INDEX:
            ASSERT(result);
            *(unsigned*)result = m_selectedIndex;
            break;
        case UI_CH_SELECT_MSG_PLAY:
            // Playing needs a real name: a null or empty one clears the choice, and Play then
            // asserts. The plain select message below may clear it.
            SelectByName((const char16_t*)data, true);
            Play();
            break;
        case UI_CH_SELECT_MSG_SELECT: SelectByName((const char16_t*)data, true); break;
        }
        return 0;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // The notice pair is made by others and may be missing.
    void FadeNotice(unsigned code, bool in, unsigned flags = 0) const {
        if (FrameId child = Child(code))
            FrameFadeOpacity(child, in ? 0.0f : 1.0f, in ? 1.0f : 0.0f, NOTICE_FADE, flags);
    }
    StoreCreateParam StoreRequest() const { return {0, m_offerBits, 0}; }
    void DestroyChild(unsigned code) {
        if (FrameId child = Child(code)) FrameDestroy(child);
    }

    // Leaves the characters in name order followed by empty slots, all with slot -1, which is the
    // state ReadSlotOrder starts from. It also sets both counts and the text that shows them.
    void BuildList(TArray<SlotItem>* items) {
        items->Trunc(0);
        SlotItem item = {-1, {}};
        for (unsigned i = 0; NetGameClientGetCharacterByIndex(i, &item.character); ++i) {
            item.character.name[NET_CHARACTER_NAME_CHARS - 1] = 0;
            // Characters with a non-zero state get no card and are not counted.
            if (!item.character.state) items->Add(item);
        }
        m_charCount = items->Count();
        m_slotCount = NetGameClientGetCharacterSlots();
        // The slots are raised to the number of characters, so the list is never shorter than what
        // it must hold: 5 characters in 4 slots are logged and shown as 5 in 5.
        if (m_slotCount < m_charCount) {
            LogMsgA(LOG_TYPE_ERROR, "Character select: %u characters in %u slots", m_charCount, m_slotCount);
            m_slotCount = m_charCount;
        }
        CtlTextSetCodedText(Child(UI_CH_SELECT_CHILD_SLOT_COUNT),
                            TextEncode(TEXT_SLOT_COUNT, PARAM_NUMBER, m_slotCount, PARAM_NUMBER_2, m_charCount, 0u));
        Sort(items, NameLess);
        // item still holds the last record read, so it is cleared before it serves as the empty
        // slot. Otherwise the padding would repeat that character.
        item = {-1, {}};
        while (items->Count() < m_slotCount)
            items->Add(item);
    }

    // The name order has no case, because BuildList already delivers it.
    void SortBy(unsigned mode, TArray<SlotItem>* items) {
        switch (mode) {
        case UI_CH_SORT_PVP: Sort(items, PvpLess); break;
        case UI_CH_SORT_SLOTS:
            // This has to come before the sort: the stored bytes go by name order, which the sort
            // by slot destroys.
            ApplySlotOrder(items);
            Sort(items, SlotLess);
            break;
        }
    }

    // Throws away the cards and makes them again from the client's list, then restores the choice.
    // The parent and the selector are cleared and filled in the same order, so an index means the
    // same card in both.
    void Rebuild(unsigned mode) {
        m_sortMode = mode;
        TArray<SlotItem> items;
        BuildList(&items);
        SortBy(mode, &items);
        FrameNotify(m_frameId, PREGAME_SELECT_NOTIFY_CLEAR, nullptr, nullptr);
        FrameId selector = Child(UI_CH_SELECT_CHILD_SELECTOR);
        ASSERT(selector);
        FrameSendMsg(selector, UI_CH_SELECTOR_MSG_CLEAR, nullptr, nullptr);
        for (unsigned i = 0; i < items.Count(); ++i) {
            // Both pointers stay null for an empty slot. The record lies in the local list and is
            // gone when this returns, so a receiver has to copy what it keeps.
            PregameCharacter card = {nullptr, nullptr};
            if (!Empty(items[i])) {
                card.character = &items[i].character;
                // The reference taken here covers the two calls below and is given back after
                // them. A receiver that keeps the figure needs its own.
                card.model = new (__FILE__, __LINE__) UiChModel;
                card.model->AddRef();
            }
            FrameNotify(m_frameId, PREGAME_SELECT_NOTIFY_ADD, &card, nullptr);
            FrameSendMsg(selector, UI_CH_SELECTOR_MSG_ADD, &card, nullptr);
            if (card.model) card.model->Release();
        }
        if (m_selected[0]) {
            // A copy, because SelectByName writes into m_selected and must not read its name from
            // the same buffer.
            char16_t name[NAME_CHARS];
            StrCopy(name, m_selected, NAME_CHARS);
            SelectByName(name, true);
        } else {
            // A current character with a non-zero state has no card, so nothing is chosen then.
            NetCharacter current;
            NetGameClientGetCharacter(nullptr, &current);
            SelectByName(current.state ? u"" : current.name, true);
        }
        // The selector knows where the chosen card ended up after sorting. No selection is stored
        // as 0, so the index can be passed on as it is.
        unsigned index = NONE;
        FrameSendMsg(selector, UI_CH_SELECTOR_MSG_GET_SELECTED, nullptr, &index);
        m_selectedIndex = index == NONE ? 0 : index;
    }

    // The one place that changes the choice for all parts at once. A null or empty name clears it.
    // It does not set m_selectedIndex, which Rebuild and Picked do afterwards.
    void SelectByName(const char16_t* name, bool notify) {
        StrCopy(m_selected, name ? name : u"", NAME_CHARS);
        if (m_selected[0]) {
            // The panel is made at the first choice and reused from then on. With no choice it is
            // faded out and not destroyed.
            if (FrameId info = Child(UI_CH_SELECT_CHILD_INFO)) {
                FrameSendMsg(info, UI_CH_INFO_MSG_SET, m_selected, nullptr);
                FrameFadeOpacity(info, 0, 1, FADE, 0);
            } else {
                info = FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_INFO, UiChInfoProc, (uintptr_t)m_selected, u"Info");
                FrameSetForm(m_frameId, u"UiCharSelect");
                FrameAddClass(info, InfoBackdropProc, 0);
                FrameSetLayer(info, 1);
                FrameFadeOpacity(info, 0, 1, FADE, FRAME_FADE_FROM_SOURCE);
            }
        } else {
            FadeOutInfo();
        }
        UpdateButtons();
        if (notify)
            FrameNotify(m_frameId, PREGAME_SELECT_NOTIFY_HIGHLIGHT, m_selected[0] ? m_selected : nullptr, nullptr);
        FrameSendMsg(Child(UI_CH_SELECT_CHILD_SELECTOR), UI_CH_SELECTOR_MSG_SELECT,
                     m_selected[0] ? m_selected : nullptr, nullptr);
    }

    void FadeOutInfo() {
        if (FrameId info = Child(UI_CH_SELECT_CHILD_INFO)) FrameFadeOpacity(info, 1, 0, FADE, 0);
    }

    void UpdateButtons() {
        bool enabled = FrameIsEnabled(m_frameId), chosen = m_selected[0] != 0;
        // With a character chosen the normal pair shows, otherwise the other pair.
        FrameShow(Child(UI_CH_SELECT_CHILD_CREATE), chosen);
        FrameShow(Child(UI_CH_SELECT_CHILD_PLAY), chosen);
        FrameShow(Child(UI_CH_SELECT_CHILD_CREATE_NO_CHAR), !chosen);
        FrameShow(Child(UI_CH_SELECT_CHILD_PLAY_NO_CHAR), !chosen);
        // Creating needs a free slot: 7 characters in 8 slots leave it enabled, 8 in 8 disable it.
        bool room = enabled && m_charCount < m_slotCount;
        FrameEnable(Child(UI_CH_SELECT_CHILD_CREATE), room);
        FrameEnable(Child(UI_CH_SELECT_CHILD_CREATE_NO_CHAR), room);
        bool some = enabled && m_charCount && chosen;
        FrameEnable(Child(UI_CH_SELECT_CHILD_DELETE), some);
        FrameEnable(Child(UI_CH_SELECT_CHILD_RENAME), some);
        FrameEnable(Child(UI_CH_SELECT_CHILD_EDIT_ACCOUNT), enabled);
        FrameEnable(Child(UI_CH_SELECT_CHILD_LOGOUT), enabled);
        // The Play button shown without a choice is therefore always disabled.
        for (unsigned code : {UI_CH_SELECT_CHILD_PLAY, UI_CH_SELECT_CHILD_PLAY_NO_CHAR, UI_CH_SELECT_CHILD_STATUS})
            FrameEnable(Child(code), enabled && chosen);
    }

    // A null name means an empty slot was picked: the choice is cleared, and activating it leads
    // to creation instead of play.
    void Picked(const UiChSelectorNotify& picked) {
        SelectByName(picked.name, true);
        m_selectedIndex = picked.index == NONE ? 0 : picked.index;
        if (!picked.activate) return;
        // Goes through the button, so that an activated card takes the same path as a click on
        // Play or Create.
        CtlBtnClick(Child(picked.name ? UI_CH_SELECT_CHILD_PLAY : UI_CH_SELECT_CHILD_CREATE));
    }

    // The parent and the selector get both names to find the entry by the old one. m_selected must
    // follow, since Play looks the character up in the client's list by that name.
    void Renamed(const PregameRename& rename) {
        FadeOutInfo();
        if (FrameId info = Child(UI_CH_SELECT_CHILD_INFO)) {
            FrameSendMsg(info, UI_CH_INFO_MSG_SET, (void*)rename.newName, nullptr);
            FrameFadeOpacity(info, 0, 1, FADE, 0);
        }
        StrCopy(m_selected, rename.newName, NAME_CHARS);
        FrameNotify(m_frameId, PREGAME_SELECT_NOTIFY_RENAME, (void*)&rename, nullptr);
        FrameSendMsg(Child(UI_CH_SELECT_CHILD_SELECTOR), UI_CH_SELECTOR_MSG_RENAME, (void*)&rename, nullptr);
    }

    // Creation goes to the slot the selector has selected, or to the last known index when it has
    // none.
    void Create() {
        unsigned index = NONE;
        FrameSendMsg(Child(UI_CH_SELECT_CHILD_SELECTOR), UI_CH_SELECTOR_MSG_GET_SELECTED, nullptr, &index);
        if (index == NONE) index = m_selectedIndex;
        FrameNotify(m_frameId, PREGAME_SELECT_NOTIFY_CREATE, (void*)(uintptr_t)index, nullptr);
        // The choice is remembered for OnFrameShow and then emptied, so that a new character can
        // take its place. With nothing chosen, the empty copy makes OnFrameShow restore nothing.
        StrCopy(m_beforeCreation, m_selected, NAME_CHARS);
        m_selected[0] = 0;
    }

    // Needs a chosen character. Its status is checked first, so one that must be renamed or is
    // refused causes no select request.
    void Play() {
        ASSERT_TEXT(m_selected[0], "m_selectedChar[0]");
        NetCharacter character;
        NetGameClientGetCharacter(m_selected, &character);
        switch (character.value) {
        case STATUS_PLAYABLE: break;
        case STATUS_RENAME:
            FrameCreate(m_frameId, 48, UI_CH_SELECT_CHILD_RENAME_DIALOG, UiChRenameProc, (uintptr_t)m_selected,
                        nullptr);
            return;
        default:
            LogMsgA(LOG_TYPE_ERROR, "Character select: '%S' has status %u", m_selected, character.value);
            UiErrorBoxCreateForCode(m_frameId, UI_CH_SELECT_CHILD_ERROR, character.value);
            return;
        }
        NetCharacter current;
        NetGameClientGetCharacter(nullptr, &current);
        // The client already has this character as its current one, so the game starts without
        // asking the server.
        if (!StrCmp(current.name, m_selected)) {
            StartGame(m_selected);
            return;
        }
        // The screen is disabled until the result comes. OnFrameNet then removes the wait and
        // calls StartGame if the selection succeeded.
        FrameEnable(m_frameId, 0);
        FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_SELECT_WAIT, DlgNetCancelProc, 0, nullptr);
        const uint32_t words[2] = {0, 0};
        FrameBroadcastMsg(UI_MSG_UI_RESET, words, nullptr);
        NetGameClientCharacterSelect(m_selected);
    }

    void StartGame(const char16_t* name) {
        NetCharacter character;
        NetGameClientGetCharacter(name, &character);
        // The name is compared with the record that came back, since the lookup reports nothing
        // here about a character that is no longer listed. Going on would enter with another
        // record's id.
        if (StrCmp(name, character.name)) {
            LogMsgA(LOG_TYPE_ERROR, "Character select: '%S' left the account's list", name);
            return;
        }
        UiChPlayRequest request = {};
        MemCopy(request.characterId, character.id, sizeof request.characterId);
        StrCopy(request.characterName, character.name, NET_CHARACTER_NAME_CHARS);
        // The size is limited to the buffer before the copy, and bytes beyond it stay zero from
        // the initialiser.
        request.summaryBytes =
            character.summaryBytes < NET_CHARACTER_SUMMARY_BYTES ? character.summaryBytes : NET_CHARACTER_SUMMARY_BYTES;
        MemCopy(request.summary, character.summary, request.summaryBytes);
        FrameId status = Child(UI_CH_SELECT_CHILD_STATUS);
        // Reads the value stored with the entry, not its position: the first entry gives 1.
        request.statusOverride = CtlDropListGetItemData(status, CtlDropListGetSelection(status));
        ASSERT_TEXT(request.statusOverride < FRIEND_STATUSES, "statusOverride < FRIEND_STATUSES");
        FrameNotify(m_frameId, PREGAME_SELECT_NOTIFY_ENTER, &request, nullptr);
    }

    // The parent may destroy the screen when it hears of the deletion.
    void Remove(const char16_t* deleted) {
        ASSERT(m_charCount);
        char16_t name[NET_CHARACTER_NAME_CHARS];
        // A local copy, which every later step uses. The frame id is copied as well, since no
        // member may be read once the screen is gone.
        StrCopy(name, deleted, NET_CHARACTER_NAME_CHARS);
        FrameId self = m_frameId;
        FrameNotify(self, PREGAME_SELECT_NOTIFY_REMOVE, name, nullptr);
        if (!FrameIsValid(self)) return;
        FrameSendMsg(Child(UI_CH_SELECT_CHILD_SELECTOR), UI_CH_SELECTOR_MSG_REMOVE, name, nullptr);
        // The selector's answer to the removal can also reach the parent, so the frame is tested
        // again before members are touched.
        if (!FrameIsValid(self)) return;
        m_selected[0] = 0;
        UpdateButtons();
        FadeOutInfo();
        // BuildList counts anew from the client, which may or may not still list the deleted
        // character. Putting the old count back makes the single decrement below right in both
        // cases: 3 becomes 2.
        unsigned count = m_charCount;
        TArray<SlotItem> items;
        BuildList(&items);
        m_charCount = count;
        ApplySlotOrder(&items);
        for (unsigned i = 0; i < items.Count(); ++i) {
            // The entry is taken out with the name order kept, so the others hold on to their
            // slots. If A, B and C have slots 2, 0 and 1 and B is still listed, deleting it writes
            // 3 and 2: A stays in slot 2, C in 1, and 0 becomes free.
            if (!StrCmp(items[i].character.name, name)) {
                items.DeleteOrdered(i);
                break;
            }
        }
        WriteSlotOrder(items);
        // The last character is gone: the choice is cleared everywhere and the parent is asked for
        // a creation in slot 0, during which it may destroy the screen.
        if (!--m_charCount) {
            m_selected[0] = 0;
            FadeOutInfo();
            UpdateButtons();
            FrameSendMsg(Child(UI_CH_SELECT_CHILD_SELECTOR), UI_CH_SELECTOR_MSG_SELECT, nullptr, nullptr);
            FrameNotify(self, PREGAME_SELECT_NOTIFY_CREATE, (void*)0, nullptr);
            if (!FrameIsValid(self)) return;
        }
        // Counts again and makes new cards. The choice is empty by now, so the client's current
        // character is chosen if it has a card.
        Rebuild(m_sortMode);
    }

    // Characters with a card. BuildList keeps it at or below m_slotCount.
    unsigned m_charCount = 0;
    // Unread notices as last reported, less those read since.
    unsigned m_noticeCount = 0;
    // The chosen character, or empty when an empty slot or nothing is chosen.
    char16_t m_selected[NAME_CHARS] = {};
    char16_t m_beforeCreation[NAME_CHARS] = {}; // chosen again when creation is left without a new character
    // The last known card of the choice, used by Create when the selector reports none. 0 also
    // stands for no selection.
    unsigned m_selectedIndex = 0;
    unsigned m_slotCount = 0;
    // The order now shown, kept so that creations and deletions rebuild in the same one.
    unsigned m_sortMode = UI_CH_SORT_NAME;
    uint32_t m_offerBits = 0; // the store promotion's, once its result came
};

} // namespace

unsigned UiChSelectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // These messages return through Answer and skip the common handler. The test is a range, so a
    // new message must lie between the first and last id or be added here, or it will not reach
    // Answer.
    if ((hdr->msgId >= UI_CH_SELECT_MSG_GET_INDEX && hdr->msgId <= UI_CH_SELECT_MSG_SELECT) ||
        hdr->msgId == UI_MSG_STORE_OFFER_QUERY)
        return static_cast<UiChSelect*>(UiCtlInstanceGet(*hdr))->Answer(hdr->msgId, data, result);
    return UiCtlInstanceProc<UiChSelect>(hdr, data, result);
}
