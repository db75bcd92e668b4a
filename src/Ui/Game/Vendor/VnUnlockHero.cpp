// The hero unlock page: the heroes the server offers, each with its price in reward points, a preview of the
// selected one as a figure with its name, profession and description, and Unlock. Hero ids come from the server and
// are checked against the hero table before they name a bit or an entry.
#include <algorithm>
#include <new>

#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Character/GmDoll.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/UiBox.h"

namespace {

// Shows the heroes on offer, lets the player pick one and sends the choice to the server. The
// frames are nested: the page holds a list, the list holds a preview and a scrolling view, and
// each row in the view keeps its own copy of its hero's Summary. Records go down from OnList
// through LIST_MSG_ADD, while selections and double clicks come back up as notifications that set
// m_selected or press Unlock. m_pending is the one hero awaiting an answer. Refresh derives the
// price line and the button from these two fields, so it has to run after a change to either.
constexpr uint32_t COLOR_POINTS = 0xFFFFEAB8, COLOR_SHORT = 0xFFFC423B, COLOR_TEXT = 0xFFF0F0F0;
constexpr uint32_t COLOR_UNLOCKED = 0xFFA0A0A0, COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t FLAG_UNLOCKED = 0x2, ANSWER = 0x0E000000;
constexpr TextStringId TEXT_INTRO = 54517, TEXT_POINTS = 1070, TEXT_UNLOCK = 35046, TEXT_CLOSE = 967;
constexpr TextStringId TEXT_PRICE = 54516, TEXT_OWNED = 54559, TEXT_ENTRY_TITLE = 56262, TEXT_ENTRY_OWNED = 1076;
constexpr TextStringId TEXT_NUMBER = 4;
constexpr float BUTTON_MIN_WIDTH = 100, PREVIEW_MAX = 150, DOLL_WIDTH = 96, DOLL_TALLER = 64;

// The record words the page reads, and the summary an entry keeps.
enum : unsigned { RECORD_HERO = 0, RECORD_PROFESSION = 3, RECORD_MODEL_1 = 5, RECORD_MODEL_2 = 6, RECORD_FLAGS = 8 };
// model2 stands before model1, the reverse of the record's words, and EntryCreate fills the fields
// by position. All six have the same type, so a swapped pair would compile without complaint.
struct Summary {
    uint32_t hero, profession, model2, model1, price, flags;
};
// List messages: add a record (data); a hero's summary (data: hero, result: Summary); mark a hero unlocked (data).
enum : unsigned {
    LIST_MSG_ADD = FRAME_MSG_EX,
    LIST_MSG_SUMMARY = FRAME_MSG_EX + 1,
    LIST_MSG_UNLOCKED = FRAME_MSG_EX + 2,
};
enum : unsigned {
    LIST_NOTIFY_DOUBLE_CLICK = FRAME_NOTIFY_EX,
    LIST_NOTIFY_SELECTED = FRAME_NOTIFY_EX + 1,
};
// These numbers overlap with the list's: ENTRY_MSG_SUMMARY and LIST_MSG_UNLOCKED are both
// FRAME_MSG_EX + 2. That works because each set is sent only to its own kind of frame.
enum : unsigned {
    ENTRY_MSG_SUMMARY = FRAME_MSG_EX + 2,
    ENTRY_MSG_UNLOCKED = FRAME_MSG_EX + 3,
};
constexpr unsigned ENTRY_NOTIFY_DOUBLE_CLICK = FRAME_NOTIFY_EX + 2;
enum : unsigned {
    PREVIEW_MSG_CLEAR = FRAME_MSG_EX,
    PREVIEW_MSG_SHOW = FRAME_MSG_EX + 1,
};
enum : unsigned { PREVIEW_DOLL = 0, PREVIEW_NAME = 1, PREVIEW_PROFESSION = 2, PREVIEW_DESCRIPTION = 3 };

uint32_t Points() {
    return CharCliGetStat(VN_STAT_REWARD_POINTS);
}
// The price comes from the client's hero table, not from the server's record. hero must lie inside
// that table, which OnList checks before it adds an entry.
uint32_t Price(uint32_t hero) {
    return ConstHeroGetClientData(hero)->value;
}
void SetColor(FrameId text, uint32_t color) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
}
template <typename T> T* Object(const FrameMsgHdr& hdr) {
    return (T*)*hdr.param;
}
// Counterpart of the placement new on ALLOC memory: the destructor is called by hand, the block
// goes to FREE and the frame's pointer is cleared. A frame without an object is passed over.
template <typename T> void Delete(const FrameMsgHdr& hdr) {
    if (T* object = Object<T>(hdr)) {
        object->~T();
        FREE(object);
        *hdr.param = nullptr;
    }
}

