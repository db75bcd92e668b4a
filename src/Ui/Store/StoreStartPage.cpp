// The store's start page: a title, the promotion banner of the promotion bits the store server announced, and one
// section of featured items as compact tiles in a row. The banner and the section header move the store to a
// category; the banner also opens its promoted item. Everything is chosen once, when the page is made. UI thread
// only.
#include "Base/Rtl/File.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Net/Cli/NetGameClient.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Store/StoreLocal.h"

namespace {

// Child codes count per parent, so the values repeat: the PAGE_ codes belong to CStartPage, the
// SECTION_ codes to CStartSection and the HEADER_ codes to CSectionHeader. Code 0 is the banner,
// the header or the link, depending on which frame is asked.
enum : unsigned {
    PAGE_BANNER = 0,
    PAGE_STRIP = 1,
    PAGE_VIEW = 2,
    PAGE_TITLE = 4,
    SECTION_HEADER = 0,
    SECTION_ROW = 1,
    HEADER_LINK = 0,
    HEADER_TITLE = 1,
};
enum : unsigned {
    NOTIFY_OK = 7,
    NOTIFY_LINK = 8,
};
constexpr unsigned FEATURED_SECTION = 1;
constexpr unsigned TILE_COMPACT = 0x2300;
// The colour messages take the address of this value, so it has to stay an object in memory and
// can't become a bare literal.
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr unsigned TEXT_FLAGS = 64;
constexpr unsigned PAGE_TEXT_STYLE = 9, SECTION_TITLE_STYLE = 8, LINK_TEXT_STYLE = 1;
constexpr TextStringId TEXT_TITLE = 73491, TEXT_STRIP = 73493, TEXT_LINK = 73492;
// Indexed by the lowest bit of the section number: section 1 shows 73495.
constexpr TextStringId s_sectionTitles[2] = {73494, 73495};
constexpr uint32_t FILE_CELL = 296979;
constexpr float LINK_GAP = 50, VIEW_OVERLAP = 3;

// Each table's first rule whose bit is set wins; the last row (bit 0) is the rule when none is.
struct BitRule {
    // A row with bit 0 can't match in FirstRule's loop, since any value masked with 0 is 0; it is
    // reached as the fallback alone, so it has to stay last.
    uint32_t bit;
    unsigned value;
};
// The row order is the priority and isn't numeric: with bits 0x40080 set, the row of 0x40000 comes
// before that of 0x80 and gives variant 20, not 9.
constexpr BitRule s_bannerRules[] = {
    {0x4, 1},    {0x8, 4},    {0x20, 7},    {0x40, 8},    {0x40000, 20}, {0x80, 9},     {0x80000, 21}, {0x100, 10},
    {0x200, 11}, {0x400, 12}, {0x4000, 16}, {0x8000, 17}, {0x10000, 18}, {0x20000, 19}, {0, 12},
};
// Bits without a row here end in STORE_ITEM_NONE. With 0x100 alone the page shows banner variant
// 10, but pressing the banner opens nothing.
constexpr BitRule s_promotedRules[] = {
    {0x20, 73},    {0x8, 61},   {0x40, 76},  {0x40000, 95}, {0x80, 79},
    {0x80000, 98}, {0x200, 83}, {0x400, 87}, {0x20000, 92}, {0, STORE_ITEM_NONE},
};
constexpr unsigned FEATURED = 6;
struct FeaturedRule {
    uint32_t bit;
    // Tiles appear in this order. A row with fewer than six items is filled up with NONE, which
    // Fill skips, and item ids have to fit in one byte.
    uint8_t items[FEATURED];
};
constexpr uint8_t NONE = STORE_ITEM_NONE;
constexpr FeaturedRule s_featuredRules[] = {
    {0x800, {87, 49, 50, 51, 52, 53}},  {0x1000, {70, 79, 98, NONE, NONE, NONE}}, {0x2000, {19, 61, 87, 89, 58, 49}},
    {0x4000, {59, 58, 87, 89, 61, 19}}, {0x10000, {19, 87, 88, 89, 61, 58}},      {0, {61, 58, 49, 87, 89, 19}},
};

// Asks for the cart by broadcast. When nobody answers, the pointer stays null and the result is 0,
// so the tables fall back to their last rows.
uint32_t PromotionBits() {
    ShopCart* cart = nullptr;
    FrameBroadcastMsg(STORE_MSG_GET_CART, nullptr, &cart);
    return cart ? ShopCartHasPromotionBits(cart, 0xFFFFFFFF) : 0;
}

// The table comes in as an array reference, so its length is known when compiling and the last row
// can be returned without a sentinel search. The result refers into the table itself, not to a
// copy.
template <typename Rule, size_t N> const Rule& FirstRule(const Rule (&rules)[N], uint32_t bits) {
    for (const Rule& rule : rules)
        if (bits & rule.bit) return rule;
    return rules[N - 1];
}

// Shared by the strip and the section header. The art is added only when bit 0 of the invalid mask
// is set, so other rebuilds leave it alone.
void DrawCell(FrameId frame, const FrameMsgBuildLayers& build) {
    if (!(build.invalid & 1)) return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FILE_CELL, path);
    FrameAddArt(frame, &build.frame, path, {32, 32}, {0, 0}, {32, 24}, 7, 18, 0, nullptr);
}

