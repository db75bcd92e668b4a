/*
 * Switches between child pages by tab buttons; the state is one Page record, reached through the
 * frame's param from creation to destruction. Adding a page makes two children, the page and its
 * tab, and the child list is walked afresh whenever tabs are counted, measured or placed, so no
 * second list has to be kept in step. A tab click arrives as a child notification and leads to
 * Select, which swaps the shown page, asks for a new layout and tells the parent. Layout and
 * Measure take the tab metrics from the skin query, whose answer may depend on single-tab mode.
 */
#include "Engine/Controls/CtlPage.h"

#include <algorithm>
#include <cfloat>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Engine/Controls/CtlBtn.h"

namespace {

constexpr unsigned PAGE_STYLE = FRAME_STYLE_PARENT_FIRST;
constexpr unsigned TAB_STYLE = (unsigned)CTL_BTN_STYLE_CLICK_ON_DOWN | FRAME_STYLE_PARENT_LAYOUT;

// current is the selected page's code, or -1 until the first page is added. Every later selection
// is 0 or above, so it does not return to -1.
struct Page {
    FrameId frameId = 0;
    int current = -1;
};

Page* Get(const FrameMsgHdr& hdr) {
    Page* p = (Page*)*hdr.param;
    ASSERT(p);
    return p;
}

// The sign alone separates the two kinds: ~0 is -1 and ~3 is -4, so a page code can never equal a
// tab code.
bool IsBtnCode(int code) {
    return code < 0;
}
// The code travels in the data pointer itself. A negative one would address a tab as if it were a
// page, so it is fatal; what is the text reported.
int PageCode(const void* data, const char* what = "!IsBtnCode(pageCode)") {
    int code = (int)(intptr_t)data;
    if (IsBtnCode(code)) FATAL(what);
    return code;
}
FrameId Tab(FrameId frameId, int pageCode) {
    return FrameGetChild(frameId, (unsigned)~pageCode);
}

// Hidden tabs are counted too, because the answer decides whether tabs get shown. With the style
// set, no tabs at all also counts as single.
bool SingleTab(FrameId frameId) {
    if (!FrameTestStyles(frameId, CTL_PAGE_STYLE_HIDE_SINGLE_TAB)) return false;
    unsigned tabs = 0;
    for (FrameId child = FrameGetRelative(frameId, FRAME_REL_CHILD_FIRST, 0); child;
         child = FrameGetRelative(frameId, FRAME_REL_CHILD_NEXT, child))
        tabs += IsBtnCode((int)FrameGetChildCode(child));
    return tabs < 2;
}

// The query is sent to the control's own frame, so a skin can answer it; otherwise CtlPageProc
// fills in the defaults.
CtlPageSkin Skin(FrameId frameId) {
    CtlPageSkin skin = {};
    FrameSendMsg(frameId, CTL_PAGE_MSG_SKIN, (void*)(uintptr_t)SingleTab(frameId), &skin);
    return skin;
}

// The skin class of a page or tab, its index kept as the frame's user data (0: none yet).
void SetSkinClass(FrameId frame, FrameProc proc) {
    // A frame that already has a skin class gets it replaced in place, so classes do not pile up
    // when the skin changes its mode. A null procedure leaves the present class alone.
    if (unsigned index = (unsigned)FrameGetUserData(frame)) {
        if (proc) FrameReplaceClass(frame, index, proc, CLASS_FLAG_DISPATCHABLE);
    } else if (proc) {
        FrameSetUserData(frame, FrameAddClass(frame, proc, CLASS_FLAG_DISPATCHABLE));
    }
}

void Relayout(FrameId frameId) {
    FrameInvalidate(frameId);
    FrameInvalidateRect(frameId);
}

// Selecting the current page again does nothing and notifies nobody. Only tab clicks pass notify
// as true; additions and the select message stay silent.
void Select(Page* p, int code, bool notify) {
    if (code == p->current) return;
    FrameId frameId = p->frameId;
    if (p->current >= 0) {
        if (FrameId old = FrameGetChild(frameId, (unsigned)p->current)) FrameShow(old, 0);
        if (FrameId tab = Tab(frameId, p->current)) {
            CtlSendValue85(tab, 0);
            FrameSetLayer(tab, -1);
        }
    }
    FrameId page = FrameGetChild(frameId, (unsigned)code);
    if (page) FrameShow(page, 1);
    if (FrameId tab = Tab(frameId, code)) {
        CtlSendValue85(tab, 1);
        FrameSetLayer(tab, 1);
    }
    Relayout(frameId);
    if (FrameTestStyles(frameId, CTL_PAGE_STYLE_FIT_PAGE_HEIGHT | CTL_PAGE_STYLE_FIT_PAGE_WIDTH))
        FrameUpdateRect(frameId);
    // Stored before the activation and the notification, so a handler that asks for the current
    // page gets the new code.
    p->current = code;
    if (page) FrameActivate(page);
    if (notify) FrameNotify(frameId, CTL_PAGE_NOTIFY_SELECTED, (void*)(intptr_t)code, nullptr);
}

// The skin is asked after both children exist, so that SingleTab counts the new tab. With the hide
// style the first page is therefore skinned for single-tab mode and the second for the normal one.
FrameId Add(Page* p, unsigned style, const CtlPageDesc& desc) {
    if (IsBtnCode(desc.pageCode)) FATAL("!IsBtnCode(item.code)");
    FrameId frameId = p->frameId;
    FrameId page = FrameCreate(frameId, desc.pageStyle | PAGE_STYLE, (unsigned)desc.pageCode, desc.pageProc,
                               desc.pageParam, nullptr);
    // Hidden until Select shows it, so a page added later does not cover the current one.
    FrameShow(page, 0);
    FrameId tab = FrameCreate(frameId, TAB_STYLE, (unsigned)~desc.pageCode, CtlBtnProc, desc.buttonParam, nullptr);
    FrameSetLayer(tab, -1);
    CtlPageSkin skin = Skin(frameId);
    SetSkinClass(tab, skin.buttonProc);
    SetSkinClass(page, skin.pageProc);
    // The first page becomes current at once, without a notification, and with the hide style its
    // lone tab is hidden.
    if (p->current < 0) {
        Select(p, desc.pageCode, false);
        if (style & CTL_PAGE_STYLE_HIDE_SINGLE_TAB) FrameShow(tab, 0);
    } else if (style & CTL_PAGE_STYLE_HIDE_SINGLE_TAB) {
        // The skin left single-tab mode: the older pages and tabs take its classes.
        for (FrameId child = FrameGetRelative(frameId, FRAME_REL_CHILD_FIRST, 0); child;
             child = FrameGetRelative(frameId, FRAME_REL_CHILD_NEXT, child)) {
            // The new pair got its classes above. The loop runs at every addition after the first
            // and changes the older children only when the mode has just switched.
            if (child == page || child == tab) continue;
            bool isTab = IsBtnCode((int)FrameGetChildCode(child));
            SetSkinClass(child, isTab ? skin.buttonProc : skin.pageProc);
            if (isTab) FrameShow(child, 1);
        }
    }
    Relayout(frameId);
    return page;
}

struct TabPlace {
    FrameId tab;
    float width;
};

// The shown tabs with their preferred widths.
void ShownTabs(FrameId frameId, TArray<TabPlace>* tabs) {
    for (FrameId child = FrameGetRelative(frameId, FRAME_REL_CHILD_FIRST, 0); child;
         child = FrameGetRelative(frameId, FRAME_REL_CHILD_NEXT, child)) {
        if (IsBtnCode((int)FrameGetChildCode(child)) && FrameIsShown(child))
            tabs->Add({child, FrameGetPreferredSize(child).x});
    }
}

// Narrows the widest tabs first until the row fits the room.
float TabCap(const TArray<TabPlace>& tabs, float room, float spacing) {
    // Each round lowers the cap to the next smaller width, so the loop ends. Widths 100, 60 and 40
    // in a room of 150 without spacing have an average of 50: the cap falls to 100, then to 60,
    // where only the 40 lies below it. As 50 exceeds 40, 50 is returned and the tabs take 50, 50
    // and 40.
    float cap = FLT_MAX;
    for (;;) {
        float sum = 0, largest = 0;
        for (unsigned i = 0; i < tabs.Count(); ++i) {
            sum += spacing + std::min(tabs[i].width, cap);
            if (tabs[i].width < cap) largest = std::max(largest, tabs[i].width);
        }
        // A row that fits in the first round returns FLT_MAX, which narrows nothing.
        if (sum <= room) return cap;
        float average = room / tabs.Count();
        if (average > largest) return average;
        // No room even for the spacing: nothing left to narrow.
        if (largest <= 0) return std::max(average, 0.0f);
        cap = largest;
    }
}

// Places the tabs (or only measures them); returns the lowest row's lower edge.
float PlaceTabs(FrameId frameId, unsigned style, const CtlPageSkin& skin, float w, float h, bool place) {
    TArray<TabPlace> tabs;
    ShownTabs(frameId, &tabs);
    bool multiRow = style & CTL_PAGE_STYLE_MULTI_ROW;
    float cap = multiRow ? FLT_MAX : TabCap(tabs, w - skin.leftInset, skin.spacing);
    // y grows upwards: the first row is the top one and further rows go below it.
    float x = skin.leftInset, y = h - skin.rowHeight;
    for (unsigned i = 0; i < tabs.Count(); ++i) {
        float width = std::max(skin.minTabWidth, std::min(tabs[i].width, cap));
        // A tab at the start of a row never wraps, however wide, or the row would stay empty.
        // Three tabs of 40 in a width of 100, with spacing 1 and no inset, start at 0 and 41; the
        // third would end at 122, past 99, and opens a second row.
        if (multiRow && x > skin.leftInset && x + width > w - skin.spacing) {
            x = skin.leftInset;
            y -= skin.rowHeight;
        }
        if (place) FrameSetRect(tabs[i].tab, {x, y}, {width, skin.rowHeight});
        x += width + skin.spacing;
    }
    return y;
}

void Layout(const FrameMsgHdr& hdr, const FrameMsgLayout& layout) {
    FrameId frameId = hdr.frameId;
    bool single = SingleTab(frameId);
    CtlPageSkin skin = Skin(frameId);
    float bottom = layout.height;
    // The pages get what is left below the lowest row and the gap: a height of 300 with one row of
    // the default skin leaves 280.
    if (!single) bottom = PlaceTabs(frameId, hdr.style, skin, layout.width, layout.height, true) - skin.gap;
    Vec2 size = {layout.width, std::max(0.0f, bottom)};
    for (FrameId child = FrameGetRelative(frameId, FRAME_REL_CHILD_FIRST, 0); child;
         child = FrameGetRelative(frameId, FRAME_REL_CHILD_NEXT, child)) {
        // Hidden pages are sized as well, so a page already has its place when Select shows it.
        if (!IsBtnCode((int)FrameGetChildCode(child))) FrameSetRect(child, {0, 0}, size);
    }
}

// Starts from the largest width and height over all pages, which does not depend on the selection;
// each fit style then puts the current page's own value in for its axis.
void Measure(const FrameMsgHdr& hdr, const Page& p, const FrameMsgMeasure& measure) {
    FrameId frameId = hdr.frameId;
    Vec2 size = {};
    for (FrameId child = FrameGetRelative(frameId, FRAME_REL_CHILD_FIRST, 0); child;
         child = FrameGetRelative(frameId, FRAME_REL_CHILD_NEXT, child)) {
        if (IsBtnCode((int)FrameGetChildCode(child))) continue;
        Vec2 page = FrameGetPreferredSize(child);
        size = {std::max(size.x, page.x), std::max(size.y, page.y)};
    }
    if (hdr.style & (CTL_PAGE_STYLE_FIT_PAGE_WIDTH | CTL_PAGE_STYLE_FIT_PAGE_HEIGHT)) {
        if (FrameId current = p.current >= 0 ? FrameGetChild(frameId, (unsigned)p.current) : 0) {
            Vec2 page = FrameGetPreferredSize(current);
            if (hdr.style & CTL_PAGE_STYLE_FIT_PAGE_WIDTH) size.x = page.x;
            if (hdr.style & CTL_PAGE_STYLE_FIT_PAGE_HEIGHT) size.y = page.y;
        }
    }
    if (!SingleTab(frameId)) {
        CtlPageSkin skin = Skin(frameId);
        size.y += skin.rowHeight;
        if (hdr.style & CTL_PAGE_STYLE_MULTI_ROW) {
            // The further rows the tabs take at the offered width.
            float top = PlaceTabs(frameId, hdr.style, skin, measure.width, 0, false);
            // Measured from a height of 0, top is minus the height of all rows. Three rows of 20
            // give -60, and 60 less the row already counted adds 40.
            size.y += -top - skin.rowHeight;
        }
    }
    measure.size[0] = size.x;
    measure.size[1] = size.y;
}

template <typename T> T& Out(void* result, const char* what) {
    if (!result) FATAL(what);
    return *(T*)result;
}

} // namespace