// Entries -------------------------------------------------------------------------------------------------------

struct Entry {
    FrameId frameId;
    Summary summary;
};

// Ownership goes before the price: flags of 3 contain bit 0x2, so the owned text is shown whatever
// the points. Otherwise points equal to the price are enough: 500 against 500 gives COLOR_TEXT,
// 499 gives COLOR_SHORT.
void EntryPrice(const Entry& entry) {
    FrameId price = FrameGetChild(entry.frameId, VN_UNLOCK_HERO_ENTRY_CHILD_PRICE);
    bool owned = entry.summary.flags & FLAG_UNLOCKED;
    CtlTextSetCodedText(price,
                        owned ? TextEncodeId(TEXT_ENTRY_OWNED) : TextEncode(TEXT_NUMBER, 1, entry.summary.price, 0));
    SetColor(price, owned ? COLOR_UNLOCKED : Points() < entry.summary.price ? COLOR_SHORT : COLOR_TEXT);
}

// Copies what the entry needs out of the record, so the entry does not point into the server's
// data afterwards. EntryPrice comes last because it writes to the price child created here.
void EntryCreate(Entry* entry, const uint32_t* record) {
    uint32_t hero = record[RECORD_HERO];
    entry->summary = {hero,        record[RECORD_PROFESSION], record[RECORD_MODEL_2], record[RECORD_MODEL_1],
                      Price(hero), record[RECORD_FLAGS]};
    const HeroClientData* data = ConstHeroGetClientData(hero);
    // The server's value is capped to the last profession before it is used to look up a name. The
    // summary keeps the uncapped value, so PreviewShow has to cap it again.
    uint32_t profession = std::min<uint32_t>(entry->summary.profession, CHAR_PROFESSIONS - 1);
    FrameId title = FrameCreate(entry->frameId, 0x20300, VN_UNLOCK_HERO_ENTRY_CHILD_TITLE, CtlTextProc, 0, nullptr);
    CtlSendValue89(title, 64);
    CtlTextSetCodedText(title, TextEncode(TEXT_ENTRY_TITLE, 10, TextEncodeId(data->name), 11,
                                          TextEncodeId(ConstCharGetProfessionName(profession)), 0));
    SetColor(title, COLOR_TEXT);
    FrameId price = FrameCreate(entry->frameId, 0x80300, VN_UNLOCK_HERO_ENTRY_CHILD_PRICE, CtlTextProc, 0, nullptr);
    CtlSendValue89(price, 64);
    FrameCreate(entry->frameId, 0, VN_UNLOCK_HERO_ENTRY_CHILD_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
    // Each entry listens for stat changes itself, so its price changes colour as soon as the
    // points cross it.
    FrameRegisterMsg(entry->frameId, UI_MSG_CHAR_STAT_CHANGED);
    EntryPrice(*entry);
}

void EntrySelect(const Entry& entry, bool selected) {
    FrameSendMsg(FrameGetChild(entry.frameId, VN_UNLOCK_HERO_ENTRY_CHILD_HIGHLIGHT), GM_CTL_SELECTION_MSG_SELECT,
                 (void*)(uintptr_t)selected, nullptr);
    SetColor(FrameGetChild(entry.frameId, VN_UNLOCK_HERO_ENTRY_CHILD_TITLE), selected ? COLOR_SELECTED : COLOR_TEXT);
}

// The price is placed first, at the right, and STACK_H takes its width off rect, so the title gets
// what is left. In a row 200 wide rect runs from 4 to 196; a price 40 wide brings the right edge
// to 156 and the last inset to 152.
void EntryLayout(const Entry& entry, const FrameMsgLayout& layout) {
    MathRect rect = {0, 0, layout.width, layout.height};
    MathRect highlight = rect;
    FrameMarginsInset(1, TOP | BOTTOM, &highlight);
    FrameSetMargins(FrameGetChild(entry.frameId, VN_UNLOCK_HERO_ENTRY_CHILD_HIGHLIGHT), FILL_H | FILL_V, &highlight,
                    nullptr);
    FrameMarginsInset(2, TOP | BOTTOM, &rect);
    FrameMarginsInset(4, LEFT | RIGHT, &rect);
    FrameSetMargins(FrameGetChild(entry.frameId, VN_UNLOCK_HERO_ENTRY_CHILD_PRICE), RIGHT | CENTER | STACK_H, &rect,
                    nullptr);
    FrameMarginsInset(4, RIGHT, &rect);
    FrameSetMargins(FrameGetChild(entry.frameId, VN_UNLOCK_HERO_ENTRY_CHILD_TITLE), FILL_H | FILL_V, &rect, nullptr);
}

unsigned VnUnlockHeroEntryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (!hdr.frameId) return FrameDefProc(header, data, result);
    Entry* entry = Object<Entry>(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const uint32_t* record = (const uint32_t*)*(const uintptr_t*)data;
        ASSERT_TEXT(record, "msg.createParam");
        entry = new (ALLOC(sizeof(Entry))) Entry{hdr.frameId, {}};
        *hdr.param = entry;
        EntryCreate(entry, record);
        break;
    }
    case FRAME_MSG_DESTROY: {
        // Default handling runs while the entry still exists, since messages it causes may need
        // the object; only then is the entry freed.
        unsigned answer = FrameDefProc(header, data, result);
        Delete<Entry>(hdr);
        return answer;
    }
    case FRAME_MSG_LAYOUT: EntryLayout(*entry, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        // A text height of 14 gives 34. EntryLayout takes 2 off the top and 2 off the bottom,
        // which leaves 30 for two lines of 28 together.
        measure.size[1] = 2 * FrameGetTextHeight(hdr.frameId) + 6;
        return 0;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT || !mouse.value) break;
        // With bit 0 of the flags set, the press is reported as a double click instead of a
        // selection. That notification carries no hero: the page acts on the one already selected.
        FrameNotify(hdr.frameId, mouse.flags & 1 ? ENTRY_NOTIFY_DOUBLE_CLICK : CTL_FRAME_LIST_ITEM_NOTIFY_SELECT,
                    nullptr, nullptr);
        break;
    }
    case FRAME_MSG_MOUSE_OVER:
        FrameSendMsg(FrameGetChild(hdr.frameId, VN_UNLOCK_HERO_ENTRY_CHILD_HIGHLIGHT), GM_CTL_SELECTION_MSG_HIGHLIGHT,
                     data, nullptr);
        break;
    case CTL_FRAME_LIST_ITEM_MSG_DESELECT: EntrySelect(*entry, false); return 0;
    case CTL_FRAME_LIST_ITEM_MSG_SELECT: EntrySelect(*entry, true); return 0;
    case ENTRY_MSG_SUMMARY:
        ASSERT(result);
        *(Summary*)result = entry->summary;
        return 1;
    case ENTRY_MSG_UNLOCKED:
        // The page keeps the same fact in m_unlocked. Both copies have to change together, which
        // OnMessage sees to.
        entry->summary.flags |= FLAG_UNLOCKED;
        EntryPrice(*entry);
        return 1;
    case UI_MSG_CHAR_STAT_CHANGED:
        if ((uintptr_t)data == VN_STAT_REWARD_POINTS) EntryPrice(*entry);
        return 0;
    }
    return FrameDefProc(header, data, result);
}

