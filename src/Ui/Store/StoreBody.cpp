// The catalogue body of the store's two category states: the category page (the category's item tiles in the
// catalogue order, sliding in once refilled) and two item details panels that slide and cross-fade in turn
// whenever another item is opened. It also flies an item's picture into the cart when a panel adds it. UI thread
// only.
#include <initializer_list>

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Store/StoreLocal.h"

namespace {

// Runs the catalogue as two cooperating frames: CStoreBody places the page and the two details
// panels, while CCategoryPage fills and slides its own list. Both receive the category change
// separately. The body then picks the first offered item of the category and shows it in the idle
// panel, and its broadcast tells the page which item that is. Message handlers mostly set spring
// targets; the prepare handlers advance the springs and move the frames, so positions follow over
// later frames.
enum : unsigned {
    BODY_PAGE = 0,
    BODY_PANEL_1 = 1,
    BODY_PANEL_2 = 2,
    BODY_SLIDE = 3,
    PAGE_VIEW = 0,
    HEADER_TITLE = 0,
    HEADER_DIVIDER = 1,
};
enum : unsigned {
    NOTIFY_OK = 7,
    BODY_MSG_RESET = 84,
};
// The real categories are 0 and 1 and index s_titles; from 2 on a value counts as no category.
constexpr unsigned CATEGORY_NONE = 2;
constexpr unsigned SLIDE_LAYER = 3;
constexpr float PANEL_SECONDS = 0.25f, LIST_SECONDS = 0.125f, TITLE_SECONDS = 0.125f;
// The page's x is list * 330 - 340. At 0 that is -340, which puts the right edge of the 290 wide
// page at -50, out of sight; at 1 it is -10, which the view's own offset of 10 brings back to 0.
constexpr float PAGE_WIDTH = 290, PAGE_TOP = 66, PAGE_TRAVEL = 330, PAGE_HIDDEN = -340, PAGE_OUT = 0.01f;
constexpr float PANEL_GAP = 25, PANEL_SPARE_W = 50, PANEL_SPARE_H = 185;
constexpr unsigned HEADER_TITLE_STYLE = 8;
constexpr TextStringId s_titles[2] = {32943, 32944};
constexpr uint32_t FILE_DIVIDER = 200559;

// A tile of a smaller rank comes first.
constexpr uint8_t s_ranks[CONST_STORE_ITEMS] = {
    2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0,  10, 99, 99, 99, 99, 99,
    99, 99, 38, 39, 40, 41, 2,  3,  4,  5,  6,  7,  50, 50, 50, 50, 50, 50, 48, 49, 50, 51, 52, 53, 54,
    55, 56, 57, 58, 59, 60, 29, 50, 20, 21, 22, 11, 61, 1,  2,  3,  4,  1,  30, 31, 0,  36, 37, 0,  45,
    46, 0,  32, 33, 0,  40, 41, 42, 0,  43, 44, 0,  23, 24, 25, 38, 39, 0,  47, 48, 0,  34, 35, 0,  0,
};
// The items tried in order for the first details of a category.
constexpr uint8_t s_leadCampaign[] = {17, 66, 14, 65, 7, 8, 9, 10, 11, 12, 64, 31, 32,
                                      33, 34, 35, 36, 0, 1, 2, 3,  4,  5,  67, 63};
// Order matters here: EnterCategory stops at the first entry that is offered.
constexpr uint8_t s_leadUpgrade[] = {90, 91, 92, 87, 88, 89, 83, 86, 84, 80, 85, 81, 82, 76, 74, 75, 79, 77, 78, 73, 71,
                                     72, 70, 68, 69, 61, 58, 59, 60, 62, 56, 49, 54, 55, 37, 38, 39, 40, 41, 42, 19};

// Stays null when nothing answers the broadcast, so callers must check it.
ShopCart* Cart() {
    ShopCart* cart = nullptr;
    FrameBroadcastMsg(STORE_MSG_GET_CART, nullptr, &cart);
    return cart;
}

// A frame that does not answer yields STORE_ITEM_NONE, which CatalogueOrder guards against with
// its range check.
uint32_t TileItem(FrameId tile) {
    uint32_t item = STORE_ITEM_NONE;
    FrameSendMsg(tile, STORE_TILE_MSG_ITEM, nullptr, &item);
    return item;
}

// Nonzero means that a belongs after b. Item 0 has rank 2 and item 18 rank 0, so (0, 18) gives 1
// and (18, 0) gives 0. Equal ranks, as for items 8 and 19, give 0 both ways.
int CatalogueOrder(FrameId a, FrameId b) {
    uint32_t itemA = TileItem(a), itemB = TileItem(b);
    if (itemA >= CONST_STORE_ITEMS || itemB >= CONST_STORE_ITEMS) return 0;
    return s_ranks[itemB] < s_ranks[itemA];
}

class CCategoryHeader : public CUiCtlPlacedFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId title = FrameCreate(m_frameId, 0, HEADER_TITLE, CtlTextProc, 0, nullptr);
        FrameSetTextStyle(title, HEADER_TITLE_STYLE);
        // Starts invisible; SetCategory fades it in once there is a title to show.
        FrameSetOpacity(title, 0);
        const CtlImgDesc divider = {StoreMaterialCreate(FILE_DIVIDER), {1, 1}, {0, 0}, {16, 16}};
        FrameCreate(m_frameId, 0, HEADER_DIVIDER, CtlImgProc, (uintptr_t)&divider, nullptr);
        HandleCloseSafe(divider.material);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // A height of 1e6 stands for unlimited room, so the result is the height the contents need
        // at the given width.
        Vec2 occupied = Occupied(measure.width, 1e6f);
        measure.size[0] = occupied.x;
        measure.size[1] = occupied.y;
    }

    // Without a category the old text stays in place while it fades out; with one, the new text is
    // set as the fade in starts.
    void SetCategory(unsigned category) {
        FrameId title = FrameGetChild(m_frameId, HEADER_TITLE);
        if (category >= CATEGORY_NONE) {
            FrameFadeOpacity(title, 1, 0, TITLE_SECONDS, FRAME_FADE_FROM_SOURCE);
            return;
        }
        FrameFadeOpacity(title, 0, 1, TITLE_SECONDS, FRAME_FADE_FROM_SOURCE);
        CtlTextSetCodedText(title, TextEncodeId(s_titles[category]));
    }

