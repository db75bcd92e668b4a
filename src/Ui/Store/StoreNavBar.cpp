// The navigation bar of the store's browsing pages (cart, checkout and leave buttons, the cart drop-down) and the
// cart list, which the drop-down and the checkout page share: one row per cart entry with its name, quantity,
// remove button and price. Cart changes go through the cart, whose broadcasts keep every list in step.
#include <algorithm>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Store/StoreLocal.h"

namespace {

// The numbers repeat between senders: 85 is a list's checkout press, the bar's leave press and a
// row's quantity message. A value has meaning only together with who sent it or who receives it,
// so notification handlers look at the child code as well as the number.
enum : unsigned {
    NOTIFY_OK = 7,
    LIST_NOTIFY_FILLED = 84, // data: 1 the cart has entries, 0 empty
    LIST_NOTIFY_CHECKOUT = 85,
    LIST_NOTIFY_CLOSE = 86,
    BAR_NOTIFY_CHECKOUT = 84,
    BAR_NOTIFY_LEAVE = 85,
    BAR_MSG_CART_RECT = 85,
    BAR_MSG_LEAVE = 86,
    BAR_MSG_CART_FILLED = 87,
    ROW_MSG_ITEM = 84,
    ROW_MSG_QUANTITY = 85,
    BUTTON_MSG_PRESS = 84,
    BUTTON_MSG_PULSE = 85,
};
// Child codes, starting again at 0 for each kind of parent. The cart, checkout and leave codes
// must stay 0 to 2 in sequence, because the bar creates and measures those buttons in a counted
// loop that also indexes its table of texts.
enum : unsigned {
    BAR_CART = 0,
    BAR_CHECKOUT = 1,
    BAR_LEAVE = 2,
    BAR_DROP_DOWN = 3,
    LIST_VIEW = 0,
    LIST_CHECKOUT = 1,
    LIST_CLOSE = 2,
    ROW_REMOVE = 0,
    ROW_QUANTITY = 1,
    ROW_NAME = 2,
    ROW_PRICE = 3,
    ROW_DIVIDER = 4,
};
// A style bit of the list that AddRow hands on to its rows, so that a row can choose its own
// layout without asking its parent.
constexpr unsigned LIST_WIDE = 0x1000; // the checkout page's form
constexpr float DROP_WIDTH = 375, DROP_HEIGHT = 370, DROP_MARGIN = 10, DROP_TOP = -61, DROP_SHOWN = 0.15f;
constexpr float BAR_HEIGHT = 32;
constexpr TextStringId TEXT_CART = 32947, TEXT_CHECKOUT = 38536, TEXT_LEAVE = 38551, TEXT_CLOSE = 40,
                       TEXT_REMOVE = 40824, TEXT_QUANTITY = 34888, TEXT_NUMBER = 4;
// The field takes three digits, so the largest quantity a player can type is 999.
constexpr unsigned QUANTITY_CHARS = 3, QUANTITY_READ_CHARS = 4;
constexpr uint32_t NAME_EMPTY = 0xFFFF0000, NAME_SET = 0xFFF0F0F0;
constexpr uint32_t FILE_DIVIDER = 200559;
// Tags the decode request made in ShowQuantity, so that OnFrameTextDecoded can tell its result
// from other decoded text.
constexpr unsigned DECODE_QUANTITY = 1;

// The cart's owner answers the broadcast by writing its pointer through the result. Without an
// answer the pointer stays null, so callers test it before use, and they ask again each time
// instead of keeping it.
ShopCart* Cart() {
    ShopCart* cart = nullptr;
    FrameBroadcastMsg(STORE_MSG_GET_CART, nullptr, &cart);
    return cart;
}

// The checkout button's rule: every entry has a quantity, and there is one.
bool CartReady() {
    ShopCart* cart = Cart();
    return cart && ShopCartIsValid(cart);
}

bool CartFilled() {
    ShopCart* cart = Cart();
    return cart && cart->entries.Count() != 0;
}

// Picks between the two ways a promoted item is priced in FillPrice. For example 12, 14 and 17 are
// true, while 13, 15 and 16 fall in the gaps and are false. It is consulted after the cart has
// said that the item is promoted.
bool PromotedAtHalf(unsigned item) {
    return (item >= 7 && item <= 12) || item == 14 || item == 17 || (item >= 31 && item <= 36) || item == 63;
}

// One cart entry, tied to the cart by its item number alone: quantity and price are read from the
// cart when needed, not kept here. Edits and removals are passed to the cart, and the row doesn't
// destroy itself. The list does that when the removal is broadcast, and it also forwards quantity
// updates to the row.
class CCartRow : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The creation parameter is the item number itself, given by AddRow, and data points at
        // that parameter. AddRow has already rejected numbers outside the item table, which the
        // name lookup below relies on.
        m_item = (uint32_t) * (const uintptr_t*)data;
        FrameId remove = FrameCreate(m_frameId, 0x40300, ROW_REMOVE, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(remove, TextEncodeId(TEXT_REMOVE));
        FrameCreate(m_frameId, 0, ROW_NAME, CtlTextProc, (uintptr_t)TextEncodeId(ConstStoreGetItem(m_item)->name),
                    nullptr);
        const UiCtlLabeledEditCreate create = {CTL_EDIT_STYLE_NUMERIC, TextEncodeId(TEXT_QUANTITY)};
        FrameId field = FrameCreate(m_frameId, 0, ROW_QUANTITY, UiCtlLabeledEditProc, (uintptr_t)&create, nullptr);
        // The labelled field is a composite whose child 0 is the edit control. Text and length
        // calls must go to that child, as they do again when the quantity is shown or read.
        FrameId edit = FrameGetChild(field, 0);
        FrameAddClass(edit, StoreTextProc, 0);
        CtlEditSetMaxLength(edit, QUANTITY_CHARS + 1); // the terminator counts
        FrameCreate(m_frameId, 0x8300, ROW_PRICE, StoreMarkupTextProc, 0, nullptr);
        // Has to follow the creation of the name and quantity children, since showing a quantity
        // colours the first and fills the second.
        ShowQuantity(Quantity());
        FillPrice();
        const CtlImgDesc divider = {StoreMaterialCreate(FILE_DIVIDER), {1, 1}, {0, 0}, {16, 16}};
        FrameCreate(m_frameId, 0, ROW_DIVIDER, CtlImgProc, (uintptr_t)&divider, nullptr);
        // The descriptor carries the handle by value, so this function still has its own to close
        // once the image control has been created from it.
        HandleCloseSafe(divider.material);
        // Rows listen to additions and removals of other items as well, because they refresh the
        // price each time. Quantity updates aren't registered here: the list receives them and
        // passes them to the matching row.
        for (unsigned msgId : {STORE_MSG_ADD_TO_CART, STORE_MSG_REMOVE_FROM_CART, STORE_MSG_CART_ITEM_REPLACED})
            FrameRegisterMsg(m_frameId, msgId);
    }
    void OnFrameTextDecoded(void* data) override {
        const FrameMsgTextDecoded& decoded = *(const FrameMsgTextDecoded*)data;
        // The flag spans just the call that sets the text. Without it, a change notification
        // raised by that call would be taken for typing and the shown number written back to the
        // cart.
        if (decoded.code != DECODE_QUANTITY) return;
        // The field's change notification is the player's edits only.
        m_showing = true;
        CtlEditSetText(FrameGetChild(Child(ROW_QUANTITY), 0), decoded.text);
        m_showing = false;
    }
    // Turns a child's notification into a change of the cart. Anything raised while the row itself
    // is setting the field's text is dropped at the top.
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != NOTIFY_OK || m_showing) return;
        ShopCart* cart = Cart();
        // A removed row lives on while it fades out, when the cart no longer has its item. Input
        // arriving then is ignored.
        if (!cart || ShopCartIndexOf(cart, m_item) == (unsigned)-1) return;
        if (notify.childCode == ROW_QUANTITY) {
            // The buffer is zeroed, so the digit loop stops at the terminator at the latest. It
            // also stops at the first character that isn't a digit: "12" gives 1, then 1 * 10 + 2
            // = 12, while an empty field gives 0.
            char16_t text[QUANTITY_READ_CHARS + 1] = {};
            CtlEditGetText(FrameGetChild(Child(ROW_QUANTITY), 0), arrsize(text), text);
            unsigned quantity = 0;
            for (const char16_t* c = text; *c >= u'0' && *c <= u'9'; ++c)
                quantity = quantity * 10 + (unsigned)(*c - u'0');
            ShopCartSetQuantity(cart, m_item, quantity);
            // The colour follows what the cart holds after the change, not the number that was
            // typed.
            ColorName(ShopCartQuantity(cart, m_item));
        } else if (notify.childCode == ROW_REMOVE) {
            // Both controls are disabled before the cart is told, so the row can't be used again
            // during its fade.
            FrameEnable(Child(ROW_REMOVE), 0);
            FrameEnable(Child(ROW_QUANTITY), 0);
            ShopCartRemove(cart, m_item);
            StoreClickSound();
        }
    }
    void OnFrameLayout(void* data) override {
        // Layout and measuring share Place, so a change of the row's arrangement has to be made in
        // one spot. The null size selects real placement.
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        Place(&margins, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // A width of zero or less means the width is open, and a very large room stands in for it,
        // as it always does for the height. With an open width the answer is what the parts
        // occupy; a given width is returned unchanged.
        MathRect room = {0, 0, measure.width > 0 ? measure.width : 1e6f, 1e6f};
        Vec2 size = {0, 0};
        Place(&room, &size);
        measure.size[0] = measure.width > 0 ? measure.width : size.x;
        measure.size[1] = size.y;
    }

    // Returns 1 when the message is fully dealt with and 0 when CartRowProc should still hand it
    // to the common instance procedure. Store broadcasts return 0 even after the row has acted on
    // them.
    unsigned OnRowMsg(unsigned msgId, const void* data, void* result) {
        switch (msgId) {
        case ROW_MSG_ITEM: *(uint32_t*)result = m_item; return 1;
        // The quantity travels in the pointer value itself, so zero arrives as a null pointer and
        // is a valid quantity.
        case ROW_MSG_QUANTITY: ShowQuantity((unsigned)(uintptr_t)data); return 1;
        case STORE_MSG_ADD_TO_CART:
        case STORE_MSG_REMOVE_FROM_CART: FillPrice(); return 0;
        case STORE_MSG_CART_ITEM_REPLACED: {
            // The broadcast reaches all rows, and the one showing the old item takes over the new
            // one. The item number has to change first, as both the price and the name below are
            // looked up by it.
            const ShopCartReplace& replace = *(const ShopCartReplace*)data;
            if (replace.oldItem != m_item || replace.newItem >= CONST_STORE_ITEMS) return 0;
            m_item = replace.newItem;
            FillPrice();
            FrameSendMsg(Child(ROW_NAME), CTL_TEXT_MSG_SET_CODED, (void*)TextEncodeId(ConstStoreGetItem(m_item)->name),
                         nullptr);
            return 0;
        }
        }
        return 0;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    unsigned Quantity() const {
        ShopCart* cart = Cart();
        return cart ? ShopCartQuantity(cart, m_item) : 0;
    }
    // The number is encoded as text and sent for decoding; the result comes back through
    // OnFrameTextDecoded, which fills the field. The name's colour doesn't need the text and is
    // set at once.
    void ShowQuantity(unsigned quantity) {
        FrameDecodeText(m_frameId, TextEncode(TEXT_NUMBER, 1, quantity, 0), DECODE_QUANTITY);
        ColorName(quantity);
    }
    // An entry with quantity 0 stays in the cart but blocks checkout, and the name's colour points
    // the player to it.
    void ColorName(unsigned quantity) {
        const uint32_t color = quantity ? NAME_SET : NAME_EMPTY;
        FrameSendMsg(Child(ROW_NAME), CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
    }
    // Sends the price record to the row's price text. An item without promotion keeps a salePrice
    // of 0. With a promotion, salePrice carries the regular price while prices holds the reduced
    // one, in the cart's currency.
    void FillPrice() {
        ShopCart* cart = Cart();
        if (!cart) return;
        ShopPriceRecord record = {{}, cart->currency, 0};
        ShopPriceGet(m_item, record.prices);
        if (ShopCartIsPromoted(cart, m_item, true)) {
            // Read before ShopPriceGetHalf replaces the whole price table. With a listed price of
            // 10, salePrice becomes 10 and prices then holds the half prices. In the other branch
            // the listed price is already the reduced one, and the cart works the regular price
            // back from it.
            float price = record.prices[cart->currency];
            if (PromotedAtHalf(m_item)) {
                record.salePrice = price;
                ShopPriceGetHalf(m_item, record.prices);
            } else {
                record.salePrice = ShopCartRegularPrice(cart, price);
            }
        }
        FrameSendMsg(Child(ROW_PRICE), STORE_PRICE_MSG_SET, &record, nullptr);
    }
    // Lays the row out, or with size only measures what the same placement occupies.
    void Place(MathRect* margins, Vec2* size) {
        // Half a line of text is the gap used between all the parts of the row.
        float h = FrameGetTextHeight(m_frameId) / 2;
        // Both branches take the same flags and margins, which keeps measuring and placing in
        // step. Steps added to the row should go through put and inset, or branch on size in the
        // same way, or the measured height will no longer fit the layout.
        auto put = [&](FrameId child, unsigned flags, FrameMarginsParams* params) {
            if (size)
                FrameMarginsOccupy(child, flags, margins, size, params);
            else
                FrameSetMargins(child, flags, margins, params);
        };
        auto inset = [&](unsigned edges) {
            if (size)
                FrameMarginsInsetOccupy(h, edges, margins, size);
            else
                FrameMarginsInset(h, edges, margins);
        };
        inset(TOP | LEFT | RIGHT);
        put(Child(ROW_DIVIDER), FILL_H | TOP | STACK_V, nullptr);
        // The field's exact width is its label, the gap and 40 for the digits. A label 60 wide
        // with a gap of 8 gives 108.
        FrameMarginsParams quantity = {FrameMarginsParams::INPUT_WIDTH_EXACT,
                                       UiCtlLabeledEditGetLabelSize(Child(ROW_QUANTITY)).x + h + 40, 0};
        // The wide form is a single line filled from the right: price, remove button, quantity.
        // The name comes last because it takes all the width that is left.
        if (FrameTestStyles(m_frameId, LIST_WIDE)) {
            put(Child(ROW_PRICE), CENTER | RIGHT | STACK_H, nullptr);
            inset(RIGHT);
            put(Child(ROW_REMOVE), CENTER | RIGHT | STACK_H, nullptr);
            inset(RIGHT);
            put(Child(ROW_QUANTITY), CENTER | RIGHT | STACK_H, &quantity);
            inset(RIGHT);
            put(Child(ROW_NAME), FILL_H | CENTER, nullptr);
            return;
        }
        // The narrow form has two lines, with price and name on the bottom one. Placing them uses
        // up width, so the full width is kept here and given back for the line with the quantity
        // and the remove button.
        MathRect full = *margins;
        FrameMarginsParams price = {0, 0, 0}, name = {0, 0, 0};
        put(Child(ROW_PRICE), BOTTOM | RIGHT | STACK_H, &price);
        inset(RIGHT);
        put(Child(ROW_NAME), FILL_H | BOTTOM, &name);
        margins->x0 = full.x0;
        margins->x1 = full.x1;
        // The bottom line is as tall as its taller part. A price of 16 beside a name wrapped to 32
        // cuts 32 off the bottom before the other line is placed. Both heights were written into
        // the parameter structs by the placements above.
        float taller = std::max(price.placedHeight, name.placedHeight);
        if (size)
            FrameMarginsInsetOccupy(taller, BOTTOM, margins, size);
        else
            FrameMarginsInset(taller, BOTTOM, margins);
        put(Child(ROW_QUANTITY), CENTER | RIGHT | STACK_H, &quantity);
        inset(RIGHT);
        put(Child(ROW_REMOVE), CENTER | BOTTOM, nullptr);
    }

    uint32_t m_item = STORE_ITEM_NONE;
    bool m_showing = false;
};

// Messages from the list and store broadcasts go to OnRowMsg if the instance exists; the param
// test covers messages that arrive without one. The lower bound on store messages lets in more
// than the row knows, and OnRowMsg answers 0 to those, so they continue to the instance procedure.
unsigned CartRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if ((hdr->msgId == ROW_MSG_ITEM || hdr->msgId == ROW_MSG_QUANTITY || hdr->msgId >= STORE_MSG_ADD_TO_CART) &&
        hdr->param && *hdr->param && static_cast<CCartRow*>(UiCtlInstanceGet(*hdr))->OnRowMsg(hdr->msgId, data, result))
        return 0;
    return UiCtlInstanceProc<CCartRow>(hdr, data, result);
}

// Asks the row instead of keeping a table in the list, because a replacement can change a row's
// item during its life. A frame that doesn't answer yields STORE_ITEM_NONE.
uint32_t RowItem(FrameId row) {
    uint32_t item = STORE_ITEM_NONE;
    FrameSendMsg(row, ROW_MSG_ITEM, nullptr, &item);
    return item;
}

// The rows are built from the cart once, at creation, and afterwards follow the broadcasts one
// change at a time. The wide form has rows alone; the narrow one adds checkout and close buttons
// and tells its parent whether the cart has entries. The list itself never changes the cart.
class CCartList : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        bool wide = Wide();
        const CtlViewFrame content = {0, CtlFrameListProc, 0};
        FrameCreate(m_frameId, wide ? 0x20300 : 0xA0300, LIST_VIEW, UiCtlViewProc, (uintptr_t)&content, nullptr);
        if (ShopCart* cart = Cart()) {
            for (unsigned i = 0; i < cart->entries.Count(); ++i)
                AddRow(cart->entries[i].item->item);
        }
        if (!wide) {
            // Having entries and being ready are different conditions: an entry with quantity 0
            // makes the cart filled but not ready. The style depends on the first, the enabled
            // state on the second.
            FrameId checkout =
                FrameCreate(m_frameId, 0x40300 | (CartFilled() ? 0 : 2), LIST_CHECKOUT, UiCtlBtnProc, 0, nullptr);
            CtlBtnSetCodedText(checkout, TextEncodeId(TEXT_CHECKOUT));
            FrameEnable(checkout, CartReady());
            FrameId close = FrameCreate(m_frameId, 0x40300, LIST_CLOSE, UiCtlBtnProc, 0, nullptr);
            CtlBtnSetCodedText(close, TextEncodeId(TEXT_CLOSE));
        }
        for (unsigned msgId : {STORE_MSG_ADD_TO_CART, STORE_MSG_REMOVE_FROM_CART, STORE_MSG_UPDATE_IN_CART})
            FrameRegisterMsg(m_frameId, msgId);
        FrameAddClass(m_frameId, StoreSkinProc, 0);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != NOTIFY_OK || (notify.childCode != LIST_CHECKOUT && notify.childCode != LIST_CLOSE))
            return;
        // The list doesn't act on its own buttons. It translates them into its notifications and
        // leaves the consequences to the parent.
        StoreClickSound();
        FrameNotify(m_frameId, notify.childCode == LIST_CHECKOUT ? LIST_NOTIFY_CHECKOUT : LIST_NOTIFY_CLOSE, nullptr,
                    nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float w = layout.width, h = layout.height;
        if (w <= 0 || h <= 0) return;
        if (Wide()) {
            FrameSetRect(Child(LIST_VIEW), {10, 0}, {w - 10, h - 10});
            return;
        }
        // Works from the bottom right corner with a border of 10. In a list of 375 by 370 with a
        // checkout button of 100 by 24, the button sits at 265, 336 and the view gets a height of
        // 370 - 20 - 34 = 316. A close button 80 wide then starts at 375 - 110 - 90 = 175. The
        // minimum of 1 keeps the view's height positive while the drop-down is still nearly
        // closed.
        Vec2 button = FrameGetPreferredSize(Child(LIST_CHECKOUT));
        float bw = button.x + 10, bh = button.y + 10;
        FrameSetRect(Child(LIST_VIEW), {10, 10}, {w - 20, std::max(1.0f, h - 20 - bh)});
        FrameSetRect(Child(LIST_CHECKOUT), {w - bw, h - 10 - button.y}, button);
        Vec2 close = FrameGetPreferredSize(Child(LIST_CLOSE));
        FrameSetRect(Child(LIST_CLOSE), {w - bw - (close.x + 10), h - 10 - close.y}, close);
    }

    // For additions and removals data is the item number itself; for updates it points to a
    // record. Mixing the two up would read an item number as an address.
    void OnCartMsg(unsigned msgId, const void* data) {
        switch (msgId) {
        case STORE_MSG_ADD_TO_CART:
            AddRow((uint32_t)(uintptr_t)data);
            // In the drop-down an addition also tells the bar, which opens the drop-down in
            // response.
            if (!Wide()) NotifyFilled();
            break;
        case STORE_MSG_REMOVE_FROM_CART: {
            uint32_t item = (uint32_t)(uintptr_t)data;
            // The row stays a child until its fade ends and is then destroyed by the fade.
            // FirstRow passes over it in the meantime.
            if (FrameId row = FirstRow(item)) FrameFadeOpacity(row, 1, 0, 0.25f, FRAME_FADE_DESTROY);
            NotifyFilled();
            break;
        }
        case STORE_MSG_UPDATE_IN_CART: {
            const ShopCartUpdate& update = *(const ShopCartUpdate*)data;
            if (FrameId row = FirstRow(update.item))
                FrameSendMsg(row, ROW_MSG_QUANTITY, (void*)(uintptr_t)update.quantity, nullptr);
            // A quantity going to or from 0 can change whether the cart may be checked out, even
            // though the number of entries is the same.
            UpdateCheckout();
            break;
        }
        }
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    bool Wide() const { return FrameTestStyles(m_frameId, LIST_WIDE) != 0; }
    FrameId Rows() const { return CtlViewGetContent(Child(LIST_VIEW)); }
    void AddRow(uint32_t item) {
        if (item >= CONST_STORE_ITEMS) return;
        // Row codes count up and aren't reused after a removal, so a new row can't share its code
        // with one that is still fading out.
        FrameId row = CtlFrameListAddItem(Rows(), Wide() ? LIST_WIDE : 0, m_nextRow++, CartRowProc, item);
        FrameFadeOpacity(row, 0, 1, 0.25f, FRAME_FADE_FROM_SOURCE);
    }
    // The first row of the item that is not on its way out.
    FrameId FirstRow(uint32_t item) const {
        TArray<FrameId> rows;
        FrameGetChildren(Rows(), &rows);
        // When an item is removed and added again within the fade's quarter second, two rows carry
        // the same item. Skipping the one being destroyed makes updates reach the new row.
        for (unsigned i = 0; i < rows.Count(); ++i)
            if (!FrameIsDestroying(rows[i]) && RowItem(rows[i]) == item) return rows[i];
        return 0;
    }
    void NotifyFilled() {
        // The flag is sent as the pointer value: null says the cart is empty.
        FrameNotify(m_frameId, LIST_NOTIFY_FILLED, (void*)(uintptr_t)CartFilled(), nullptr);
        UpdateCheckout();
    }
    void UpdateCheckout() {
        // The wide form has no checkout button, so the lookup gives 0 and nothing happens.
        if (FrameId checkout = Child(LIST_CHECKOUT)) FrameEnable(checkout, CartReady());
    }

    unsigned m_nextRow = 0;
};