// Preview -------------------------------------------------------------------------------------------------------

void PreviewShow(FrameId preview, const Summary* summary) {
    // Without a summary the four children are hidden with their old content left in place, and
    // nothing below runs.
    for (unsigned code : {PREVIEW_DOLL, PREVIEW_NAME, PREVIEW_PROFESSION, PREVIEW_DESCRIPTION})
        FrameShow(FrameGetChild(preview, code), summary != nullptr);
    if (!summary) return;
    // A record without a model file shows no figure.
    FrameId doll = FrameGetChild(preview, PREVIEW_DOLL);
    if (summary->model1) {
        // The doll receives the composite through the message, and this function then closes its
        // own handle. A null composite is still sent, but there is nothing to close.
        HComposite composite = CompositeCreateMonster(summary->model1, summary->model2, {0, 0, 0}, nullptr, nullptr);
        FrameSendMsg(doll, GM_DOLL_MSG_SET_COMPOSITE, &composite, nullptr);
        if (composite) HandleClose(composite);
    } else {
        FrameShow(doll, 0);
    }
    const HeroClientData* data = ConstHeroGetClientData(summary->hero);
    FrameSendMsg(FrameGetChild(preview, PREVIEW_NAME), CTL_TEXT_MSG_SET_CODED, (void*)TextEncodeId(data->name),
                 nullptr);
    uint32_t profession = std::min<uint32_t>(summary->profession, CHAR_PROFESSIONS - 1);
    CtlTextSetCodedText(FrameGetChild(preview, PREVIEW_PROFESSION),
                        TextEncodeId(ConstCharGetProfessionName(profession)));
    // The description control is a scrolling view, so the text goes to the content frame inside
    // it.
    CtlTextSetCodedText(CtlViewGetContent(FrameGetChild(preview, PREVIEW_DESCRIPTION)), TextEncodeId(data->text2));
    FrameInvalidateRect(preview);
}

