// The checkout page: the cart in its wide list, the price summary, the request the root sends, and the watch over
// the checkout's answer. The price summary is shared with the confirmation page. UI thread only.
#include <algorithm>
#include <bit>
#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlText.h"
#include "Net/Cli/NetGameClient.h"
#include "Ui/Store/StoreLocal.h"
#include "Ui/UiBox.h"

namespace {

// Turns the cart into a checkout request and follows the answer. STORE_CHECKOUT_MSG_GET fills the
// request, disables the cart list and starts the answer timer; the network answer then sets or
// clears the success flag or opens an error box, and the parent learns of a changed flag by
// NOTIFY_OK. STORE_MSG_CHECKOUT_COMPLETE enables the list again. The price summary is a separate
// frame without an instance: its state lives in its child rows.
enum : unsigned {
    CHILD_CART = 0,
    CHILD_SUMMARY = 3,
    CHILD_TEXT = 4,
    CHILD_ERROR = 6,
};
enum : unsigned {
    NOTIFY_OK = 7,
    NOTIFY_CANCEL = 8,
};
enum : uint32_t {
    FLAG_SUCCEEDED = 0x4,
};
constexpr uint32_t NET_ERR_TRANSACTION_IN_PROGRESS = 34;
constexpr unsigned ERROR_SOURCE_CHECKOUT = 61;
constexpr unsigned TIMER_ANSWER = 1;
// Ten minutes, after which the page notifies its parent with NOTIFY_CANCEL.
constexpr float ANSWER_SECONDS = 600;
constexpr TextStringId TEXT_CHECKOUT = 37711;
constexpr const char* LOG_PROC = "IUi::Store::Checkout::CCheckout::FrameProc";
constexpr const char* LOG_NET = "IUi::Store::Checkout::CCheckout::OnFrameNet";

class CCheckout : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameCreate(m_frameId, 0x1300, CHILD_CART, StoreCartListProc, 0, nullptr);
        FrameId summary = FrameCreate(m_frameId, 0x300, CHILD_SUMMARY, StorePriceSummaryProc, 0, nullptr);
        FrameAddClass(summary, StoreSkinProc, 0);
        FrameCreate(m_frameId, 0x300, CHILD_TEXT, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_CHECKOUT), nullptr);
        FrameRegisterMsg(m_frameId, FRAME_MSG_POSTED);
        FrameRegisterMsg(m_frameId, STORE_MSG_CHECKOUT_COMPLETE);
        m_flags &= ~FLAG_SUCCEEDED;
    }
    // Reads the posted record as little-endian words: the result at byte 0, the currency at byte
    // 8. The length check comes first so that neither read passes the end of the record.
    void OnFrameNet(void* data) override {
        const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
        if (posted.msgId != NET_EVENT_SHOP_CHECKOUT) return;
        // The root refuses a record that is short or of an unknown currency.
        if (posted.bytes < sizeof(NetShopCheckoutResult) ||
            ReadLe32((const uint8_t*)posted.data + 8) >= NET_SHOP_CURRENCIES)
            return;
        switch (uint32_t result = ReadLe32(posted.data)) {
        case NET_ERROR_NONE:
            LogMsg(LOG_TYPE_PERF, u"%S NET_SUCCESS", LOG_NET);
            SetSucceeded(true);
            break;
        case NET_ERR_TRANSACTION_IN_PROGRESS:
            LogMsg(LOG_TYPE_PERF, u"%S NET_ERR_TRANSACTION_IN_PROGRESS", LOG_NET);
            SetSucceeded(false);
            break;
        default:
            LogMsg(LOG_TYPE_PERF, u"%S default", LOG_NET);
            (void)result;
            // The box gets the whole record, and the success flag keeps its value.
            UiErrorBoxCreate(m_frameId, CHILD_ERROR, ERROR_SOURCE_CHECKOUT, posted.data, posted.bytes);
        }
    }
    void OnFrameTimer(void* data) override {
        if (((const FrameMsgTimer*)data)->code != TIMER_ANSWER) return;
        // Killed before notifying, so one request leads to at most one cancel from the timer.
        FrameKillTimer(m_frameId, TIMER_ANSWER);
        FrameNotify(m_frameId, NOTIFY_CANCEL, nullptr, nullptr);
    }
    // Each placement takes its share of the margins, so the order decides the layout: text on top,
    // summary at the right below it, and the cart list in all that remains.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        float h = FrameGetTextHeight(m_frameId);
        FrameMarginsInset(h, TOP, &margins);
        FrameSetMargins(FrameGetChild(m_frameId, CHILD_TEXT), TOP | LEFT | STACK_V, &margins, nullptr);
        FrameMarginsInset(h, TOP, &margins);
        FrameSetMargins(FrameGetChild(m_frameId, CHILD_SUMMARY), TOP | RIGHT | STACK_H, &margins, nullptr);
        FrameMarginsInset(h, RIGHT, &margins);
        FrameSetMargins(FrameGetChild(m_frameId, CHILD_CART), FILL_H | FILL_V, &margins, nullptr);
    }

    // The request of the cart's entries in cart order; the list waits for the answer.
    void FillRequest(StoreCheckoutRequest* request) {
        ShopCart* cart = nullptr;
        FrameBroadcastMsg(STORE_MSG_GET_CART, nullptr, &cart);
        // The count is reset here, so the caller need not clear the structure; without a cart the
        // request is simply empty.
        request->count = 0;
        if (cart) {
            for (unsigned i = 0; i < cart->entries.Count(); ++i) {
                const ShopCartEntry& entry = cart->entries[i];
                // Entries beyond the request's capacity are left out, which keeps the writes
                // inside its arrays.
                if (request->count == STORE_CHECKOUT_ITEMS) break;
                request->ids[request->count] = StoreCatalogId(entry.item->item);
                // The count goes up only here, after the id was written at the same index.
                request->quantities[request->count++] = entry.quantity;
            }
        }
        FrameEnable(FrameGetChild(m_frameId, CHILD_CART), 0);
        FrameSetTimer(m_frameId, TIMER_ANSWER, ANSWER_SECONDS);
    }
    // Notifies only on a change: from flags 0, true gives 4 and one NOTIFY_OK, and a second true
    // gives none. Clearing the flag notifies the same way and without data, so the notification
    // alone does not tell which it was.
    void SetSucceeded(bool succeeded) {
        uint32_t flags = succeeded ? m_flags | FLAG_SUCCEEDED : m_flags & ~FLAG_SUCCEEDED;
        if (flags == m_flags) return;
        m_flags = flags;
        FrameNotify(m_frameId, NOTIFY_OK, nullptr, nullptr);
    }