// The encoded text goes in as create data; the style, colour and flags follow once the frame
// exists. The colour is sent by address, while the flags travel in the pointer value itself, so
// the two messages can't be written alike.
FrameId CreateMarkup(FrameId parent, unsigned style, unsigned code, TextStringId text, unsigned textStyle) {
    FrameId frame = FrameCreate(parent, style, code, CtlTextMlProc, (uintptr_t)TextEncodeId(text), nullptr);
    FrameSetTextStyle(frame, textStyle);
    FrameSendMsg(frame, CTL_TEXTML_MSG_SET_COLOR, (void*)&WHITE, nullptr);
    FrameSendMsg(frame, CTL_TEXTML_MSG_SET_FLAGS, (void*)(uintptr_t)TEXT_FLAGS, nullptr);
    return frame;
}

// The strip under the title: the cell art behind a text that stays hidden.
unsigned StripProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: FrameShow(CreateMarkup(hdr->frameId, 0, 0, TEXT_STRIP, PAGE_TEXT_STYLE), false); break;
    case FRAME_MSG_BUILD_LAYERS: DrawCell(hdr->frameId, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        // The text starts one full line height below the strip's top edge.
        FrameMarginsInset(FrameGetTextHeight(hdr->frameId), TOP, &margins);
        FrameSetMargins(FrameGetChild(hdr->frameId, 0), CENTER | TOP | STACK_V, &margins, nullptr);
        break;
    }
    }
    // Handled messages reach the default procedure too, because the cases break rather than
    // return.
    return FrameDefProc(hdr, data, result);
}

// The section number is sent as the category, carried in the pointer value. Clicks on the header
// and on its link both end here, so they act and sound the same.
void SelectSection(unsigned section) {
    FrameBroadcastMsg(STORE_MSG_SET_CATEGORY, (const void*)(uintptr_t)section, nullptr);
    StoreClickSound();
}

