// The gold display: platinum digits and coin, gold digits and coin, shown for an amount it is given or for the
// character's or the storage's gold, which it follows; its digits turn red when the amount cannot be afforded.
#include <initializer_list>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Items/GmGoldLocal.h"

namespace {

// Shows an amount of gold as platinum and gold digits beside two coins and keeps it current.
// GmGoldProc receives the display's messages: creation builds the children and registers for the
// gold messages the style needs; later a given amount or a gold message goes through SetAmount or
// Recolor, then Relayout. Layout and Measure both take their figures from Widths. The coins run
// their own CoinProc, which starts drags and reports their end to the display, which passes it on.
// The coin pictures are one counted image list, which must be loaded before a coin is created.
constexpr unsigned DIGITS_STYLE = 0xA8300, COIN_DRAG_CARRIED = 0x1000, COIN_DRAG_STORED = 0x2000;
constexpr TextStringId TEXT_NUMBER = 4, TEXT_LABEL = 31685, TEXT_TIP_PLATINUM = 766, TEXT_TIP_GOLD = 765;
constexpr float COIN_MAX = 32, PAIR_GAP = 4, DIGITS_WIDTH_MAX = 1000;
constexpr unsigned DRAG_CARRIED = 3, DRAG_STORED = 4;
constexpr uint32_t GRAB_CURSOR_ART = 134684;

// Shared by the displays and the gold edit control; null until the first GmGoldCoinsAddRef and
// again after the last release.
HFrameImageList s_coins;
unsigned s_coinUsers;

// One display's state, allocated in Create, kept in the frame's parameter slot and freed on
// FRAME_MSG_DESTROY. The amount is kept so that Recolor can compare it again when only the
// available gold changes.
struct Gold {
    FrameId frameId;
    uint32_t amount;
};

Gold& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(Gold*)*hdr.param;
}

// The whole style wins over the always-platinum one. Otherwise 999 shows gold only, while 1000
// brings in the platinum pair.
bool PlatinumShown(unsigned style, uint32_t amount) {
    return !(style & GM_GOLD_STYLE_WHOLE) && (amount / 1000 || (style & GM_GOLD_STYLE_ALWAYS_PLATINUM));
}

void SetDigits(FrameId digits, uint32_t number) {
    CtlTextSetCodedText(digits, TextEncode(TEXT_NUMBER, 1u, number, 0u));
}