private:
    uint32_t m_flags = 0;
};

// Needs a live instance, as it dereferences the pointer without a check.
CCheckout& Checkout(const FrameMsgHdr* hdr) {
    return *static_cast<CCheckout*>(UiCtlInstanceGet(*hdr));
}

// Price rows 0-4 and label rows 5-9; each pair in the order the summary shows them.
constexpr unsigned SUMMARY_ROWS = 5;
constexpr TextStringId s_labels[SUMMARY_ROWS] = {34893, 34885, 34880, 34883, 34881};
// Holds row numbers from top to bottom: price row 2 with label row 7 comes first, then 1 with 6,
// and so on.
constexpr unsigned s_pairOrder[SUMMARY_ROWS] = {2, 1, 0, 3, 4};

FrameId SummaryChild(FrameId summary, unsigned code) {
    return FrameGetChild(summary, code);
}

// Fills the rows from a checkout answer: rows 2 (A) and 4 (E) always, 3 (D), 1 (B) and 0 (C) when above 0.
void SummarySet(FrameId summary, const uint8_t* record) {
    uint32_t currency = ReadLe32(record + 8);
    // The currency indexes the price array below, so an unknown one leaves the rows as they were.
    if (currency >= NET_SHOP_CURRENCIES) return;
    const unsigned floatOf[SUMMARY_ROWS] = {2, 1, 0, 3, 4}; // price row -> float (C, B, A, D, E)
    const bool always[SUMMARY_ROWS] = {false, false, true, false, true};
    for (unsigned row = 0; row < SUMMARY_ROWS; ++row) {
        // The floats start at byte 16. Row 2 reads float 0 at byte 16, row 0 reads float 2 at byte
        // 24 and row 4 ends at byte 36, so the record must be at least that long.
        float value = std::bit_cast<float>(ReadLe32(record + 16 + 4 * floatOf[row]));
        // NaN, infinite and negative amounts count as 0, which hides an optional row and shows 0
        // in the others.
        if (!std::isfinite(value) || value < 0) value = 0;
        bool shown = always[row] || value > 0;
        ShopPriceRecord price = {{0, 0, 0, 0}, currency, 0};
        price.prices[currency] = shown ? value : 0;
        FrameSendMsg(SummaryChild(summary, row), STORE_PRICE_MSG_SET, &price, nullptr);
        FrameShow(SummaryChild(summary, row), shown);
        // A label sits five codes after its price and is shown or hidden with it. Layout and
        // measure rely on this and test only the price.
        FrameShow(SummaryChild(summary, row + SUMMARY_ROWS), shown);
    }
}

} // namespace

