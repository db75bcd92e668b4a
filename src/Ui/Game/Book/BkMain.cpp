// The book window: the frame "Book" that the in-game view creates for a book item the server opened. It keeps the
// book context and hosts one presentation frame (child 0) for the book's type.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Book/BkLocal.h"
#include "Ui/Game/Book/Book.h"

namespace {

constexpr unsigned KEY_ESCAPE = 9;
constexpr unsigned PREF_FLAG_ESCAPE_OFF = 69;
constexpr int BAG_ANY = -1;
constexpr unsigned SLOT_ANY = 0xFFFFFFFF;

// BookProc registers this list on create and OnUiMsg has a case for each entry, so a new message
// needs a line in both places.
const unsigned MESSAGES[] = {UI_MSG_BAG_ITEM_ADDED, UI_MSG_BAG_ITEM_REMOVED, UI_MSG_ITEM_BOOK_READY,
                             UI_MSG_ITEM_CHANGED, UI_MSG_PREF_FLAG_CHANGED};

void SendToPresentation(FrameId window, unsigned msg) {
    // The window can be without a presentation, for example before a book is opened in it; the
    // message is then dropped.
    if (FrameId child = FrameGetChild(window, 0)) FrameSendMsg(child, msg, nullptr, nullptr);
}

// A page index that the presentation names for a request: never the table of contents, always within the book.
void CheckPage(unsigned page) {
    ASSERT_TEXT(page != PAGE_INDEX_TOC, "pageIndex != PAGE_INDEX_TOC");
    ASSERT_TEXT(page < BkContextGet()->bookDef.pageCount, "pageIndex < context->bookDef.pageCount");
}

void OnChildNotify(FrameId window, const FrameMsgNotify& notify) {
    const BkContext* context = BkContextGet();
    // The page travels in the pointer value itself, so data must not be dereferenced here.
    unsigned page = (unsigned)(uintptr_t)notify.data;
    switch (notify.notifyId) {
    case BK_NOTIFY_CLOSE: FrameClose(window); break;
    case BK_NOTIFY_ACTION: ItemCliBookUse(context->itemId); break;
    case BK_NOTIFY_TAKE_PAGE:
        CheckPage(page);
        ItemCliBookPageTake(context->itemId, page - 1, BAG_ANY, SLOT_ANY);
        break;
    case BK_NOTIFY_INSERT_PAGE: {
        // A page with no matching item ends the request quietly, before CheckPage can assert on
        // the page.
        uint32_t item = BkFindPageItem(page);
        if (!item) break;
        CheckPage(page);
        // The item client counts pages from zero while the presentation counts from one: page 3 is
        // sent as 2, for taking and inserting alike.
        ItemCliBookPageItem(context->itemId, item, page - 1);
        break;
    }
    }
}

unsigned OnUiMsg(FrameId window, unsigned msgId, const uint32_t* data) {
    const BkContext* context = BkContextGet();
    switch (msgId) {
    case UI_MSG_BAG_ITEM_ADDED: SendToPresentation(window, BK_MSG_BAGS_CHANGED); break;
    case UI_MSG_BAG_ITEM_REMOVED:
        // In this message the item id is the second word, unlike UI_MSG_ITEM_CHANGED, which has it
        // first. Losing the book itself closes the window; losing another item may just change
        // which pages can be inserted.
        if (data[1] == context->itemId)
            FrameClose(window);
        else
            SendToPresentation(window, BK_MSG_BAGS_CHANGED);
        break;
    case UI_MSG_ITEM_BOOK_READY:
        BkPlaySoundAtPlayer(data[0]);
        FrameClose(window);
        break;
    case UI_MSG_ITEM_CHANGED:
        // The tests run left to right, so BkBookOpen is reached just for this window's own item
        // and when bookIndex is not ITEM_BOOKS. If it then fails, the window closes instead of
        // showing stale content.
        if (data[0] == context->itemId && context->bookIndex != ITEM_BOOKS && !BkBookOpen(window, data[0], false, 0))
            FrameClose(window);
        break;
    case UI_MSG_PREF_FLAG_CHANGED:
        if (data[0] == PREF_FLAG_ESCAPE_OFF) UiCtlUpdateCloseKeys(window, true, true);
        break;
    }
    return 0;
}

void Layout(FrameId window, const FrameMsgLayout& layout) {
    if (FrameId child = FrameGetChild(window, 0)) FrameSetRect(child, {0, 0}, {layout.width, layout.height});
}

} // namespace

unsigned BookProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId window = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        BkContextCreate();
        for (unsigned msg : MESSAGES)
            FrameRegisterMsg(window, msg);
        UiCtlUpdateCloseKeys(window, true, true);
        FrameSetMouseFlags(window, 0, 0xFFFFFFFF);
        break;
    case FRAME_MSG_DESTROY:
        // The art is released here although the presentation loads it: BkModelBookProc calls
        // BkArtLoad on create but frees no art on destroy.
        BkArtFree();
        BkContextDestroy();
        break;
    case FRAME_MSG_KEY_DOWN:
        if (((const FrameMsgKey*)data)->key == KEY_ESCAPE) {
            FrameClose(window);
            return 0;
        }
        break;
    case FRAME_MSG_LAYOUT: Layout(window, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        // The default answer is kept as the return value, while the size it may have written is
        // replaced by the presentation's preferred size. An empty window keeps the default size.
        unsigned answer = FrameDefProc(hdr, data, result);
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        if (FrameId child = FrameGetChild(window, 0)) {
            Vec2 size = FrameGetPreferredSizeWithin(child, {measure.width, measure.height});
            measure.size[0] = size.x;
            measure.size[1] = size.y;
        }
        return answer;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Notifications below BK_NOTIFY_CLOSE, or from another child, fall through to the default
        // handling.
        if (notify.childCode == 0 && notify.notifyId >= BK_NOTIFY_CLOSE) {
            OnChildNotify(window, notify);
            return 0;
        }
        break;
    }
    case BOOK_MSG_OPEN: {
        const BookOpenMsg& open = *(const BookOpenMsg*)data;
        // A book the window cannot show leaves it empty; close it unless it shows another book.
        if (!BkBookOpen(window, open.itemId, true, open.soundFileId) && !FrameGetChild(window, 0)) FrameClose(window);
        return 0;
    }
    }
    // Ids from here up go to OnUiMsg and bypass FrameDefProc, even those it has no case for.
    if (hdr->msgId >= 0x10000000) return OnUiMsg(window, hdr->msgId, (const uint32_t*)data);
    return FrameDefProc(hdr, data, result);
}
