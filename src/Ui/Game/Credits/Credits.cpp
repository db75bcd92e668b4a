// The credits window: the chapter's categories in a frame list, either in a dialog with a chapter drop list or
// rolling up the screen on the update clock until the last has passed.
#include "Ui/Game/Credits/Credits.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// The child codes. The rolling form has no CHILD_CHAPTERS, which is how Fill tells that there is
// no selection to update.
enum : unsigned {
    CHILD_LIST = 0,
    CHILD_CHAPTERS = 1,
};
constexpr unsigned FIRST_CHAPTER = 1, LAST_CHAPTER = 5;
constexpr unsigned VIEW_STYLE = 0x20000, DROP_LIST_STYLE = 0x100, ROLL_LIST_STYLE = 0x100;
// Equal in number to CREDITS_MSG_FILL, but sent to the list, whose own procedure gives it its
// meaning.
constexpr unsigned MSG_CLEAR = FRAME_MSG_EX;

// The scrolling state in milliseconds and units. A dialog allocates it too but leaves it at zero.
struct Credits {
    uint32_t lastTime;
    float scroll;
    float scrollEnd;
    bool laidOut; // the end is known only once the list was measured
};

Credits* Get(const FrameMsgHdr* hdr) {
    ASSERT(*hdr->param);
    return (Credits*)*hdr->param;
}

bool IsDialog(FrameId frameId) {
    return FrameTestStyles(frameId, CREDITS_STYLE_DIALOG) != 0;
}

// In the dialog the child is a view and the frame list is its content; in the rolling form the
// child is the list itself.
FrameId List(FrameId frameId) {
    FrameId child = FrameGetChild(frameId, CHILD_LIST);
    return IsDialog(frameId) ? CtlViewGetContent(child) : child;
}

// Replaces the list's content with the categories of one chapter. The drop list counts from 0, so
// chapter 3 selects item 2; chapters must therefore start at FIRST_CHAPTER.
void Fill(FrameId frameId, unsigned chapter) {
    if (FrameId chapters = FrameGetChild(frameId, CHILD_CHAPTERS))
        FrameSendMsg(chapters, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)(chapter - FIRST_CHAPTER), nullptr);
    FrameId list = List(frameId);
    FrameSendMsg(list, MSG_CLEAR, nullptr, nullptr);
    unsigned cursor = 0;
    // ConstCreditsGetNext moves the cursor on and returns null after the last row. The row becomes
    // the create parameter of its category.
    while (const ConstCreditsRow* row = ConstCreditsGetNext(chapter, &cursor))
        CtlFrameListAddItem(list, 0, cursor, CreditsCategoryProc, (uintptr_t)row);
}

// Builds the frames only. The list stays empty until a fill message or a choice in the drop list
// names a chapter.
void Create(FrameId frameId, const FrameMsgHdr* hdr) {
    ASSERT(!*hdr->param);
    Credits* credits = (Credits*)ALLOC(sizeof(Credits));
    *credits = {0, 0, 0, false};
    *hdr->param = credits;
    if (IsDialog(frameId)) {
        CtlViewFrame content = {0, CtlFrameListProc, 0};
        FrameCreate(frameId, VIEW_STYLE, CHILD_LIST, UiCtlViewProc, (uintptr_t)&content, nullptr);
        FrameId chapters = FrameCreate(frameId, DROP_LIST_STYLE, CHILD_CHAPTERS, UiCtlDropListProc, 0, nullptr);
        // Each item carries its chapter as data, so a selection can be turned back into a chapter
        // without relying on its position.
        for (unsigned chapter = FIRST_CHAPTER; chapter <= LAST_CHAPTER; ++chapter)
            CtlDropListAddItem(chapters, TextEncodeId(ConstChapterGetName(chapter)), chapter);
        return;
    }
    FrameId list = FrameCreate(frameId, ROLL_LIST_STYLE, CHILD_LIST, CtlFrameListProc, 0, nullptr);
    FrameSetMouseFlags(list, 0, 0xFFFFFFFF);
    FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
    // The clock has to start here: counted from 0, the first update at 60000 ms would jump 960
    // units at once.
    credits->lastTime = TimeGetMs();
    FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
}

// The credits move up 16 units a second on the clock; the window ends itself once the list has passed.
void Update(FrameId frameId, Credits* credits) {
    uint32_t now = TimeGetMs();
    // The step follows the elapsed time, not the number of updates: 50 ms move the list 0.8 units.
    // The unsigned difference stays right when the millisecond counter wraps.
    credits->scroll += (float)(now - credits->lastTime) * CREDITS_SCROLL_SPEED / 1000;
    credits->lastTime = now;
    // Before the first layout scrollEnd is still 0, and any scrolling at all would close the
    // window.
    if (credits->laidOut && credits->scrollEnd < credits->scroll) {
        FrameDestroy(frameId);
        // Destroying the frame frees the credits record, so nothing may touch it afterwards.
        return;
    }
    FrameSetScrollOffset(frameId, {0, credits->scroll});
}

void Layout(FrameId frameId, Credits* credits, const FrameMsgLayout& layout) {
    if (IsDialog(frameId)) {
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameMarginsParams params = {};
        // The drop list takes its strip first; the list then fills what is left of the same
        // margins.
        FrameSetMargins(FrameGetChild(frameId, CHILD_CHAPTERS), FILL_H | TOP | STACK_V, &margins, &params);
        FrameSetMargins(FrameGetChild(frameId, CHILD_LIST), FILL_H | FILL_V, &margins, &params);
        return;
    }
    FrameId list = FrameGetChild(frameId, CHILD_LIST);
    Vec2 size = FrameGetPreferredSizeWithin(list, {layout.width, 0});
    // The list starts just outside the window and has to cross its own height plus the window's.
    // With a list of 1000 units and a window of 600, scrollEnd is 1600, which takes 100 seconds.
    FrameSetRect(list, {0, -size.y}, size);
    credits->scrollEnd = size.y + layout.height;
    credits->laidOut = true;
}

} // namespace

unsigned CreditsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: Create(frameId, hdr); break;
    case FRAME_MSG_DESTROY:
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        break;
    case CREDITS_MSG_FILL: Fill(frameId, (unsigned)(uintptr_t)data); return 0;
    case FRAME_MSG_UPDATE:
        if (!IsDialog(frameId)) Update(frameId, Get(hdr));
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != CHILD_CHAPTERS || notify.notifyId != CTL_DROPLIST_NOTIFY_SELECT) break;
        FrameId chapters = FrameGetChild(frameId, CHILD_CHAPTERS);
        // The notification carries the item's index, which the item data turns into the chapter
        // number.
        Fill(frameId, CtlDropListGetItemData(chapters, (unsigned)(uintptr_t)notify.data));
        return 0;
    }
    case FRAME_MSG_LAYOUT: Layout(frameId, Get(hdr), *(const FrameMsgLayout*)data); return 0;
    }
    return FrameDefProc(hdr, data, result);
}