// The doll goes first and takes a column 96 wide on the left, so the texts line up to its right.
// It is 64 taller than the pane: a pane of 150 gives a doll of 214. Name and profession stack from
// the top, one text height stays free, and the description fills the rest.
void PreviewLayout(FrameId preview, const FrameMsgLayout& layout) {
    float h = FrameGetTextHeight(preview);
    MathRect rect = {0, 0, layout.width, layout.height};
    FrameMarginsParams doll = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                               DOLL_WIDTH, layout.height + DOLL_TALLER};
    FrameSetMargins(FrameGetChild(preview, PREVIEW_DOLL), LEFT | TOP | STACK_H, &rect, &doll);
    FrameSetMargins(FrameGetChild(preview, PREVIEW_NAME), FILL_H | TOP | STACK_V, &rect, nullptr);
    FrameSetMargins(FrameGetChild(preview, PREVIEW_PROFESSION), FILL_H | TOP | STACK_V, &rect, nullptr);
    FrameMarginsInset(h, TOP, &rect);
    FrameSetMargins(FrameGetChild(preview, PREVIEW_DESCRIPTION), FILL_H | FILL_V, &rect, nullptr);
}

unsigned VnUnlockHeroPreviewProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (!hdr.frameId) return FrameDefProc(header, data, result);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        FrameId doll = FrameCreate(hdr.frameId, 0x4000 | FRAME_STYLE_HIDDEN, PREVIEW_DOLL, GmDollProc, 0, nullptr);
        const uint32_t input[3] = {1, 1, 4};
        FrameSendMsg(doll, GM_DOLL_MSG_INPUT, (void*)input, nullptr);
        FrameId name = FrameCreate(hdr.frameId, 0x24100 | FRAME_STYLE_HIDDEN, PREVIEW_NAME, UiCtlLabelProc, 0, nullptr);
        FrameSetTextStyle(name, 8);
        FrameId profession =
            FrameCreate(hdr.frameId, 0x24100 | FRAME_STYLE_HIDDEN, PREVIEW_PROFESSION, CtlTextProc, 0, nullptr);
        FrameSetTextStyle(profession, 7);
        const CtlViewFrame content = {0, CtlTextProc, 0};
        FrameCreate(hdr.frameId, 0x20000 | FRAME_STYLE_HIDDEN, PREVIEW_DESCRIPTION, UiCtlViewProc, (uintptr_t)&content,
                    nullptr);
        break;
    }
    case FRAME_MSG_LAYOUT: PreviewLayout(hdr.frameId, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        // Asks for 150 at most and for less when less is on offer. ListLayout weighs the result
        // against half of its own height.
        measure.size[1] = std::min(measure.height, PREVIEW_MAX);
        return 0;
    }
    case PREVIEW_MSG_CLEAR: PreviewShow(hdr.frameId, nullptr); return 1;
    case PREVIEW_MSG_SHOW: PreviewShow(hdr.frameId, (const Summary*)data); return 1;
    }
    return FrameDefProc(header, data, result);
}