private:
    void Place(MathRect* margins, Vec2* occupied) override {
        // Half a line of text serves as the margin on both sides of the title; the divider goes
        // below, across what width is left.
        float h = FrameGetTextHeight(m_frameId) / 2;
        const StorePlacer place = {margins, occupied};
        place.Inset(h, LEFT);
        place.Put(FrameGetChild(m_frameId, HEADER_TITLE), TOP | LEFT | STACK_V);
        place.Inset(h, RIGHT);
        place.Put(FrameGetChild(m_frameId, HEADER_DIVIDER), FILL_H | TOP | STACK_V);
    }
};

// The instance pointer is checked first because a message can come when no instance exists; it
// then takes the ordinary route.
unsigned CategoryHeaderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == STORE_HEADER_MSG_SET && hdr->param && *hdr->param) {
        static_cast<CCategoryHeader*>(UiCtlInstanceGet(*hdr))->SetCategory((unsigned)(uintptr_t)data);
        return 0;
    }
    return UiCtlInstanceProc<CCategoryHeader>(hdr, data, result);
}

// Cycles through out, refill and in. A category change aims the slide at 0, OnFramePrepare swaps
// the tiles once the view is nearly out, then aims at 1 again. m_slide.target therefore also tells
// whether a refill is pending.
class CCategoryPage : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        const CtlViewFrame content = {0x300, CtlFrameListProc, 0};
        FrameId view = FrameCreate(m_frameId, 0x20300, PAGE_VIEW, UiCtlViewProc, (uintptr_t)&content, nullptr);
        CtlViewSetHeader(view, 0x300, CategoryHeaderProc, 0);
        CtlFrameListSetSortHandler(List(), CatalogueOrder);
        for (unsigned msgId :
             {(unsigned)FRAME_MSG_PREPARE, (unsigned)STORE_MSG_ADD_TO_CART, (unsigned)STORE_MSG_CATEGORY_CHANGED,
              (unsigned)STORE_MSG_ITEM_SHOW_DETAILS, (unsigned)STORE_MSG_REMOVE_FROM_CART,
              (unsigned)STORE_MSG_UPDATE_IN_CART, (unsigned)STORE_MSG_CART_ITEMS_REPLACED})
            FrameRegisterMsg(m_frameId, msgId);
    }
    void OnFramePrepare(void* data) override {
        MathSmoothDamp(&m_slide, ((const FrameMsgPrepare*)data)->elapsed);
        // Waiting for a value below 0.01 keeps the tile swap out of sight. Value and target both
        // start at 0, so the first prepare already passes this test and does the initial fill.
        if (m_slide.target == 0 && m_slide.value < PAGE_OUT) {
            m_slide.target = 1;
            Refill(false);
            // The new tiles do not know the shown item yet. Refill adds each tile with its item id
            // as the code, so walking all ids finds every tile in the list.
            for (unsigned code = 0; code < CONST_STORE_ITEMS; ++code)
                if (FrameId tile = CtlFrameListGetItemFrameId(List(), code))
                    FrameSendMsg(tile, STORE_TILE_MSG_SHOWN, (void*)(uintptr_t)m_shown, nullptr);
        }
        PlaceView();
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        m_size = {layout.width, layout.height};
        // The view's header needs its room: a smaller page hides it.
        Vec2 header = FrameGetPreferredSize(Header());
        CtlViewShowHeader(View(), m_size.x >= header.x && m_size.y > header.y);
        PlaceView();
    }

    // Returns 1 for a message it consumed; on 0 CategoryPageProc passes the message on to the
    // base.
    unsigned OnPageMsg(unsigned msgId, const void* data) {
        switch (msgId) {
        case STORE_MSG_CATEGORY_CHANGED: {
            unsigned category = (unsigned)(uintptr_t)data;
            if (category == m_category) return 1;
            m_category = category;
            // Already on its way out: the pending refill reads m_category when it runs, so after
            // several quick changes only the last category is filled in.
            if (m_slide.target == 0) return 1;
            m_slide.target = 0;
            FrameSendMsg(Header(), STORE_HEADER_MSG_SET, (void*)(uintptr_t)CATEGORY_NONE, nullptr);
            return 1;
        }
        // These rebuild the tiles at once, without a slide, and keep the scroll position so the
        // list does not jump under the user.
        case STORE_MSG_ADD_TO_CART:
        case STORE_MSG_REMOVE_FROM_CART:
        case STORE_MSG_UPDATE_IN_CART: Refill(true); return 1;
        case STORE_MSG_CART_ITEMS_REPLACED: Refill(false); return 1;
        // Only remembered here; the tiles hear of it after the next refill in OnFramePrepare.
        case STORE_MSG_ITEM_SHOW_DETAILS: m_shown = (uint32_t)(uintptr_t)data; return 1;
        }
        return 0;
    }