unsigned StoreCheckoutProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        LogMsg(LOG_TYPE_PERF, u"%S FRAME_MSG_CLASS_CREATE", LOG_PROC);
        *((FrameMsgClassCreate*)data)->baseProc = CtlDefDlgProc;
        return 0;
    case FRAME_MSG_ENABLE: {
        LogMsg(LOG_TYPE_PERF, u"%S FRAME_MSG_ENABLE", LOG_PROC);
        // Default handling runs first and its answer is the one returned; OnFrameEnable follows
        // it.
        unsigned answer = FrameDefProc(hdr, data, result);
        Checkout(hdr).OnFrameEnable(data);
        return answer;
    }
    case STORE_CHECKOUT_MSG_GET:
        LogMsg(LOG_TYPE_PERF, u"%S STORE_CHECKOUT_MSG_GET", LOG_PROC);
        Checkout(hdr).FillRequest((StoreCheckoutRequest*)result);
        return 0;
    // A changed cart is no longer the one that was checked out, so the success flag is dropped.
    case STORE_MSG_UPDATE_CART:
        LogMsg(LOG_TYPE_PERF, u"%S STORE_MSG_UPDATE_CART", LOG_PROC);
        Checkout(hdr).SetSucceeded(false);
        return 0;
    case STORE_MSG_CHECKOUT_COMPLETE:
        LogMsg(LOG_TYPE_PERF, u"%S STORE_MSG_CHECKOUT_COMPLETE", LOG_PROC);
        FrameEnable(FrameGetChild(hdr->frameId, CHILD_CART), 1);
        return 0;
    }
    return UiCtlInstanceProc<CCheckout>(hdr, data, result);
}

// Creation and layout go on to FrameDefProc after their own work, while setting the prices and
// measuring answer directly.
unsigned StorePriceSummaryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId summary = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        for (unsigned row = 0; row < SUMMARY_ROWS; ++row)
            FrameCreate(summary, 0x300, row, StoreMarkupTextProc, 0, nullptr);
        for (unsigned row = 0; row < SUMMARY_ROWS; ++row)
            FrameCreate(summary, 0x8300, SUMMARY_ROWS + row, CtlTextProc, (uintptr_t)TextEncodeId(s_labels[row]),
                        nullptr);
        break;
    case STORE_SUMMARY_MSG_SET: SummarySet(summary, (const uint8_t*)data); return 0;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // c becomes the width of the price column, the widest of the five prices; hidden rows
        // count too. Measuring against margins of 1e6 keeps the room from limiting the size.
        float h = FrameGetTextHeight(summary) / 2, w = layout.width, c = 0;
        for (unsigned row = 0; row < SUMMARY_ROWS; ++row) {
            MathRect room = {0, 0, 1e6f, 1e6f};
            Vec2 size = {0, 0};
            FrameMarginsOccupy(SummaryChild(summary, row), LEFT | TOP, &room, &size, nullptr);
            c = std::max(c, size.x);
        }
        MathRect margins = {0, 0, w, layout.height};
        for (unsigned row : s_pairOrder) {
            FrameId label = SummaryChild(summary, SUMMARY_ROWS + row), price = SummaryChild(summary, row);
            // A hidden pair takes no height, so the rows below move up.
            if (!FrameIsShown(price)) continue;
            // Labels may use what the price column and a gap leave: with w = 300, c = 80 and h = 8
            // that is 212, and the prices begin at 220.
            FrameMarginsParams limit = {FrameMarginsParams::INPUT_WIDTH_MAX, w - c - h, 0};
            FrameSetMargins(label, LEFT | TOP, &margins, &limit);
            MathRect right = margins;
            right.x0 += w - c;
            FrameMarginsParams placed = {0, 0, 0};
            FrameSetMargins(price, FILL_H | TOP, &right, &placed);
            // Both placements must be done by now, since they fill in placedHeight. The taller of
            // the two sets the step, so a label of several lines does not run into the next pair.
            FrameMarginsInset(h + std::max(limit.placedHeight, placed.placedHeight), TOP, &margins);
        }
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The height starts with one gap and adds one after each shown row: two rows 16 high with
        // h = 8 need 8 + 24 + 24 = 56.
        float h = FrameGetTextHeight(summary) / 2, widest = 0, height = h;
        for (unsigned row = 0; row < SUMMARY_ROWS; ++row) {
            if (!FrameIsShown(SummaryChild(summary, row))) continue;
            Vec2 label = {0, 0}, price = {0, 0};
            MathRect room = {0, 0, 1e6f, 1e6f};
            FrameMarginsOccupy(SummaryChild(summary, SUMMARY_ROWS + row), LEFT | TOP, &room, &label, nullptr);
            room = {0, 0, 1e6f, 1e6f};
            FrameMarginsOccupy(SummaryChild(summary, row), LEFT | TOP, &room, &price, nullptr);
            widest = std::max(widest, label.x + price.x);
            height += std::max(label.y, price.y) + h;
        }
        measure.size[0] = widest + 3 * h;
        measure.size[1] = height;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