// Exactly enough gold counts as affordable; without a player inventory nothing is available, so an
// amount above zero turns red. With 500 carried, 700 stored and an amount of 1000, the plain style
// compares 500 and goes red, while the account style compares 1200 and does not.
void Recolor(const Gold& gold, unsigned style) {
    if (!(style & (GM_GOLD_STYLE_AFFORD | GM_GOLD_STYLE_AFFORD_ACCOUNT))) return;
    // Summed in 64 bits so that adding the storage gold cannot wrap.
    uint64_t available = ItemCliHasPlayerInventory() ? ItemCliGetGold() : 0;
    if ((style & GM_GOLD_STYLE_AFFORD_ACCOUNT) && ItemCliHasPlayerInventory()) available += ItemCliGetStorageGold();
    const uint32_t color = available < gold.amount ? GM_GOLD_COLOR_UNAFFORDABLE : GM_GOLD_COLOR_DIGITS;
    for (unsigned child : {GM_GOLD_CHILD_GOLD, GM_GOLD_CHILD_PLATINUM})
        FrameSendMsg(FrameGetChild(gold.frameId, child), CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
}

// 12345 becomes 12 platinum and 345 gold, or 12345 in the gold digits with the whole style.
// Nothing is moved here: once the display exists, callers follow with Relayout.
void SetAmount(Gold* gold, unsigned style, uint32_t amount) {
    gold->amount = amount;
    FrameId digits = FrameGetChild(gold->frameId, GM_GOLD_CHILD_GOLD);
    bool platinum = PlatinumShown(style, amount);
    // The visibility set here is what Widths reads to decide whether the platinum pair takes up
    // room.
    FrameShow(FrameGetChild(gold->frameId, GM_GOLD_CHILD_PLATINUM), platinum);
    FrameShow(FrameGetChild(gold->frameId, GM_GOLD_CHILD_PLATINUM_COIN), platinum);
    if (platinum) SetDigits(FrameGetChild(gold->frameId, GM_GOLD_CHILD_PLATINUM), amount / 1000);
    SetDigits(digits, style & GM_GOLD_STYLE_WHOLE ? amount : amount % 1000);
    Recolor(*gold, style);
}

uint32_t Tracked(unsigned style) {
    if (!ItemCliHasPlayerInventory()) return 0;
    return style & GM_GOLD_STYLE_STORED ? ItemCliGetStorageGold() : ItemCliGetGold();
}

// The gold a drag coin takes: the character's or the storage's.
uint32_t CoinGold(unsigned coinStyle) {
    if (!ItemCliHasPlayerInventory()) return 0;
    return coinStyle & COIN_DRAG_STORED ? ItemCliGetStorageGold() : ItemCliGetGold();
}

void CoinCursor(FrameId coin, unsigned coinStyle) {
    if (!CoinGold(coinStyle)) return FrameClearCursor(coin);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(GRAB_CURSOR_ART, path);
    FrameSetCursorArt(coin, path, 7, 14);
}

// A coin's picture; a drag coin drags its gold while there is any, and tells the display how the drag ended.
unsigned CoinProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    const bool drags = hdr.style & (COIN_DRAG_CARRIED | COIN_DRAG_STORED);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        unsigned answer = CtlImageListProc(header, data, result);
        if (drags) {
            FrameRegisterMsg(hdr.frameId, UI_MSG_GOLD_CHANGED);
            FrameRegisterMsg(hdr.frameId, UI_MSG_STORAGE_GOLD_CHANGED);
            FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_LEFT, 0);
            CoinCursor(hdr.frameId, hdr.style);
        }
        return answer;
    }
    case UI_MSG_GOLD_CHANGED:
    case UI_MSG_STORAGE_GOLD_CHANGED: CoinCursor(hdr.frameId, hdr.style); return 0;
    // The picture's hover notification shares the drag's code: the display hears only how drags end.
    case FRAME_MSG_MOUSE_OVER: return FrameDefProc(header, data, result);
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        // The gold is looked up again at the press, so a source that has run empty starts no drag,
        // nor does a press during another drag.
        if (!drags || mouse.button != FRAME_BUTTON_LEFT || !mouse.value || !CoinGold(hdr.style) || FrameIsDragging())
            return 0;
        const unsigned image =
            FrameGetChildCode(hdr.frameId) == GM_GOLD_CHILD_PLATINUM_COIN ? GM_GOLD_IMAGE_PLATINUM : GM_GOLD_IMAGE_GOLD;
        const CtlImageListImage picture = {s_coins, image};
        FrameDragBegin(0, CtlImageListProc, (uintptr_t)&picture, {COIN_MAX, COIN_MAX}, {COIN_MAX / 2, COIN_MAX / 2});
        FrameDragSourceBegin(hdr.frameId, 0, 0, hdr.style & COIN_DRAG_STORED ? DRAG_STORED : DRAG_CARRIED, nullptr, 0);
        return 0;
    }
    case FRAME_MSG_DRAG_END:
        FrameDragEnd();
        FrameNotify(hdr.frameId, GM_GOLD_NOTIFY_DRAGGED, (void*)(uintptr_t)((const FrameDragMsg*)data)->accept,
                    nullptr);
        return 0;
    }
    return CtlImageListProc(header, data, result);
}

// The style is both the drag source and the switch: zero leaves the coin disabled.
void CreateCoin(FrameId frameId, unsigned code, unsigned image, unsigned style, TextStringId tip) {
    const CtlImageListImage coinImage = {s_coins, image};
    FrameId coin = FrameCreate(frameId, style, code, CoinProc, (uintptr_t)&coinImage, nullptr);
    const CodedString* text = TextEncodeId(tip);
    UiTipSetText(coin, 0, text);
    FrameEnable(coin, style != 0);
}