private:
    FrameId View() const { return FrameGetChild(m_frameId, PAGE_VIEW); }
    FrameId List() const { return CtlViewGetContent(View()); }
    FrameId Header() const { return CtlViewGetHeader(View()); }

    // The view slides in vertically from one screen height away.
    void PlaceView() {
        Vec2 root = {0, 0};
        FrameGetRect(0, nullptr, &root, nullptr, nullptr);
        // With a root height of 800, slide 0 gives y = -800, 0.25 gives -600 and 1 gives 0.
        FrameSetRect(View(), {10, root.y * m_slide.value - root.y}, m_size);
    }
    // The scroll position is read before the list is touched and restored only after the new tiles
    // are in, as the steps between reset it to 0. Without a category nothing changes at all.
    void Refill(bool keepPosition) {
        if (m_category >= CATEGORY_NONE) return;
        CtlViewScrollData scroll = {};
        CtlViewGetVertScroll(View(), &scroll);
        CtlBtnClick(List());
        CtlViewSetVertScrollPos(View(), 0);
        ShopCart* cart = Cart();
        ConstStoreCategory items = ConstStoreGetCategory(m_category);
        // Without a cart no tile is added, but the header still gets its title.
        for (unsigned i = 0; cart && i < items.count; ++i) {
            uint32_t item = items.first[i]->item;
            if (ShopCartIsOffered(item)) CtlFrameListAddItem(List(), 0, item, StoreItemTileProc, item);
        }
        FrameSendMsg(Header(), STORE_HEADER_MSG_SET, (void*)(uintptr_t)m_category, nullptr);
        if (keepPosition) CtlViewSetVertScrollPos(View(), (unsigned)scroll.position);
    }

    SmoothDampState m_slide = {LIST_SECONDS, 0, 0, 0};
    unsigned m_category = CATEGORY_NONE;
    uint32_t m_shown = STORE_ITEM_NONE;
    Vec2 m_size = {0, 0};
};