// List ----------------------------------------------------------------------------------------------------------

FrameId ListEntries(FrameId list) {
    return CtlViewGetContent(FrameGetChild(list, VN_UNLOCK_HERO_LIST_CHILD_VIEW));
}

// Entries are added under their hero id, so the selection reported by the frame list is a hero id
// and leads straight to the entry. The summary is fetched from that entry each time, which picks
// up changes to its flags.
void ListPreview(FrameId list) {
    FrameId preview = FrameGetChild(list, VN_UNLOCK_HERO_LIST_CHILD_PREVIEW);
    unsigned hero = 0;
    if (CtlFrameListGetSelection(ListEntries(list), &hero)) {
        Summary summary = {};
        FrameSendMsg(CtlFrameListGetItemFrameId(ListEntries(list), hero), ENTRY_MSG_SUMMARY, nullptr, &summary);
        FrameSendMsg(preview, PREVIEW_MSG_SHOW, &summary, nullptr);
    } else {
        FrameSendMsg(preview, PREVIEW_MSG_CLEAR, nullptr, nullptr);
    }
}

// The preview is shown only if it needs no more than half the height. Wanting 150, it fits in a
// list 320 high, where the limit is 160, and is hidden in one 280 high, where it is 140. When
// hidden it takes nothing off rect, and the view gets the whole area.
void ListLayout(FrameId list, const FrameMsgLayout& layout) {
    MathRect rect = {0, 0, layout.width, layout.height};
    FrameId preview = FrameGetChild(list, VN_UNLOCK_HERO_LIST_CHILD_PREVIEW);
    float wanted = FrameGetPreferredSizeWithin(preview, {layout.width, layout.height}).y;
    bool fits = wanted <= layout.height / 2;
    FrameShow(preview, fits);
    if (fits) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, wanted};
        FrameSetMargins(preview, FILL_H | TOP | STACK_V, &rect, &params);
    }
    FrameSetMargins(FrameGetChild(list, VN_UNLOCK_HERO_LIST_CHILD_VIEW), FILL_H | FILL_V, &rect, nullptr);
}

unsigned VnUnlockHeroListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (!hdr.frameId) return FrameDefProc(header, data, result);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        FrameCreate(hdr.frameId, 0x100, VN_UNLOCK_HERO_LIST_CHILD_PREVIEW, VnUnlockHeroPreviewProc, 0, nullptr);
        const CtlViewFrame content = {0x18000, CtlFrameListSelectProc, 0};
        FrameId view = FrameCreate(hdr.frameId, 0x20100, VN_UNLOCK_HERO_LIST_CHILD_VIEW, UiCtlViewProc,
                                   (uintptr_t)&content, nullptr);
        FrameAddClass(view, UiCtlBorderProc, 0);
        break;
    }
    case FRAME_MSG_LAYOUT: ListLayout(hdr.frameId, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != VN_UNLOCK_HERO_LIST_CHILD_VIEW) break;
        // A deselection is treated like a selection and goes up as hero 0, which the page takes as
        // nothing selected.
        if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED || notify.notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED) {
            unsigned hero = 0;
            if (!CtlFrameListGetSelection(ListEntries(hdr.frameId), &hero)) hero = 0;
            ListPreview(hdr.frameId);
            FrameNotify(hdr.frameId, LIST_NOTIFY_SELECTED, (void*)(uintptr_t)hero, nullptr);
        } else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM &&
                   ((const FrameMsgNotify*)notify.data)->notifyId == ENTRY_NOTIFY_DOUBLE_CLICK) {
            // The row's own notification arrives wrapped inside the frame list's, as notify.data,
            // which is why its id was read one level down.
            FrameNotify(hdr.frameId, LIST_NOTIFY_DOUBLE_CLICK, nullptr, nullptr);
        }
        return 0;
    }
    case LIST_MSG_ADD: {
        const uint32_t* record = (const uint32_t*)data;
        // The hero id doubles as the item id, and later lookups by hero depend on that.
        CtlFrameListAddItem(ListEntries(hdr.frameId), 0, record[RECORD_HERO], VnUnlockHeroEntryProc, (uintptr_t)record);
        return 1;
    }
    case LIST_MSG_SUMMARY:
        // For a hero without an entry, result is left untouched although the answer is still 1, so
        // the caller has to fill it with a default first.
        if (FrameId entry = CtlFrameListGetItemFrameId(ListEntries(hdr.frameId), (unsigned)(uintptr_t)data))
            FrameSendMsg(entry, ENTRY_MSG_SUMMARY, nullptr, result);
        return 1;
    case LIST_MSG_UNLOCKED:
        if (FrameId entry = CtlFrameListGetItemFrameId(ListEntries(hdr.frameId), (unsigned)(uintptr_t)data))
            FrameSendMsg(entry, ENTRY_MSG_UNLOCKED, nullptr, nullptr);
        return 1;
    }
    return FrameDefProc(header, data, result);
}