// The clickable heading of a section: a centred title with a link to its right. Place holds the
// arrangement, and measuring takes its height from the same base class that Place serves, so a
// change of spacing belongs in Place.
class CSectionHeader : public CUiCtlPlacedFrame {
public:
    void OnFrameCreate(void* data) override {
        // The create data points to the number given to FrameCreate; it is kept because later
        // clicks need it.
        m_section = (unsigned)*(const uintptr_t*)data;
        // The mask keeps the index inside the two-entry table whatever section number comes in.
        FrameId title = CreateMarkup(m_frameId, 0, HEADER_TITLE, s_sectionTitles[m_section & 1], SECTION_TITLE_STYLE);
        FrameSetMouseFlags(title, 0, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER);
        FrameId link = CreateMarkup(m_frameId, 0x40300, HEADER_LINK, TEXT_LINK, LINK_TEXT_STYLE);
        FrameSendMsg(link, CTL_TEXTML_MSG_SET_LINK_COLOR, (void*)&WHITE, nullptr);
    }
    void OnFrameBuildLayers(void* data) override { DrawCell(m_frameId, *(const FrameMsgBuildLayers*)data); }
    void OnFrameMouseDown(void* data) override {
        if (((const FrameMouseMsg*)data)->button == FRAME_BUTTON_LEFT) SelectSection(m_section);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Both the child and the notification have to match, so other notifications of the link,
        // or of the title, don't change the category.
        if (notify.childCode == HEADER_LINK && notify.notifyId == NOTIFY_LINK) SelectSection(m_section);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The height of 1e6 stands for unlimited room, so the content alone decides the height.
        // The width is taken as offered.
        Vec2 occupied = Occupied(measure.width, 1e6f);
        measure.size[0] = measure.width;
        measure.size[1] = occupied.y;
    }

private:
    void Place(MathRect* margins, Vec2* occupied) override {
        float h = FrameGetTextHeight(m_frameId) / 2;
        FrameId title = FrameGetChild(m_frameId, HEADER_TITLE), link = FrameGetChild(m_frameId, HEADER_LINK);
        // Filled when the title is placed; the link's position is worked out from it, so the title
        // has to go first.
        FrameMarginsParams placed = {0, 0, 0};
        const StorePlacer place = {margins, occupied};
        place.Inset(h, TOP);
        place.Put(title, CENTER | TOP, &placed);
        // Moves the left margin past the title: with the title at x 300 and 200 wide, the inset is
        // 300 + 200 + 50 = 550.
        FrameMarginsInset(placed.x + placed.placedWidth + LINK_GAP, LEFT, margins);
        place.Put(link, CENTER | LEFT);
        place.Inset(h, TOP);
    }

    unsigned m_section = 0;
};

unsigned SectionHeaderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CSectionHeader>(hdr, data, result);
}

// One section: its header above a row of item tiles. Layout and measuring name the same children
// with the same flags in the same order; if they drift apart, the reported height no longer fits
// what is laid out.
class CStartSection : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        unsigned section = (unsigned)*(const uintptr_t*)data;
        FrameCreate(m_frameId, 0, SECTION_HEADER, SectionHeaderProc, section, nullptr);
        FrameId row = FrameCreate(m_frameId, 0, SECTION_ROW, CtlFrameListProc, 0, nullptr);
        // These two callbacks make the list arrange and measure its items side by side. They are
        // set before Fill adds the first tile.
        CtlFrameListSetSpacing(row, CtlFrameListArrangeRow);
        CtlFrameListSetItemFilter(row, CtlFrameListMeasureRow);
        Fill(row);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameSetMargins(FrameGetChild(m_frameId, SECTION_HEADER), FILL_H | TOP | STACK_V, &margins, nullptr);
        FrameSetMargins(FrameGetChild(m_frameId, SECTION_ROW), CENTER | TOP | STACK_V, &margins, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        MathRect room = {0, 0, measure.width, 1e6f};
        Vec2 occupied = {0, 0};
        FrameMarginsOccupy(FrameGetChild(m_frameId, SECTION_HEADER), FILL_H | TOP | STACK_V, &room, &occupied, nullptr);
        FrameMarginsOccupy(FrameGetChild(m_frameId, SECTION_ROW), CENTER | TOP | STACK_V, &room, &occupied, nullptr);
        measure.size[0] = measure.width;
        measure.size[1] = occupied.y;
    }