// The bar passes presses to its parent as notifications and runs the cart drop-down itself. Events
// set no more than the drop-down's target, 0 for closed or 1 for open; OnFramePrepare then moves
// it there frame by frame. This lets a press reverse a movement that is still under way.
class CNavBar : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // Indexed by child code, so the rows must keep the order cart, checkout, leave.
        const struct {
            TextStringId text;
            unsigned style;
        } buttons[3] = {{TEXT_CART, 0x4300}, {TEXT_CHECKOUT, 0x8300}, {TEXT_LEAVE, 0x2300}};
        for (unsigned code = BAR_CART; code <= BAR_LEAVE; ++code)
            FrameCreate(m_frameId, buttons[code].style, code, StoreCategoryButtonProc,
                        (uintptr_t)TextEncodeId(buttons[code].text), nullptr);
        // Stays disabled until the list reports a filled cart.
        FrameEnable(Child(BAR_CHECKOUT), 0);
        // The bar's own creation parameter is passed through to the list unchanged.
        FrameId drop =
            FrameCreate(m_frameId, 0x300, BAR_DROP_DOWN, StoreCartListProc, *(const uintptr_t*)data, nullptr);
        // The fade-in in OnFramePrepare starts only from an opacity of exactly 0, so the drop-down
        // has to begin there.
        FrameSetOpacity(drop, 0);
        FrameSetLayer(drop, 2);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
        FrameRegisterMsg(m_frameId, STORE_MSG_CLOSE_CART);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case BAR_CART:
            // Toggles by the target and not by the current value, so a second press halfway
            // through the opening closes it again.
            if (notify.notifyId == NOTIFY_OK && Child(BAR_DROP_DOWN)) m_drop.target = m_drop.target > 0 ? 0.0f : 1.0f;
            break;
        case BAR_CHECKOUT:
            if (notify.notifyId == NOTIFY_OK) FrameNotify(m_frameId, BAR_NOTIFY_CHECKOUT, nullptr, nullptr);
            break;
        case BAR_LEAVE:
            if (notify.notifyId == NOTIFY_OK) FrameNotify(m_frameId, BAR_NOTIFY_LEAVE, nullptr, nullptr);
            break;
        case BAR_DROP_DOWN:
            if (notify.notifyId == LIST_NOTIFY_CHECKOUT) {
                FrameNotify(m_frameId, BAR_NOTIFY_CHECKOUT, nullptr, nullptr);
            } else if (notify.notifyId == LIST_NOTIFY_CLOSE) {
                m_drop.target = 0;
                FrameInvalidate(Child(BAR_CART));
            } else if (notify.notifyId == LIST_NOTIFY_FILLED) {
                // One report drives three things: the cart button's pulse, the checkout button and
                // the drop-down. Removing one of two entries therefore keeps the drop-down open or
                // opens it, and removing the last one closes it.
                bool filled = notify.data != nullptr;
                FrameSendMsg(Child(BAR_CART), BUTTON_MSG_PULSE, (void*)(uintptr_t)filled, nullptr);
                FrameEnable(Child(BAR_CHECKOUT), filled);
                FrameInvalidate(Child(BAR_CART));
                m_drop.target = filled ? 1.0f : 0.0f;
            }
            break;
        }
    }
    // Runs for each prepared frame and is the one place that positions the drop-down;
    // OnFrameLayout leaves it alone. The value is advanced first because the rectangle and the
    // fades below depend on it.
    void OnFramePrepare(void* data) override {
        FrameId drop = Child(BAR_DROP_DOWN);
        if (!drop) return;
        MathSmoothDamp(&m_drop, ((const FrameMsgPrepare*)data)->elapsed);
        Vec2 size;
        FrameGetRect(m_frameId, nullptr, &size, nullptr, nullptr);
        float v = m_drop.value;
        // Position and height change together so that one edge stays fixed at DROP_TOP. At a value
        // of 0.5 the rectangle starts at -61 - 185 = -246 and is 185 high, ending at -61; at 1 it
        // starts at -431 and ends at -61 again.
        FrameSetRect(drop, {size.x - DROP_WIDTH - DROP_MARGIN, DROP_TOP - DROP_HEIGHT * v},
                     {DROP_WIDTH, DROP_HEIGHT * v});
        // Fades start from a fully settled opacity, 0 or 1, so one in progress isn't started again
        // on the next frame. The threshold of 0.15 is a height of 55.5: the list appears after the
        // opening has passed it and disappears once the closing falls below it.
        float opacity = FrameGetOpacity(drop);
        if (m_drop.target == 0 && v < DROP_SHOWN && opacity == 1)
            FrameFadeOpacity(drop, 1, 0, 0.125f, FRAME_FADE_FROM_SOURCE);
        if (m_drop.target == 1 && v > DROP_SHOWN && opacity == 0)
            FrameFadeOpacity(drop, 0, 1, 0.125f, FRAME_FADE_FROM_SOURCE);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        float h = FrameGetTextHeight(m_frameId) / 2;
        FrameMarginsParams params = {FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, BAR_HEIGHT};
        // Stacked from the right, so the buttons read checkout, cart, leave from left to right,
        // which isn't the order of their codes. The shared params give all three the same height.
        FrameSetMargins(Child(BAR_LEAVE), BOTTOM | RIGHT | STACK_H, &margins, &params);
        FrameMarginsInset(h, RIGHT, &margins);
        FrameSetMargins(Child(BAR_CART), BOTTOM | RIGHT | STACK_H, &margins, &params);
        FrameMarginsInset(h, RIGHT, &margins);
        FrameSetMargins(Child(BAR_CHECKOUT), BOTTOM | RIGHT | STACK_H, &margins, &params);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // One full text height accounts for the two gaps of half a height that OnFrameLayout puts
        // between the three buttons.
        float width = FrameGetTextHeight(m_frameId);
        for (unsigned code = BAR_CART; code <= BAR_LEAVE; ++code)
            width += FrameGetPreferredSize(Child(code)).x;
        measure.size[0] = width;
        measure.size[1] = BAR_HEIGHT;
    }

    unsigned OnBarMsg(unsigned msgId, const void* data, void* result) {
        switch (msgId) {
        case BAR_MSG_CART_RECT: {
            Vec2 position, size;
            // Turns position and size into corner coordinates, the form the caller's rectangle
            // expects.
            FrameGetRect(Child(BAR_CART), &position, &size, nullptr, nullptr);
            *(MathRect*)result = {position.x, position.y, position.x + size.x, position.y + size.y};
            return 1;
        }
        case BAR_MSG_LEAVE: FrameSendMsg(Child(BAR_LEAVE), BUTTON_MSG_PRESS, nullptr, nullptr); return 1;
        // Passes the flag on to the cart button alone; the drop-down keeps its target, unlike with
        // the list's own report.
        case BAR_MSG_CART_FILLED: FrameSendMsg(Child(BAR_CART), BUTTON_MSG_PULSE, (void*)data, nullptr); return 1;
        case STORE_MSG_CLOSE_CART:
            m_drop.target = 0;
            FrameSendMsg(Child(BAR_CART), BUTTON_MSG_PULSE, nullptr, nullptr);
            return 1;
        }
        return 0;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    SmoothDampState m_drop = {0.25f, 0, 0, 0};
};

} // namespace