// Page ----------------------------------------------------------------------------------------------------------

class CVnUnlockHero {
public:
    explicit CVnUnlockHero(FrameId frameId) : m_frameId(frameId) {}
    // Delete calls this by hand before it frees the page, and the bit array's own memory is given
    // back here.
    ~CVnUnlockHero() { m_unlocked.Free(); }

    void Create() {
        FrameCreate(m_frameId, 0x100, VN_UNLOCK_HERO_CHILD_INTRO, CtlTextMlProc, (uintptr_t)TextEncodeId(TEXT_INTRO),
                    nullptr);
        FrameId points = FrameCreate(m_frameId, 0x100, VN_UNLOCK_HERO_CHILD_POINTS, CtlTextProc, 0, nullptr);
        SetColor(points, COLOR_POINTS);
        FrameCreate(m_frameId, 0x100 | FRAME_STYLE_HIDDEN, VN_UNLOCK_HERO_CHILD_PRICE, CtlTextProc, 0, nullptr);
        FrameCreate(m_frameId, 0, VN_UNLOCK_HERO_CHILD_LIST, VnUnlockHeroListProc, 0, nullptr);
        FrameCreate(m_frameId, 0x40100, VN_UNLOCK_HERO_CHILD_UNLOCK, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_UNLOCK),
                    nullptr);
        FrameCreate(m_frameId, 0x40100, VN_UNLOCK_HERO_CHILD_EXIT, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_CLOSE),
                    nullptr);
        // Refresh writes to the children, so all of them are created first. The messages are
        // registered last for the same reason, as their handlers use the children too.
        Refresh();
        for (unsigned msg :
             {UI_MSG_CHAR_STAT_CHANGED, UI_MSG_TRANSACTION_UPDATE, UI_MSG_HERO_UNLOCK_LIST, UI_MSG_TRANSACTION_DONE})
            FrameRegisterMsg(m_frameId, msg);
    }
    void Notify(const FrameMsgNotify& notify) {
        switch (notify.childCode) {
        case VN_UNLOCK_HERO_CHILD_LIST:
            if (notify.notifyId == LIST_NOTIFY_SELECTED) {
                m_selected = (uint32_t)(uintptr_t)notify.data;
                Refresh();
            } else if (notify.notifyId == LIST_NOTIFY_DOUBLE_CLICK) {
                // Pressing the button for the player sends a double click through the button's own
                // notification, so Unlock has a single way in.
                CtlBtnClick(Child(VN_UNLOCK_HERO_CHILD_UNLOCK));
            }
            break;
        case VN_UNLOCK_HERO_CHILD_UNLOCK:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Unlock();
            break;
        case VN_UNLOCK_HERO_CHILD_EXIT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        }
    }
    void OnMessage(unsigned msgId, const void* data) {
        switch (msgId) {
        case UI_MSG_HERO_UNLOCK_LIST: OnList(*(const CharHeroUnlockList*)data); break;
        case UI_MSG_CHAR_STAT_CHANGED:
            // With this message data is the stat's id itself and not a pointer to it.
            if ((uintptr_t)data == VN_STAT_REWARD_POINTS) Refresh();
            break;
        case UI_MSG_TRANSACTION_DONE:
            // No hero is read from the message: m_pending tells which one was unlocked, and that
            // is enough because Unlock allows one request at a time. The bit and the entry are
            // updated before m_pending is cleared, and Refresh comes last because it reads both
            // fields.
            if (*(const uint32_t*)data != CHAR_TRANSACTION_UNLOCK_HERO || !m_pending) break;
            BitArraySetBit(&m_unlocked, m_pending);
            FrameSendMsg(Child(VN_UNLOCK_HERO_CHILD_LIST), LIST_MSG_UNLOCKED, (void*)(uintptr_t)m_pending, nullptr);
            m_pending = 0;
            Refresh();
            break;
        case UI_MSG_TRANSACTION_UPDATE: {
            const uint32_t* update = (const uint32_t*)data;
            // An error leaves m_unlocked as it was. m_pending is cleared before Refresh, so the
            // button comes back if the hero can still be paid for.
            if (update[0] != CHAR_TRANSACTION_UNLOCK_HERO || !m_pending) break;
            m_pending = 0;
            Refresh();
            // The result box has a fixed child code, so the previous one must go first.
            if (FrameId box = Child(VN_UNLOCK_HERO_CHILD_RESULT)) FrameDestroy(box);
            UiMessageBoxCreate(m_frameId, VN_UNLOCK_HERO_CHILD_RESULT,
                               TextEncodeId(VnTransactionErrorTextId(update[0], update[1])), false, false);
            break;
        }
        }
    }
    void Layout(const FrameMsgLayout& layout);

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    bool Unlocked(uint32_t hero) const { return BitArrayTestBit(&m_unlocked, hero); }

    // A record naming a hero beyond the hero table is refused: it would size the bit array.
    void OnList(const CharHeroUnlockList& list) {
        // Records lie end to end, each CHAR_HERO_UNLOCK_WORDS words long. One that is refused is
        // skipped, and the rest are still taken.
        for (unsigned i = 0; i < list.count; ++i) {
            const uint32_t* record = list.records + i * CHAR_HERO_UNLOCK_WORDS;
            uint32_t hero = record[RECORD_HERO];
            if (hero >= CHAR_HEROES) {
                LogMsgA(LOG_TYPE_ERROR, "VnUnlockHero: hero %u beyond the hero table refused", hero);
                continue;
            }
            // This bit is for the page's own checks; the entry reads the same flag out of the
            // record when it is created.
            if (record[RECORD_FLAGS] & FLAG_UNLOCKED) BitArraySetBit(&m_unlocked, hero);
            FrameSendMsg(Child(VN_UNLOCK_HERO_CHILD_LIST), LIST_MSG_ADD, (void*)record, nullptr);
        }
    }
    // Works everything out afresh from the points, m_selected, m_pending and m_unlocked and
    // changes none of them, so calling it once too often does no harm.
    void Refresh() {
        CtlTextSetCodedText(Child(VN_UNLOCK_HERO_CHILD_POINTS), TextEncode(TEXT_POINTS, 1, Points(), 0));
        FrameId price = Child(VN_UNLOCK_HERO_CHILD_PRICE);
        FrameShow(price, m_selected != 0);
        if (m_selected) {
            if (Unlocked(m_selected)) {
                CtlTextSetCodedText(
                    price, TextEncode(TEXT_OWNED, 10, TextEncodeId(ConstHeroGetClientData(m_selected)->name), 0));
                SetColor(price, COLOR_UNLOCKED);
            } else {
                CtlTextSetCodedText(price, TextEncode(TEXT_PRICE, 1, Price(m_selected), 0));
                SetColor(price, Points() < Price(m_selected) ? COLOR_SHORT : COLOR_TEXT);
            }
        }
        // The tests run from left to right, so no price is looked up for hero 0. Points equal to
        // the price are enough. m_pending keeps the button disabled from the click until the
        // answer.
        bool enable = !m_pending && m_selected && !Unlocked(m_selected) && Points() >= Price(m_selected);
        FrameEnable(Child(VN_UNLOCK_HERO_CHILD_UNLOCK), enable);
    }
    void Unlock() {
        if (m_pending || !m_selected) return;
        // Set before Refresh so that the button is disabled at once, and before the send, which
        // takes the hero from it.
        m_pending = m_selected;
        // The hero id shares one word with the answer code: hero 5 gives 0x0E000005. Ids therefore
        // have to stay clear of the bits the code uses.
        CharCliSendDialogAnswer(ANSWER | m_pending);
        Refresh();
    }

    FrameId m_frameId;
    uint32_t m_pending = 0, m_selected = 0;
    TBitArray m_unlocked;
};