private:
    // Adds the tiles of the first matching rule that this account's store can show. The padding
    // value is skipped before ConstStoreGetItem, so only real ids are looked up. If no item
    // passes, the row stays empty and the header still shows.
    static void Fill(FrameId row) {
        CtlBtnClick(row);
        uint32_t bits = PromotionBits();
        unsigned region = StoreRegion();
        for (uint8_t item : FirstRule(s_featuredRules, bits).items) {
            if (item == STORE_ITEM_NONE) continue;
            // A subKind of 0 suits every region; any other value has to equal the store's region.
            unsigned itemRegion = ConstStoreGetItem(item)->subKind;
            if (itemRegion != 0 && itemRegion != region) continue;
            if (!ShopCartIsOffered(item)) continue;
            // The item id serves twice, as the tile's child code and as its create data.
            CtlFrameListAddItem(row, TILE_COMPACT, item, StoreItemTileProc, item);
        }
    }
};

unsigned StartSectionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CStartSection>(hdr, data, result);
}

// The page frame. The banner variant and the tiles are picked at creation, whereas the promoted
// item is looked up when the banner is pressed, from the promotion bits of that moment.
class CStartPage : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        CreateMarkup(m_frameId, 0, PAGE_TITLE, TEXT_TITLE, PAGE_TEXT_STYLE);
        FrameCreate(m_frameId, 0, PAGE_STRIP, StripProc, 0, nullptr);
        // Passed to the banner by address and gone when this method returns, so the banner has to
        // read it during its creation. The same holds for the view's content record below.
        int variant = (int)FirstRule(s_bannerRules, PromotionBits()).value;
        FrameCreate(m_frameId, 0, PAGE_BANNER, StorePromoBannerProc, (uintptr_t)&variant, nullptr);
        const CtlViewFrame content = {0, CtlFrameListProc, 0};
        FrameId view = FrameCreate(m_frameId, 0, PAGE_VIEW, UiCtlViewProc, (uintptr_t)&content, nullptr);
        // The same number is the list's child code and the section's create data, and it ends up
        // as the category that the header broadcasts.
        CtlFrameListAddItem(CtlViewGetContent(view), 0x300, FEATURED_SECTION, StartSectionProc, FEATURED_SECTION);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != PAGE_BANNER || notify.notifyId != NOTIFY_OK) return;
        unsigned item = FirstRule(s_promotedRules, PromotionBits()).value;
        // Leaves before the first broadcast, so a banner without an item doesn't move the store
        // either.
        if (item == STORE_ITEM_NONE) return;
        // The category is the low byte of the item's kind. It is broadcast first, then the request
        // for the item's details.
        FrameBroadcastMsg(STORE_MSG_SET_CATEGORY, (const void*)(uintptr_t)(ConstStoreGetItem(item)->kind & 0xFF),
                          nullptr);
        FrameBroadcastMsg(STORE_MSG_ITEM_SHOW_DETAILS, (const void*)(uintptr_t)item, nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        float h = FrameGetTextHeight(m_frameId) / 2;
        FrameMarginsInset(h, TOP, &margins);
        // The half-line indent is meant for the title alone; the saved edge is put back so the
        // strip spans the full width.
        float left = margins.x0;
        FrameMarginsInset(h, LEFT, &margins);
        FrameSetMargins(Child(PAGE_TITLE), TOP | LEFT | STACK_V, &margins, nullptr);
        margins.x0 = left;
        FrameSetMargins(Child(PAGE_STRIP), FILL_H | TOP | STACK_V, &margins, nullptr);
        FrameSetMargins(Child(PAGE_BANNER), CENTER | TOP | STACK_V, &margins, nullptr);
        // Changed after the stacked children are placed, so it affects the view alone.
        margins.y0 += VIEW_OVERLAP;
        // Last, because it fills whatever height the title, strip and banner have left in the
        // margins.
        FrameSetMargins(Child(PAGE_VIEW), FILL_H | FILL_V, &margins, nullptr);
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
};

} // namespace

unsigned StoreStartPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CStartPage>(hdr, data, result);
}
