// The collector page: rewards offered for a number of trophies of one kind. The page follows the player's trophy
// stacks in the carried bags and, on accept, gives the trophies wanted from the smallest stacks first.
#include <algorithm>
#include <iterator>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Ui.h"
#include "Ui/UiBox.h"

namespace {

// Runs a page that trades held trophies for one reward picked from a list. The opening record
// fixes the trophy, the number wanted and the rewards; from then on a list of matching stacks,
// sorted by item id, follows the inventory messages. Changes to that list or to the chosen reward
// end in Update, which rewrites the shortage and decides whether the accept button works. The
// chosen reward is kept in the detail frame, where both Update and Accept read it. Accept sends
// the quote, and the transaction messages that answer it work on the same flags word.
constexpr uint32_t FLAG_ENOUGH = 0x1, FLAG_LOOT_DEF = 0x4;
// MAX_STACKS sizes the quantity array in Accept, so it is also the most stacks one quote can
// carry. CARRIED_MAX sizes the id buffer in CollectStacks and is passed along as its limit.
constexpr unsigned MAX_STACKS = 16, CARRIED_MAX = 89;
constexpr uint32_t SOUND_DONE = 144760;
constexpr TextStringId TEXT_NUMBER = 4, TEXT_MISSING = 969, TEXT_ACCEPT = 970, TEXT_ACCEPT_FREE = 971;
constexpr TextStringId TEXT_EXIT = 967, TEXT_TOO_MANY = 976;

constexpr float WANTED_HEIGHT = 48, TROPHY_WIDTH = 39, TROPHY_HEIGHT = 48, BUTTON_WIDTH = 100, DETAIL_HEIGHT = 104;
constexpr float MIN_LIST_HEIGHT = 90;

class CVnCollect : public CUiCtlFrame {
public:
    // The order matters: the trophy is read first because it decides which children exist and how
    // the accept button is labelled, and the stacks are collected last because Update looks those
    // children up.
    void OnFrameCreate(void* data) override {
        // The create data points to a pointer-sized word that holds the address of the opening
        // record, hence the two steps.
        const CharTransactionOpen* open = (const CharTransactionOpen*)*(const uintptr_t*)data;
        ASSERT_TEXT(open, "createParam");
        ASSERT_TEXT(open->service == CHAR_TRANSACTION_COLLECT, "service == CHAR_TRANSACTION_COLLECT");
        ReadTrophy(open->first);
        // Without a usable trophy the image, the wanted number and the missing line are not
        // created. Layout and Update therefore test these children before using them.
        if (m_trophy) {
            const GmCtlItemImageCreate image = {2, 0, m_trophy, 0};
            FrameCreate(m_frameId, 0x100, VN_COLLECT_CHILD_TROPHY, GmCtlItemImageProc, (uintptr_t)&image, nullptr);
            FrameId wanted = FrameCreate(m_frameId, 0x28100, VN_COLLECT_CHILD_WANTED, CtlTextProc, 0, nullptr);
            CtlTextSetCodedText(wanted, TextEncode(TEXT_NUMBER, 1, m_needed, 0));
            FrameSetTextStyle(wanted, 9);
            FrameId missing = FrameCreate(m_frameId, 0x18100, VN_COLLECT_CHILD_MISSING, CtlTextProc, 0, nullptr);
            FrameSetTextStyle(missing, 2);
        }
        FrameId text = FrameCreate(m_frameId, 0x100, VN_COLLECT_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
        if (open->text) CtlTextMlSetCodedText(text, open->text);
        FrameCreate(m_frameId, 0x40100, VN_COLLECT_CHILD_ACCEPT, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(m_trophy ? TEXT_ACCEPT : TEXT_ACCEPT_FREE), u"BtnAccept");
        FrameCreate(m_frameId, 0x40100, VN_COLLECT_CHILD_EXIT, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_EXIT),
                    u"BtnExit");
        FrameCreate(m_frameId, 0x3100, VN_COLLECT_CHILD_DETAIL, VnItemProc, 0, u"Detail");
        // The selectable list is the content of a scrolling view, so rows are added to the frame
        // CtlViewGetContent returns and not to the view.
        const CtlViewFrame content = {0x18100, CtlFrameListSelectProc, 0};
        FrameId view =
            FrameCreate(m_frameId, 0x20100, VN_COLLECT_CHILD_LIST, UiCtlViewProc, (uintptr_t)&content, u"ListItems");
        FrameAddClass(view, UiCtlBorderProc, 0);
        FrameId list = CtlViewGetContent(view);
        for (unsigned i = 0; i < open->count; ++i) {
            const VnItemInfo info = {open->list[i]};
            // The reward's item id serves as the row's code, which is how ListNotify gets from a
            // selection back to the row frame.
            CtlFrameListAddItem(list, VN_ITEM_STYLE_FORM, open->list[i], VnItemProc, (uintptr_t)&info);
        }
        CollectStacks();
        // With no trophy m_stacks stays empty for good, so inventory messages could not change
        // anything on the page.
        if (m_trophy) {
            for (unsigned msg :
                 {UI_MSG_BAG_ITEM_ADDED, UI_MSG_BAG_ITEM_REMOVED, UI_MSG_ITEM_CHANGED, UI_MSG_ICON_RELEASED})
                FrameRegisterMsg(m_frameId, msg);
        }
        FrameRegisterMsg(m_frameId, UI_MSG_TRANSACTION_UPDATE);
        FrameRegisterMsg(m_frameId, UI_MSG_TRANSACTION_DONE);
    }
    // Works by shrinking one rectangle: the top block is taken off first, then the bottom rows,
    // and the list gets what is left. Copies are used where children share a row, so that placing
    // them side by side does not narrow the rows that follow.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        if (layout.width <= 0 || layout.height <= 0) return;
        MathRect rect = {0, 0, layout.width, layout.height};
        // The wanted number and the trophy side by side at the top left, the collector's text beside them.
        MathRect top = rect;
        float tallest = 0;
        if (FrameId wanted = Child(VN_COLLECT_CHILD_WANTED)) {
            FrameMarginsParams params = {FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, WANTED_HEIGHT};
            FrameSetMargins(wanted, TOP | LEFT | STACK_H, &top, &params);
            FrameMarginsInset(4, LEFT, &top);
            tallest = params.placedHeight;
        }
        if (FrameId trophy = Child(VN_COLLECT_CHILD_TROPHY)) {
            FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                         TROPHY_WIDTH, TROPHY_HEIGHT};
            FrameSetMargins(trophy, TOP | LEFT | STACK_H, &top, &params);
            FrameMarginsInset(4, LEFT, &top);
            tallest = std::max(tallest, params.placedHeight);
        }
        FrameMarginsParams text = {};
        FrameSetMargins(Child(VN_COLLECT_CHILD_TEXT), TOP | FILL_H, &top, &text);
        // The row is as high as its tallest child plus a gap of 8. With a 48 high trophy and text
        // placed 60 high, the rest of the page starts 68 lower.
        FrameMarginsInset(std::max(tallest, text.placedHeight) + 8, TOP, &rect);
        // The buttons at the bottom right, above them the missing line and the chosen reward's detail.
        MathRect buttons = rect;
        float taller = 0;
        // Each button is stacked from the right edge, so Exit, placed first, ends up rightmost
        // with Accept to its left.
        for (unsigned code : {VN_COLLECT_CHILD_EXIT, VN_COLLECT_CHILD_ACCEPT}) {
            FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT, BUTTON_WIDTH, 0};
            FrameSetMargins(Child(code), BOTTOM | RIGHT | STACK_H, &buttons, &params);
            taller = std::max(taller, params.placedHeight);
        }
        FrameMarginsInset(taller, BOTTOM, &rect);
        FrameId missing = Child(VN_COLLECT_CHILD_MISSING);
        // The line takes room only while it is shown, which is why Update refreshes the whole page
        // when its visibility flips.
        if (missing && FrameIsShown(missing)) {
            FrameSetMargins(missing, BOTTOM | RIGHT | STACK_V, &rect, nullptr);
            FrameMarginsInset(5, BOTTOM, &rect);
        }
        FrameId detail = Child(VN_COLLECT_CHILD_DETAIL);
        // Kept so that the detail's room can be given back. With 202 left, taking 104 and 8 leaves
        // exactly 90 and the detail stays; with 200 only 88 would remain, so the detail is hidden
        // and the list gets all 200.
        MathRect withoutDetail = rect;
        FrameMarginsParams params = {FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, DETAIL_HEIGHT};
        FrameSetMargins(detail, BOTTOM | FILL_H | STACK_V, &rect, &params);
        FrameMarginsInset(8, BOTTOM, &rect);
        bool roomy = rect.y1 - rect.y0 >= MIN_LIST_HEIGHT;
        // Hiding the detail does not drop the choice: Update and Accept go on reading the reward
        // from this frame.
        FrameShow(detail, roomy);
        if (!roomy) rect = withoutDetail;
        FrameSetMargins(Child(VN_COLLECT_CHILD_LIST), FILL_H | FILL_V, &rect, nullptr);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case VN_COLLECT_CHILD_ACCEPT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Accept();
            break;
        case VN_COLLECT_CHILD_EXIT:
            // The page does not close itself; it tells its parent and leaves the closing to it.
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        case VN_COLLECT_CHILD_LIST: ListNotify(notify); break;
        }
    }

    // The flags go in by address because the issued bit set by Accept lives in the same word as
    // this page's own bits.
    void OnUpdate(const uint32_t* update) {
        VnPageShowUpdate(m_frameId, CHAR_TRANSACTION_COLLECT, &m_flags, update, VN_COLLECT_CHILD_RESULT);
    }
    // The sound depends on VnPageTakeDone returning true for this service and these flags, so not
    // every done message plays it.
    void OnDone(const uint32_t* done) {
        if (VnPageTakeDone(CHAR_TRANSACTION_COLLECT, &m_flags, done)) UiPlaySoundFile(SOUND_DONE);
    }
    // Bag messages carry the item id in words[1] and the bag in words[2]; the other two carry the
    // item id in words[0].
    void OnInventory(unsigned msgId, const uint32_t* words) {
        switch (msgId) {
        case UI_MSG_BAG_ITEM_ADDED:
            // A stack announced twice stays one stack.
            if (ItemCliIsBackpackBag(words[2]) && IsTrophy(words[1]) && !Find(words[1], nullptr)) {
                // Finds the first id not below the new one, which keeps the list ascending for the
                // binary search in Find. With 5 and 9 held, 7 goes in at index 1.
                unsigned at = 0;
                while (at < m_stacks.Count() && m_stacks[at] < words[1])
                    ++at;
                *m_stacks.InsertAt(at) = words[1];
                // Once the number wanted is reached, a further stack leaves the remainder at 0, so
                // there is nothing to refresh.
                if (!(m_flags & FLAG_ENOUGH)) Update();
            }
            break;
        case UI_MSG_BAG_ITEM_REMOVED: {
            unsigned at = 0;
            // Being in the list is test enough here; the definition of the departing item is not
            // asked for again.
            if (ItemCliIsBackpackBag(words[2]) && Find(words[1], &at)) {
                m_stacks.DeleteOrdered(at);
                Update();
            }
            break;
        }
        case UI_MSG_ITEM_CHANGED:
            // Quantities are not stored with the ids. Remaining reads them afresh, so a changed
            // stack needs only an Update.
            if (Find(words[0], nullptr)) Update();
            break;
        case UI_MSG_ICON_RELEASED:
            if (words[0] == m_trophy) FrameInvalidate(FrameGetChild(m_frameId, VN_COLLECT_CHILD_TROPHY));
            break;
        }
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // The sample trophy: its quantity is the number wanted, its definition what a held stack must match. A trophy
    // without a definition matches nothing.
    void ReadTrophy(uint32_t trophy) {
        // A trophy of 0 is accepted silently and an unknown one is logged, but both leave m_trophy
        // and m_needed at 0. The remainder is then 0, and choosing a reward is all the accept
        // button waits for.
        if (!trophy || !ItemCliValidate(trophy)) {
            if (trophy) LogMsgA(LOG_TYPE_ERROR, "VnCollectProc: trophy %u unknown", trophy);
            return;
        }
        m_trophy = trophy;
        m_needed = ItemCliGetQuantity(trophy);
        // Must be set before Definition is called, since that call picks the kind of definition by
        // this flag.
        if (ItemCliGetData(trophy)->flags & ITEM_FLAG_LOOT_DEF) m_flags |= FLAG_LOOT_DEF;
        if (!Definition(trophy, &m_definition)) {
            LogMsgA(LOG_TYPE_ERROR, "VnCollectProc: trophy %u has no definition", trophy);
            // The trophy itself is kept, so the page still shows it and the number wanted, while
            // no held stack is counted towards it.
            m_matchNone = true;
        }
    }
    // The kind of definition follows the sample trophy and not the item asked about, so both sides
    // of the comparison in IsTrophy are of one kind.
    bool Definition(uint32_t itemId, uint32_t* definition) const {
        return m_flags & FLAG_LOOT_DEF ? ItemCliGetLootDef(itemId, definition) : ItemCliGetItemDef(itemId, definition);
    }
    // The m_matchNone test comes first because m_definition holds nothing usable when the sample
    // had no definition, and a comparison with it could match by accident.
    bool IsTrophy(uint32_t itemId) const {
        uint32_t definition = 0;
        return !m_matchNone && Definition(itemId, &definition) && definition == m_definition;
    }
    // Binary search that relies on m_stacks being in ascending order. The index is written only on
    // success, and callers that just want a yes or no pass null.
    bool Find(uint32_t itemId, unsigned* at) const {
        const uint32_t* end = m_stacks.Ptr() + m_stacks.Count();
        const uint32_t* found = std::lower_bound(m_stacks.Ptr(), end, itemId);
        if (found == end || *found != itemId) return false;
        if (at) *at = (unsigned)(found - m_stacks.Ptr());
        return true;
    }
    void CollectStacks() {
        m_stacks.Trunc(0);
        // Update still has to run, because it sets the enough bit and the state of the accept
        // button.
        if (!m_trophy) return Update();
        if (ItemCliHasPlayerInventory()) {
            ItemId items[CARRIED_MAX];
            uint32_t count = 0;
            ItemCliGetCarriedItems(ItemCliGetPlayerInventory(), CARRIED_MAX, items, &count);
            for (uint32_t index = 0; index < count; ++index)
                if (IsTrophy(items[index])) m_stacks.Add(items[index]);
            // The carried items come in no order this code relies on, so the ids are sorted before
            // Find may be used.
            std::sort(m_stacks.Ptr(), m_stacks.Ptr() + m_stacks.Count());
        }
        Update();
    }
    // Each stack takes off at most what is still missing, so the unsigned value cannot wrap. With
    // 10 needed and stacks of 4, 3 and 8 the remainder goes 6, 3, 0, and the loop ends at 0.
    uint32_t Remaining() const {
        uint32_t remaining = m_needed;
        for (unsigned index = 0; index < m_stacks.Count() && remaining; ++index)
            remaining -= std::min<uint32_t>(remaining, ItemCliGetQuantity(m_stacks[index]));
        return remaining;
    }
    // Has to follow each change to m_stacks, to a listed stack's quantity or to the item in the
    // detail frame, because the flag and the button are derived here from all three.
    void Update() {
        uint32_t remaining = Remaining();
        m_flags = remaining ? m_flags & ~FLAG_ENOUGH : m_flags | FLAG_ENOUGH;
        if (FrameId missing = FrameGetChild(m_frameId, VN_COLLECT_CHILD_MISSING)) {
            if (remaining) {
                const CodedString* name = ItemCliGetName({m_trophy, 0, 1});
                CtlTextSetCodedText(missing, TextEncode(TEXT_MISSING, 1, remaining, 10, name, 0));
            }
            // Only a flip between shown and hidden changes the layout, so a new number in a line
            // already showing does not refresh the page.
            if ((FrameIsShown(missing) != 0) != (remaining != 0)) {
                FrameShow(missing, remaining != 0);
                FrameInvalidate(m_frameId);
                FrameUpdateRect(m_frameId);
            }
        }
        FrameId detail = FrameGetChild(m_frameId, VN_COLLECT_CHILD_DETAIL);
        // Both conditions are needed: a reward held by the detail frame and enough trophies.
        FrameEnable(FrameGetChild(m_frameId, VN_COLLECT_CHILD_ACCEPT),
                    detail && VnItemGetItemId(detail) && (m_flags & FLAG_ENOUGH));
    }
    void ListNotify(const FrameMsgNotify& notify) {
        FrameId detail = FrameGetChild(m_frameId, VN_COLLECT_CHILD_DETAIL);
        switch (notify.notifyId) {
        case CTL_FRAME_LIST_NOTIFY_ITEM:
            // The list wraps what a row reports: the outer data points to the row's own
            // notification. A double click is passed on as a click on the accept button, so it
            // arrives in Accept by the same path.
            if (((const FrameMsgNotify*)notify.data)->notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK)
                CtlBtnClick(FrameGetChild(m_frameId, VN_COLLECT_CHILD_ACCEPT));
            break;
        case CTL_FRAME_LIST_NOTIFY_DESELECTED:
            // The detail is emptied before Update, which would otherwise still find the old reward
            // and could leave the button enabled.
            FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
            Update();
            break;
        case CTL_FRAME_LIST_NOTIFY_SELECTED: {
            // The notification carries only the row's code. The row's frame is found from it, and
            // its item info is handed to the detail.
            VnItemInfo info = {};
            VnItemGetInfo(
                CtlFrameListGetItemFrameId(CtlViewGetContent(notify.childId), (unsigned)(uintptr_t)notify.data), &info);
            FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &info, nullptr);
            Update();
            break;
        }
        }
    }
    void Accept() {
        uint32_t reward = VnItemGetItemId(FrameGetChild(m_frameId, VN_COLLECT_CHILD_DETAIL));
        ASSERT(reward);
        // Smallest stacks first; equal ones keep the order of their ids.
        TArray<uint32_t> given;
        given.SetCount(m_stacks.Count());
        // A copy is sorted because m_stacks has to stay in id order for Find.
        std::copy(m_stacks.Ptr(), m_stacks.Ptr() + m_stacks.Count(), given.Ptr());
        std::stable_sort(given.Ptr(), given.Ptr() + given.Count(),
                         [](uint32_t a, uint32_t b) { return ItemCliGetQuantity(a) < ItemCliGetQuantity(b); });
        // Runs parallel to the sorted ids: quantities[i] is what is taken from given[i].
        uint8_t quantities[MAX_STACKS];
        unsigned count = 0;
        // With 10 needed and stacks of 8, 3 and 4, the sorted order is 3, 4, 8 and the amounts
        // taken are 3, 4 and 3. With 0 needed the loop does not run, count stays 0 and the quote
        // goes out without stacks.
        for (uint32_t needed = m_needed; needed; ++count) {
            if (count == given.Count()) return; // the button is only enabled with enough
            // Checked before the write below, so the index stays within the array. Nothing has
            // been sent at this point.
            if (count == MAX_STACKS) return TooManyStacks();
            uint32_t taken = std::min<uint32_t>(needed, ItemCliGetQuantity(given[count]));
            quantities[count] = (uint8_t)taken;
            needed -= taken;
        }
        // Only the first count entries of the sorted copy belong to the quote; larger stacks
        // behind them are left alone.
        CharCliSendTransactionQuote(CHAR_TRANSACTION_COLLECT, 0, count, given.Ptr(), count ? quantities : nullptr, 0, 1,
                                    &reward, nullptr);
        m_flags |= VN_PAGE_FLAG_ISSUED;
    }
    // An earlier box is removed first, because the new one takes the same child code, which
    // OnUpdate also uses for its result.
    void TooManyStacks() {
        if (FrameId box = FrameGetChild(m_frameId, VN_COLLECT_CHILD_RESULT)) FrameDestroy(box);
        UiMessageBoxCreate(m_frameId, VN_COLLECT_CHILD_RESULT, TextEncodeId(TEXT_TOO_MANY), false, false);
    }

    // Holds this page's own bits together with VN_PAGE_FLAG_ISSUED, so a new bit must not overlap
    // either.
    uint32_t m_flags = 0;
    uint32_t m_needed = 0;
    uint32_t m_definition = 0;
    bool m_matchNone = false;
    uint32_t m_trophy = 0;
    TArray<uint32_t> m_stacks; // by item id
};

} // namespace

// The messages registered in OnFrameCreate are sent to the page object here, each with its own
// reading of the data. The rest goes to UiCtlInstanceProc, which is typed with the same class, as
// the casts require.
unsigned VnCollectProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case UI_MSG_TRANSACTION_UPDATE:
        static_cast<CVnCollect*>(UiCtlInstanceGet(*header))->OnUpdate((const uint32_t*)data);
        return 0;
    case UI_MSG_TRANSACTION_DONE:
        static_cast<CVnCollect*>(UiCtlInstanceGet(*header))->OnDone((const uint32_t*)data);
        return 0;
    case UI_MSG_BAG_ITEM_ADDED:
    case UI_MSG_BAG_ITEM_REMOVED:
    case UI_MSG_ITEM_CHANGED:
    case UI_MSG_ICON_RELEASED:
        static_cast<CVnCollect*>(UiCtlInstanceGet(*header))->OnInventory(header->msgId, (const uint32_t*)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnCollect>(header, data, result);
}