// Works inwards from the edges: intro and points from the top, buttons and price from the bottom.
// The list takes whatever is left, so it must be placed last.
void CVnUnlockHero::Layout(const FrameMsgLayout& layout) {
    float h = FrameGetTextHeight(m_frameId);
    MathRect rect = {0, 0, layout.width, layout.height};
    FrameSetMargins(Child(VN_UNLOCK_HERO_CHILD_INTRO), FILL_H | TOP | STACK_V, &rect, nullptr);
    FrameMarginsInset(h, TOP, &rect);
    FrameSetMargins(Child(VN_UNLOCK_HERO_CHILD_POINTS), RIGHT | TOP | STACK_V, &rect, nullptr);
    FrameMarginsInset(h, TOP, &rect);
    // The buttons are stacked sideways in a copy, so rect keeps its full width for the price and
    // the list. Exit is placed first and ends up at the far right, with Unlock to its left.
    MathRect buttons = rect;
    float taller = 0;
    for (unsigned code : {VN_UNLOCK_HERO_CHILD_EXIT, VN_UNLOCK_HERO_CHILD_UNLOCK}) {
        FrameId button = Child(code);
        // A preferred width of 80 becomes 100, while one of 130 stays 130. The height is left open
        // here and read back from placedHeight after the button is placed.
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT,
                                     std::max(BUTTON_MIN_WIDTH, FrameGetPreferredSize(button).x), 0};
        FrameSetMargins(button, BOTTOM | RIGHT | STACK_H, &buttons, &params);
        taller = std::max(taller, params.placedHeight);
    }
    // The buttons did not shrink rect, so their space is taken off here. With a text height of 14
    // and buttons 24 high that is 7 + 24 = 31.
    FrameMarginsInset(h / 2 + taller, BOTTOM, &rect);
    FrameSetMargins(Child(VN_UNLOCK_HERO_CHILD_PRICE), BOTTOM | RIGHT | STACK_V, &rect, nullptr);
    FrameMarginsInset(h, BOTTOM, &rect);
    FrameSetMargins(Child(VN_UNLOCK_HERO_CHILD_LIST), FILL_H | FILL_V, &rect, nullptr);
}

} // namespace