void Create(const FrameMsgHdr& hdr) {
    ASSERT(!*hdr.param);
    const unsigned style = hdr.style;
    if ((style & GM_GOLD_STYLE_AFFORD) && (style & GM_GOLD_STYLE_AFFORD_ACCOUNT))
        FATAL("!(showAffordability && showAffordabilityWithAccount)");
    // The state goes into the slot before any child is created, because a child's notification
    // arriving meanwhile would otherwise fail the assertion in Get.
    Gold* gold = new (ALLOC(sizeof(Gold))) Gold{hdr.frameId, 0};
    *hdr.param = gold;
    for (unsigned code : {GM_GOLD_CHILD_GOLD, GM_GOLD_CHILD_PLATINUM}) {
        FrameId digits = FrameCreate(hdr.frameId, DIGITS_STYLE, code, CtlTextProc, 0, nullptr);
        FrameSendMsg(digits, CTL_TEXT_MSG_SET_COLOR, (void*)&GM_GOLD_COLOR_DIGITS, nullptr);
    }
    if (style & GM_GOLD_STYLE_WHOLE)
        FrameCreate(hdr.frameId, DIGITS_STYLE, GM_GOLD_CHILD_LABEL, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_LABEL),
                    nullptr);
    // Only a display that follows a source of gold can drag it; one that shows a given amount
    // keeps zero here.
    unsigned coinStyle = 0;
    if (!(style & GM_GOLD_STYLE_NO_DRAG)) {
        if (style & GM_GOLD_STYLE_CARRIED)
            coinStyle = COIN_DRAG_CARRIED;
        else if (style & GM_GOLD_STYLE_STORED)
            coinStyle = COIN_DRAG_STORED;
    }
    CreateCoin(hdr.frameId, GM_GOLD_CHILD_PLATINUM_COIN, GM_GOLD_IMAGE_PLATINUM, coinStyle, TEXT_TIP_PLATINUM);
    CreateCoin(hdr.frameId, GM_GOLD_CHILD_GOLD_COIN, GM_GOLD_IMAGE_GOLD, coinStyle, TEXT_TIP_GOLD);
    if (style & GM_GOLD_STYLE_CARRIED) FrameRegisterMsg(hdr.frameId, UI_MSG_GOLD_CHANGED);
    if (style & GM_GOLD_STYLE_STORED) FrameRegisterMsg(hdr.frameId, UI_MSG_STORAGE_GOLD_CHANGED);
    // An afford display needs these messages even when its amount is fixed, as its colour depends
    // on the gold available.
    if (style & (GM_GOLD_STYLE_AFFORD | GM_GOLD_STYLE_AFFORD_ACCOUNT))
        FrameRegisterMsg(hdr.frameId, UI_MSG_GOLD_CHANGED);
    if (style & GM_GOLD_STYLE_AFFORD_ACCOUNT) FrameRegisterMsg(hdr.frameId, UI_MSG_STORAGE_GOLD_CHANGED);
    // Comes last, since it shows, fills and colours children that must exist by now. A display
    // that follows no gold starts at zero until GM_GOLD_MSG_SET_AMOUNT.
    SetAmount(gold, style, style & (GM_GOLD_STYLE_CARRIED | GM_GOLD_STYLE_STORED) ? Tracked(style) : 0);
}

float DigitsWidth(FrameId digits) {
    return FrameIsShown(digits) ? FrameGetPreferredSizeWithin(digits, {DIGITS_WIDTH_MAX, 0}).x : 0;
}

// The widths in order: platinum digits, platinum coin, gap, gold digits, gold coin, label.
void Widths(const Gold& gold, unsigned style, float coin, float widths[6]) {
    // Platinum digits, coin and gap come and go together; zeroing all three closes the space
    // completely.
    bool platinum = FrameIsShown(FrameGetChild(gold.frameId, GM_GOLD_CHILD_PLATINUM));
    widths[0] = platinum ? DigitsWidth(FrameGetChild(gold.frameId, GM_GOLD_CHILD_PLATINUM)) : 0;
    widths[1] = platinum ? coin : 0;
    widths[2] = platinum ? PAIR_GAP : 0;
    widths[3] = DigitsWidth(FrameGetChild(gold.frameId, GM_GOLD_CHILD_GOLD));
    widths[4] = coin;
    FrameId label = FrameGetChild(gold.frameId, GM_GOLD_CHILD_LABEL);
    widths[5] = (style & GM_GOLD_STYLE_WHOLE) && label ? DigitsWidth(label) : 0;
}

// Places the row from one edge, each child centred vertically. With platinum digits 20, coins 32,
// gap 4 and gold digits 24 wide, the total is 112; in a frame 200 wide and 40 high the
// right-aligned row starts at 88, the gold digits land at 144 and the coins get y 4.
void Layout(const Gold& gold, unsigned style) {
    Vec2 size;
    FrameGetRect(gold.frameId, nullptr, &size, nullptr, nullptr);
    const float coin = size.y < COIN_MAX ? size.y : COIN_MAX;
    float widths[6];
    Widths(gold, style, coin, widths);
    float total = 0;
    for (float width : widths)
        total += width;
    float x = style & GM_GOLD_STYLE_LEFT ? 0 : size.x - total;
    const unsigned codes[6] = {GM_GOLD_CHILD_PLATINUM, GM_GOLD_CHILD_PLATINUM_COIN, ~0u,
                               GM_GOLD_CHILD_GOLD,     GM_GOLD_CHILD_GOLD_COIN,     GM_GOLD_CHILD_LABEL};
    for (unsigned i = 0; i < 6; ++i) {
        // The gap has no child, so it only advances x.
        if (codes[i] != ~0u && FrameGetChild(gold.frameId, codes[i])) {
            FrameId child = FrameGetChild(gold.frameId, codes[i]);
            float height = codes[i] == GM_GOLD_CHILD_PLATINUM_COIN || codes[i] == GM_GOLD_CHILD_GOLD_COIN
                               ? coin
                               : FrameGetPreferredSizeWithin(child, {DIGITS_WIDTH_MAX, 0}).y;
            FrameSetRect(child, {x, (size.y - height) / 2}, {widths[i], height});
        }
        x += widths[i];
    }
}