unsigned CategoryPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Compares only the top four bits, so one test admits the whole message group; OnPageMsg then
    // picks out the ones it knows.
    if ((hdr->msgId & 0xF0000000) == STORE_MSG_ADD_TO_CART && hdr->param && *hdr->param &&
        static_cast<CCategoryPage*>(UiCtlInstanceGet(*hdr))->OnPageMsg(hdr->msgId, data))
        return 0;
    return UiCtlInstanceProc<CCategoryPage>(hdr, data, result);
}

// Owns one page and two panels that take turns. m_panels[i] drives the panel with code
// BODY_PANEL_1 + i, and m_list drives the page.
class CStoreBody : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The creation word is not interpreted here; it goes unchanged to both details frames.
        uintptr_t word = *(const uintptr_t*)data;
        FrameId page = FrameCreate(m_frameId, 0, BODY_PAGE, CategoryPageProc, 0, nullptr);
        FrameAddClass(page, StoreSkinProc, 0);
        const CtlViewFrame details = {0x300, StoreDetailsProc, word};
        for (unsigned code : {BODY_PANEL_1, BODY_PANEL_2}) {
            FrameId panel = FrameCreate(m_frameId, 0x20300, code, UiCtlViewProc, (uintptr_t)&details, nullptr);
            FrameAddClass(panel, StoreSkinProc, 0);
            FrameSetOpacity(panel, 0);
        }
        uintptr_t category = CATEGORY_NONE;
        FrameBroadcastMsg(STORE_MSG_GET_CATEGORY, nullptr, &category);
        // Has to follow the creation of the page and panels, since ShowItem fades the panels,
        // sends to their content and broadcasts to the page.
        EnterCategory((unsigned)category);
        for (unsigned msgId :
             {(unsigned)FRAME_MSG_PREPARE, (unsigned)STORE_MSG_ITEM_SHOW_DETAILS, (unsigned)STORE_MSG_CATEGORY_CHANGED})
            FrameRegisterMsg(m_frameId, msgId);
    }
    void OnFramePrepare(void* data) override {
        float elapsed = ((const FrameMsgPrepare*)data)->elapsed;
        for (SmoothDampState* spring : {&m_panels[0], &m_panels[1], &m_list})
            MathSmoothDamp(spring, elapsed);
        Vec2 size = {0, 0};
        FrameGetRect(m_frameId, nullptr, &size, nullptr, nullptr);
        FrameSetRect(Child(BODY_PAGE), {m_list.value * PAGE_TRAVEL + PAGE_HIDDEN, PAGE_TOP},
                     {PAGE_WIDTH, size.y - PAGE_TOP});
        for (unsigned i = 0; i < 2; ++i) {
            FrameId panel = Child(BODY_PANEL_1 + i);
            // The limit is the room right of the page: a body of 1280 by 800 leaves 1280 - 290 -
            // 50 = 940 by 800 - 185 = 615.
            Vec2 preferred =
                FrameGetPreferredSizeWithin(panel, {size.x - PAGE_WIDTH - PANEL_SPARE_W, size.y - PANEL_SPARE_H});
            // At spring value 1 the panel's x is 290 + 25 = 315; at 0 it is a full body width
            // further right, out of view. Its y leaves a gap of 25 to the body's height, so panels
            // of different heights share that edge.
            FrameSetRect(panel,
                         {(1 - m_panels[i].value) * size.x + PAGE_WIDTH + PANEL_GAP, size.y - preferred.y - PANEL_GAP},
                         preferred);
        }
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if ((notify.childCode != BODY_PANEL_1 && notify.childCode != BODY_PANEL_2) || notify.notifyId != NOTIFY_OK ||
            !notify.data)
            return;
        // Copied because the fields are rewritten below: the start point is mapped from the panel
        // content's coordinates into the body's.
        StoreSlideParam slide = *(const StoreSlideParam*)notify.data;
        slide.position = FrameMapPoint(CtlViewGetContent(notify.childId), slide.position, m_frameId);
        MathRect target = {};
        // The parent fills in the target rectangle through the result pointer. If it does not, the
        // rectangle stays zero and the picture flies to the origin.
        FrameNotify(m_frameId, NOTIFY_OK, nullptr, &target);
        float width = target.x1 - target.x0;
        // Ends at the middle of the target's width on its y1 edge: x from 100 to 140 gives 120.
        // The target's height becomes the final side.
        slide.endPosition = {target.x1 - width / 2, target.y1};
        slide.endSide = target.y1 - target.y0;
        // Only one picture flies at a time, as each uses the same child code; a new one ends the
        // flight before it.
        if (FrameId old = Child(BODY_SLIDE)) FrameDestroy(old);
        FrameId flying = FrameCreate(m_frameId, 32, BODY_SLIDE, StoreSlideProc, (uintptr_t)&slide, nullptr);
        FrameSetLayer(flying, SLIDE_LAYER);
    }

    unsigned OnBodyMsg(unsigned msgId, const void* data) {
        switch (msgId) {
        case BODY_MSG_RESET:
            // Forgetting the category makes the next EnterCategory count as a change, even for the
            // category just left.
            if (m_category != CATEGORY_NONE) {
                m_category = CATEGORY_NONE;
                m_list.target = 0;
            }
            FrameBroadcastMsg(STORE_MSG_CLOSE_CART, nullptr, nullptr);
            return 1;
        case STORE_MSG_CATEGORY_CHANGED: EnterCategory((unsigned)(uintptr_t)data); return 1;
        case STORE_MSG_ITEM_SHOW_DETAILS: ShowItem((uint32_t)(uintptr_t)data); return 1;
        }
        return 0;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    // The page is sent out first and comes back only if a lead item is found. With no category, no
    // cart or nothing offered it stays hidden.
    void EnterCategory(unsigned category) {
        if (category == m_category) return;
        m_category = category;
        m_list.target = 0;
        if (category > 1 || !Cart()) return;
        auto lead = [&](const uint8_t* items, unsigned count) {
            for (unsigned i = 0; i < count; ++i) {
                if (!ShopCartIsOffered(items[i])) continue;
                ShowItem(items[i]);
                // Set even when ShowItem returned early because the item was already shown, so the
                // page still comes in.
                m_list.target = 1;
                return;
            }
        };
        if (category == 0)
            lead(s_leadCampaign, arrsize(s_leadCampaign));
        else
            lead(s_leadUpgrade, arrsize(s_leadUpgrade));
    }
    void ShowItem(uint32_t item) {
        // Besides skipping repeats, this ends the loop of the broadcast below: the body hears its
        // own message, but m_shown already holds the item by then.
        if (item == m_shown) return;
        m_shown = item;
        // The panels alternate. m_current starts at 2, so the first item goes to m_panels[0] and
        // m_current becomes 1; the second goes to m_panels[1] and m_current becomes 2.
        unsigned in = m_current == 2 ? 0 : 1, out = 1 - in;
        m_panels[in].target = 1;
        m_panels[out].target = 0;
        m_current = in + 1;
        FrameId incoming = Child(BODY_PANEL_1 + in);
        FrameFadeOpacity(Child(BODY_PANEL_1 + out), 1, 0, PANEL_SECONDS, FRAME_FADE_FROM_SOURCE);
        FrameFadeOpacity(incoming, 0, 1, PANEL_SECONDS, FRAME_FADE_FROM_SOURCE);
        // With no item the panels still swap, but no details are sent and the page is not told.
        if (item == STORE_ITEM_NONE) return;
        FrameSendMsg(CtlViewGetContent(incoming), STORE_DETAILS_MSG_SHOW, (void*)(uintptr_t)item, nullptr);
        FrameBroadcastMsg(STORE_MSG_ITEM_SHOW_DETAILS, (const void*)(uintptr_t)item, nullptr);
    }

    unsigned m_current = 2;
    // Matches no category, not even CATEGORY_NONE, so the first EnterCategory is never taken for a
    // repeat.
    unsigned m_category = (unsigned)-1;
    SmoothDampState m_panels[2] = {{PANEL_SECONDS, 0, 0, 0}, {PANEL_SECONDS, 0, 0, 0}};
    uint32_t m_shown = STORE_ITEM_NONE;
    SmoothDampState m_list = {LIST_SECONDS, 0, 0, 0};
};

} // namespace

unsigned StoreBodyProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The three messages the body handles itself; without an instance they go the ordinary way
    // like the rest.
    bool own = hdr->msgId == BODY_MSG_RESET || hdr->msgId == STORE_MSG_CATEGORY_CHANGED ||
               hdr->msgId == STORE_MSG_ITEM_SHOW_DETAILS;
    if (own && hdr->param && *hdr->param &&
        static_cast<CStoreBody*>(UiCtlInstanceGet(*hdr))->OnBodyMsg(hdr->msgId, data))
        return 0;
    return UiCtlInstanceProc<CStoreBody>(hdr, data, result);
}