unsigned VnUnlockHeroProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (!hdr.frameId) return FrameDefProc(header, data, result);
    CVnUnlockHero* page = Object<CVnUnlockHero>(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // The parameter only has to be nonzero and is not passed on. The heroes arrive later, with
        // UI_MSG_HERO_UNLOCK_LIST.
        ASSERT_TEXT(*(const uintptr_t*)data, "msg.createParam");
        page = new (ALLOC(sizeof(CVnUnlockHero))) CVnUnlockHero(hdr.frameId);
        *hdr.param = page;
        // The frame already holds the page pointer at this point. Create makes children, and a
        // notification from one of them comes back through this procedure and needs the page.
        page->Create();
        break;
    case FRAME_MSG_DESTROY: {
        // The page outlives the default handling, so messages that arrive during it still find an
        // object, and is deleted after it.
        unsigned answer = FrameDefProc(header, data, result);
        Delete<CVnUnlockHero>(hdr);
        return answer;
    }
    case FRAME_MSG_CHILD_NOTIFY: page->Notify(*(const FrameMsgNotify*)data); return 0;
    case FRAME_MSG_LAYOUT: page->Layout(*(const FrameMsgLayout*)data); return 0;
    // These are the four messages Create registers for; a new one has to be added there, here and
    // in OnMessage.
    case UI_MSG_CHAR_STAT_CHANGED:
    case UI_MSG_TRANSACTION_UPDATE:
    case UI_MSG_HERO_UNLOCK_LIST:
    case UI_MSG_TRANSACTION_DONE: page->OnMessage(hdr.msgId, data); return 0;
    }
    return FrameDefProc(header, data, result);
}
