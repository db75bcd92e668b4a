// The item tooltips: one object per tip with its kind and create words; the texts come from the item client and
// are laid out title first, body below, then the compared item or the stack line.
#include "Ui/Game/Items/GmTipItem.h"

#include <algorithm>
#include <new>

#include "Account/Cli/AccountCli.h"
#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Items/GmItemHelpers.h"

namespace {

// Shows tooltips for items and for things described like them, all through one window procedure.
// Each exported procedure passes its Kind to TipProc, which decides how many create words are
// read, what they mean and which child texts exist. Create copies the words into a TipItem held in
// the frame's parameter, makes the children and calls Fill, which fetches the texts. Measure and
// Layout share the block list from Blocks, so the size asked for matches the placement. An item
// change refills the tips that show that item.
enum Kind : unsigned { KIND_ITEM, KIND_PVP, KIND_UNLOCK, KIND_EXTRA, KIND_COMPARE, KIND_STACK, KIND_ELEMENT };

constexpr unsigned TITLE_TEXT_STYLE = 7;
constexpr float BODY_GAP = 5;
constexpr TextStringId TEXT_EMPTY = 1, TEXT_ELEMENT = 2457, TEXT_STACKS = 1060, TEXT_NO_STACK = 1061;

// The first word names the thing shown; the others depend on the kind. An item tip has {item,
// options}, an extra tip {item, count, options}, a comparison {item, other item, options} and a
// stack tip {item, stack size, options}.
struct TipItem {
    FrameId frameId;
    unsigned style;
    Kind kind;
    uint32_t words[3];
};

// Requires that Create has run and the destroy message has not yet been handled.
TipItem& Get(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(TipItem*)*hdr.param;
}

// The number of words read from the caller's array. It has to agree with what Fill uses for the
// kind: too many would read past a short array, too few would leave zeros in use.
unsigned WordCount(Kind kind) {
    switch (kind) {
    case KIND_ELEMENT: return 1;
    case KIND_EXTRA:
    case KIND_COMPARE:
    case KIND_STACK: return 3;
    default: return 2;
    }
}

// A missing text is replaced by the empty one, so that a refill wipes what the child showed
// before.
void SetTexts(FrameId tip, unsigned titleCode, unsigned bodyCode, const CodedString* title, const CodedString* body) {
    CtlTextMlSetCodedText(FrameGetChild(tip, titleCode), title ? title : TextEncodeId(TEXT_EMPTY));
    CtlTextMlSetCodedText(FrameGetChild(tip, bodyCode), body ? body : TextEncodeId(TEXT_EMPTY));
}

// An item the client no longer holds shows empty texts.
void ItemTexts(FrameId tip, unsigned titleCode, unsigned bodyCode, uint32_t item, unsigned options, unsigned count,
               unsigned value) {
    const CodedString* title = nullptr;
    const CodedString* body = nullptr;
    if (ItemCliValidate(item)) ItemCliBuildText(item, options, count, value, &title, &body);
    SetTexts(tip, titleCode, bodyCode, title, body);
}

// Gives 0 unless the style asks for the level and the item is held by a character. Fill hands the
// result to the text builder as its value.
unsigned OwnerLevel(const TipItem& tip, uint32_t item) {
    if (!(tip.style & GM_TIP_ITEM_STYLE_OWNER_LEVEL) || !ItemCliValidate(item)) return 0;
    uint32_t inventory = ItemCliGetItemInventory(item);
    // GmItemGetInventoryAgent treats an inventory id of 0 as fatal, so an item without one is
    // sorted out first.
    AgentId agent = inventory ? GmItemGetInventoryAgent(inventory) : 0;
    return agent && AvIsCharacter(agent) ? AvGetLevel(agent) : 0;
}

void StackLine(const TipItem& tip) {
    const uint32_t item = tip.words[0], size = tip.words[1], options = tip.words[2];
    FrameId line = FrameGetChild(tip.frameId, GM_TIP_ITEM_CHILD_STACK);
    if (!ItemCliValidate(item)) return CtlTextMlSetCodedText(line, TextEncodeId(TEXT_EMPTY));
    const CodedString* name = ItemCliGetName({item, options, 0});
    // Whole stacks only: 25 items with a size of 10 give 2 stacks, and 7 items give 0, which
    // selects the other text. The size cannot be 0 here because Create asserts it.
    unsigned stacks = ItemCliGetQuantity(item) / size;
    CtlTextMlSetCodedText(line, stacks ? TextEncode(TEXT_STACKS, 10u, name, 1u, stacks, 1u, size, 0u)
                                       : TextEncode(TEXT_NO_STACK, 10u, name, 1u, size, 0u));
}

// Rebuilds the texts of one item of the tip (0: all).
void Fill(const TipItem& tip, uint32_t changed) {
    const uint32_t* w = tip.words;
    const CodedString* title = nullptr;
    const CodedString* body = nullptr;
    switch (tip.kind) {
    case KIND_ITEM:
        return ItemTexts(tip.frameId, GM_TIP_ITEM_CHILD_TITLE, GM_TIP_ITEM_CHILD_BODY, w[0], w[1], 0,
                         OwnerLevel(tip, w[0]));
    case KIND_PVP:
        // Both texts start as null, so whatever the lookup leaves unset is shown as empty.
        ItemCliGetPvpItemName(w[0], w[1], &title, &body);
        return SetTexts(tip.frameId, GM_TIP_ITEM_CHILD_TITLE, GM_TIP_ITEM_CHILD_BODY, title, body);
    case KIND_UNLOCK:
        AccountCliUnlockGetName(w[0], w[1], &title, &body);
        return SetTexts(tip.frameId, GM_TIP_ITEM_CHILD_TITLE, GM_TIP_ITEM_CHILD_BODY, title, body);
    case KIND_EXTRA:
        // The count is the second word and the options the third, while ItemTexts takes the
        // options first.
        return ItemTexts(tip.frameId, GM_TIP_ITEM_CHILD_TITLE, GM_TIP_ITEM_CHILD_BODY, w[0], w[2], w[1], 0);
    case KIND_COMPARE:
        // Two separate tests, so a tip that compares an item with itself renews both halves.
        if (!changed || changed == w[0])
            ItemTexts(tip.frameId, GM_TIP_ITEM_CHILD_TITLE, GM_TIP_ITEM_CHILD_BODY, w[0], w[2], 0, 0);
        if (!changed || changed == w[1])
            ItemTexts(tip.frameId, GM_TIP_ITEM_CHILD_TITLE_B, GM_TIP_ITEM_CHILD_BODY_B, w[1], w[2], 0, 0);
        return;
    case KIND_STACK:
        // Title, body and stack line all describe the same item, so they are rebuilt together
        // whatever the changed item is.
        ItemTexts(tip.frameId, GM_TIP_ITEM_CHILD_TITLE, GM_TIP_ITEM_CHILD_BODY, w[0], w[2], 0, 0);
        return StackLine(tip);
    case KIND_ELEMENT: {
        const ItemElement* element = ConstItemGetElement(w[0]);
        // The lowest bit of the element's kind picks one of two neighbouring texts: a kind of 4
        // gives 2457 and a kind of 5 gives 2458. An unknown element shows empty texts.
        TextStringId text = element ? TEXT_ELEMENT + (element->kind & 1) : TEXT_EMPTY;
        return SetTexts(tip.frameId, GM_TIP_ITEM_CHILD_TITLE, GM_TIP_ITEM_CHILD_BODY,
                        element ? ItemCliGetElementName(w[0]) : nullptr, TextEncodeId(text));
    }
    }
}

// Placed by their measured size: a text decoded after the tooltip's layout lays it out again.
FrameId MakeText(FrameId tip, unsigned code) {
    FrameId text =
        FrameCreate(tip, FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_FIRST, code, CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(text, 0, ~0u);
    return text;
}

void Create(const FrameMsgHdr& hdr, Kind kind, const uint32_t* words) {
    ASSERT_TEXT(!*hdr.param, "!obj");
    if (!words) FATAL("msg.createParam");
    // The words start as zeros, and those the kind does not use stay 0.
    TipItem* tip = new (ALLOC(sizeof(TipItem))) TipItem{hdr.frameId, hdr.style, kind, {}};
    for (unsigned i = 0; i < WordCount(kind); ++i)
        tip->words[i] = words[i];
    *hdr.param = tip;
    if (kind == KIND_ITEM || kind == KIND_EXTRA || kind == KIND_COMPARE || kind == KIND_STACK)
        ASSERT_TEXT(words[0], "itemId");
    // StackLine divides by the stack size, so a size of 0 has to be caught before Fill runs.
    if (kind == KIND_STACK) ASSERT_TEXT(words[1], "m_stackSize");
    MakeText(hdr.frameId, GM_TIP_ITEM_CHILD_BODY);
    FrameSetTextStyle(MakeText(hdr.frameId, GM_TIP_ITEM_CHILD_TITLE), TITLE_TEXT_STYLE);
    if (kind == KIND_COMPARE) {
        MakeText(hdr.frameId, GM_TIP_ITEM_CHILD_BODY_B);
        FrameSetTextStyle(MakeText(hdr.frameId, GM_TIP_ITEM_CHILD_TITLE_B), TITLE_TEXT_STYLE);
    }
    if (kind == KIND_STACK) MakeText(hdr.frameId, GM_TIP_ITEM_CHILD_STACK);
    // Fill finds the children by their codes, so all of them must exist by now. The 0 makes a
    // comparison fill both halves.
    Fill(*tip, 0);
    // PvP items and unlocks are numbered apart from items: an item's change is none of theirs.
    if (kind != KIND_ELEMENT && kind != KIND_PVP && kind != KIND_UNLOCK)
        FrameRegisterMsg(hdr.frameId, UI_MSG_ITEM_CHANGED);
}

// Tells whether an item change affects this tip. Only words that hold item ids are compared; the
// second word is one in a comparison but a count or a size in other kinds.
bool Concerns(const TipItem& tip, uint32_t item) {
    switch (tip.kind) {
    case KIND_ITEM:
    case KIND_EXTRA:
    case KIND_STACK: return tip.words[0] == item;
    case KIND_COMPARE: return tip.words[0] == item || tip.words[1] == item;
    default: return false;
    }
}

// The blocks from the top: {child, space above it}; the space above a body counts only when the body has height.
struct Block {
    unsigned code;
    float gap;
};

// Lists the children from top to bottom and returns how many there are, at most four. The gaps for
// the second item and the stack line follow the height of a text line: at 16, they are 8 and 16.
unsigned Blocks(const TipItem& tip, float line, Block blocks[5]) {
    unsigned n = 0;
    blocks[n++] = {GM_TIP_ITEM_CHILD_TITLE, 0};
    blocks[n++] = {GM_TIP_ITEM_CHILD_BODY, BODY_GAP};
    if (tip.kind == KIND_COMPARE) {
        blocks[n++] = {GM_TIP_ITEM_CHILD_TITLE_B, line / 2};
        blocks[n++] = {GM_TIP_ITEM_CHILD_BODY_B, BODY_GAP};
    }
    if (tip.kind == KIND_STACK) blocks[n++] = {GM_TIP_ITEM_CHILD_STACK, line};
    return n;
}

// Only bodies lose their gap when empty; a title or stack line without height keeps its own.
bool IsBody(unsigned code, Kind kind) {
    return code == GM_TIP_ITEM_CHILD_BODY || (kind == KIND_COMPARE && code == GM_TIP_ITEM_CHILD_BODY_B);
}

// The width is that of the widest block, up to the limit; the height is the sum of blocks and
// gaps. A title of 16 and a body of 40 make 16 + 5 + 40 = 61, and with an empty body the 5 falls
// away and 16 is left.
void Measure(const TipItem& tip, const FrameMsgMeasure& measure) {
    Block blocks[5];
    unsigned n = Blocks(tip, FrameGetTextHeight(tip.frameId), blocks);
    float width = 0, height = 0;
    for (unsigned i = 0; i < n; ++i) {
        Vec2 size = FrameGetPreferredSizeWithin(FrameGetChild(tip.frameId, blocks[i].code), {GM_TIP_ITEM_WIDTH_MAX, 0});
        width = std::max(width, std::min(size.x, GM_TIP_ITEM_WIDTH_MAX));
        if (size.y > 0 || !IsBody(blocks[i].code, tip.kind)) height += blocks[i].gap + size.y;
    }
    measure.size[0] = width;
    // A height above 0 in the request is an upper bound; otherwise the full height is returned.
    measure.size[1] = measure.height > 0 ? std::min(height, measure.height) : height;
}

void Layout(const TipItem& tip, float width, float height) {
    Block blocks[5];
    unsigned n = Blocks(tip, FrameGetTextHeight(tip.frameId), blocks);
    float top = 0;
    for (unsigned i = 0; i < n; ++i) {
        FrameId child = FrameGetChild(tip.frameId, blocks[i].code);
        // The heights are asked for again because the width granted may differ from the one used
        // in Measure, and the text may wrap differently.
        float childHeight = FrameGetPreferredSizeWithin(child, {width, 0}).y;
        if (childHeight > 0 || !IsBody(blocks[i].code, tip.kind)) top += blocks[i].gap;
        // Vertical positions count from the bottom edge, while top counts from the upper one. In a
        // tip 61 high, a title of 16 is placed at 61 - 0 - 16 = 45; after the gap, top is 21 and a
        // body of 40 lands at 61 - 21 - 40 = 0.
        FrameSetRect(child, {0, height - top - childHeight}, {width, childHeight});
        top += childHeight;
    }
}

// The shared procedure behind the tip classes. Class messages and the create message are handled
// first because no TipItem exists yet; what follows relies on Get.
unsigned TipProc(Kind kind, const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlTipProc; return 0;
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr, kind, *(const uint32_t* const*)data); return FrameDefProc(header, data, result);
    }
    TipItem& tip = Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // TipItem holds only plain values, so freeing the memory is enough; the cleared parameter
        // keeps Get from handing out the freed object.
        MemFree(&tip);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_MEASURE: Measure(tip, *(const FrameMsgMeasure*)data); return 0;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Layout(tip, layout.width, layout.height);
        break;
    }
    case UI_MSG_ITEM_CHANGED: {
        uint32_t item = *(const uint32_t*)data;
        // The message arrives for items this tip may not show, so others are passed on without
        // rebuilding any text.
        if (!Concerns(tip, item)) break;
        Fill(tip, item);
        FrameUpdateRect(hdr.frameId);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}

} // namespace

// The create parameter points at two words, {item, options}. Only this kind honours the style for
// the owner's level.
unsigned GmTipItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TipProc(KIND_ITEM, hdr, data, result);
}

unsigned GmTipItemPvpProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TipProc(KIND_PVP, hdr, data, result);
}

unsigned GmTipItemUnlockProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TipProc(KIND_UNLOCK, hdr, data, result);
}

// Takes three words, {item, count, options}, so that the text can be built for a count given by
// the caller.
unsigned GmTipItemExtraProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TipProc(KIND_EXTRA, hdr, data, result);
}

// Takes {item, other item, options}; the same options apply to both items.
unsigned GmTipItemCompareProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TipProc(KIND_COMPARE, hdr, data, result);
}

// Takes {item, stack size, options}; both the item and the size must be other than 0.
unsigned GmTipItemStackProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TipProc(KIND_STACK, hdr, data, result);
}

// Takes a single word, the element's id, and does not listen for item changes.
unsigned GmTipItemElementProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TipProc(KIND_ELEMENT, hdr, data, result);
}