unsigned CtlPageProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; break;
    case FRAME_MSG_CREATE: {
        if (*hdr.param) FATAL("!obj");
        Page* p = new Page;
        p->frameId = frameId;
        *hdr.param = p;
        break;
    }
    case FRAME_MSG_DESTROY:
        delete (Page*)*hdr.param;
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        int code = (int)notify.childCode;
        if (IsBtnCode(code)) {
            // The complement turns a tab's code back into its page's: a click on -4 selects page
            // 3.
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Select(Get(hdr), ~code, true);
        } else if (notify.notifyId >= FRAME_NOTIFY_EX) { // the frame system's own stay here
            // passed lives on the stack, so the parent has to read it during the call. It carries
            // the page's code because the parent sees this control as the sender.
            CtlPageNotify passed = {code, notify.notifyId, notify.data};
            FrameNotify(frameId, CTL_PAGE_NOTIFY_PAGE, &passed, nullptr);
        }
        break;
    }
    case FRAME_MSG_LAYOUT: Layout(hdr, *(const FrameMsgLayout*)data); break;
    case FRAME_MSG_MEASURE: Measure(hdr, *Get(hdr), *(const FrameMsgMeasure*)data); break;
    case CTL_PAGE_MSG_ADD:
        Out<FrameId>(result, "pageFrame") = Add(Get(hdr), hdr.style, *(const CtlPageDesc*)data);
        break;
    case CTL_PAGE_MSG_DISABLE:
    case CTL_PAGE_MSG_ENABLE:
        // A page without a tab is passed over here, whereas the enabled query below has no answer
        // to give and is fatal.
        if (FrameId tab = Tab(frameId, PageCode(data))) FrameEnable(tab, hdr.msgId == CTL_PAGE_MSG_ENABLE);
        break;
    case CTL_PAGE_MSG_GET_CURRENT: Out<int>(result, "code") = Get(hdr)->current; break;
    case CTL_PAGE_MSG_GET_FRAME: {
        FrameId page = FrameGetChild(frameId, (unsigned)PageCode(data, "!IsBtnCode(code)"));
        if (!page) FATAL("itemFrame");
        Out<FrameId>(result, "itemFrame") = page;
        break;
    }
    case CTL_PAGE_MSG_GET_CODE: {
        int code = (int)(intptr_t)data;
        if (!IsBtnCode(code)) FATAL("IsBtnCode(btnCode)");
        Out<int>(result, "pageCode") = ~code;
        break;
    }
    case CTL_PAGE_MSG_IS_ENABLED: {
        FrameId tab = Tab(frameId, PageCode(data));
        if (!tab) FATAL("btnFrame");
        Out<int>(result, "isEnabled") = FrameIsEnabled(tab);
        break;
    }
    case CTL_PAGE_MSG_SELECT: Select(Get(hdr), PageCode(data), false); break;
    case CTL_PAGE_MSG_SKIN: {
        CtlPageSkin& skin = Out<CtlPageSkin>(result, "skin");
        // These defaults stand when no skin answers: no classes, spacing 1 and rows 20 high.
        // Returning here keeps the query from FrameDefProc, to which the other messages go on.
        skin = {nullptr, nullptr, 0, 1, 0, 20, 0};
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

FrameId CtlPageAddPage(FrameId frameId, uintptr_t buttonParam, unsigned pageStyle, int pageCode, FrameProc pageProc,
                       uintptr_t pageParam) {
    CtlPageDesc desc = {buttonParam, pageStyle, pageCode, pageProc, pageParam};
    FrameId page = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_ADD, &desc, &page);
    return page;
}

FrameId CtlPageGetPageFrame(FrameId frameId, int pageCode) {
    FrameId page = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_FRAME, (void*)(intptr_t)pageCode, &page);
    return page;
}

// A button code of -4 gives 3; a code of 0 or above is fatal in the handler.
int CtlPageGetPageCode(FrameId frameId, int btnCode) {
    int code = -1;
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_CODE, (void*)(intptr_t)btnCode, &code);
    return code;
}

bool CtlPageIsPageEnabled(FrameId frameId, int pageCode) {
    int enabled = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_IS_ENABLED, (void*)(intptr_t)pageCode, &enabled);
    return enabled != 0;
}

int CtlPageGetCurrent(FrameId frameId) {
    int code = -1;
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_CURRENT, nullptr, &code);
    return code;
}