// Cart broadcasts go straight to the list and end here, while everything else, creation included,
// takes the common path. As in the row procedure, an instance must exist before it is used.
unsigned StoreCartListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if ((hdr->msgId == STORE_MSG_ADD_TO_CART || hdr->msgId == STORE_MSG_REMOVE_FROM_CART ||
         hdr->msgId == STORE_MSG_UPDATE_IN_CART) &&
        hdr->param && *hdr->param) {
        static_cast<CCartList*>(UiCtlInstanceGet(*hdr))->OnCartMsg(hdr->msgId, data);
        return 0;
    }
    return UiCtlInstanceProc<CCartList>(hdr, data, result);
}

// The bar's own messages are tested as a range, so their numbers must stay consecutive from
// BAR_MSG_CART_RECT to BAR_MSG_CART_FILLED.
unsigned StoreNavBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (((hdr->msgId >= BAR_MSG_CART_RECT && hdr->msgId <= BAR_MSG_CART_FILLED) ||
         hdr->msgId == STORE_MSG_CLOSE_CART) &&
        hdr->param && *hdr->param && static_cast<CNavBar*>(UiCtlInstanceGet(*hdr))->OnBarMsg(hdr->msgId, data, result))
        return 0;
    return UiCtlInstanceProc<CNavBar>(hdr, data, result);
}