void Measure(const Gold& gold, unsigned style, const FrameMsgMeasure& measure) {
    // A height of zero or less counts as no limit, so the coin takes its full 32.
    const float coin = measure.height > 0 && measure.height < COIN_MAX ? measure.height : COIN_MAX;
    float widths[6];
    Widths(gold, style, coin, widths);
    float height = coin;
    for (unsigned child : {GM_GOLD_CHILD_GOLD, GM_GOLD_CHILD_PLATINUM, GM_GOLD_CHILD_LABEL}) {
        FrameId frame = FrameGetChild(gold.frameId, child);
        if (frame && FrameIsShown(frame) && FrameGetPreferredSize(frame).y > height)
            height = FrameGetPreferredSize(frame).y;
    }
    for (float width : widths)
        measure.size[0] += width;
    measure.size[1] = height;
}

// When the style follows the gold that changed, the new amount is the message's second word.
// Otherwise the amount shown stays and only its colour can differ, as for an afford display with a
// fixed amount.
void GoldMessage(Gold* gold, unsigned style, unsigned msgId, const uint32_t* payload) {
    bool tracked = msgId == UI_MSG_GOLD_CHANGED ? (style & GM_GOLD_STYLE_CARRIED) : (style & GM_GOLD_STYLE_STORED);
    if (tracked) return SetAmount(gold, style, payload[1]);
    Recolor(*gold, style);
}

// The digits' widths change with the amount and with each decode.
void Relayout(FrameId frameId) {
    FrameUpdateRect(frameId);
    FrameInvalidateRect(frameId);
}

} // namespace

// The first user loads the pictures and later ones are only counted, so each call needs one
// matching GmGoldCoinsRelease.
void GmGoldCoinsAddRef() {
    if (s_coinUsers++) return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(GM_GOLD_COIN_ART, path);
    s_coins = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {32, 32}, {64, 32}, path, 2);
}

// The last release closes the list and clears the handle, which makes one release too many fail
// the assertion.
void GmGoldCoinsRelease() {
    ASSERT_TEXT(s_coins, "sm_imageList");
    if (--s_coinUsers) return;
    HandleClose(s_coins);
    s_coins = nullptr;
}

HFrameImageList GmGoldCoins() {
    return s_coins;
}

unsigned GmGoldProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // These four messages are handled before Get, as no state exists until Create has run.
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: return FrameDefProc(header, data, result);
    case FRAME_MSG_CLASS_INIT: GmGoldCoinsAddRef(); return FrameDefProc(header, data, result);
    case FRAME_MSG_CLASS_TERM: GmGoldCoinsRelease(); return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr); return FrameDefProc(header, data, result);
    }
    Gold& gold = Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MemFree(&gold);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_LAYOUT: Layout(gold, hdr.style); break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId == CTL_TEXT_NOTIFY_DECODED) Relayout(hdr.frameId);
        if ((notify.childCode == GM_GOLD_CHILD_GOLD_COIN || notify.childCode == GM_GOLD_CHILD_PLATINUM_COIN) &&
            notify.notifyId == GM_GOLD_NOTIFY_DRAGGED)
            FrameNotify(hdr.frameId, GM_GOLD_NOTIFY_DRAGGED, notify.data, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: Measure(gold, hdr.style, *(const FrameMsgMeasure*)data); return 0;
    case GM_GOLD_MSG_SET_AMOUNT:
        // The amount is the pointer argument's own value, while the gold messages below pass a
        // pointer to their words.
        SetAmount(&gold, hdr.style, (uint32_t)(uintptr_t)data);
        Relayout(hdr.frameId);
        return 0;
    case UI_MSG_GOLD_CHANGED:
    case UI_MSG_STORAGE_GOLD_CHANGED:
        GoldMessage(&gold, hdr.style, hdr.msgId, (const uint32_t*)data);
        Relayout(hdr.frameId);
        break;
    }
    return FrameDefProc(header, data, result);
}
