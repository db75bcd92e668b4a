// The store's promotion page: a designed advertisement with a headline, texts in the buyer's currency, four bullet
// points and a link that leaves the page. UI thread only.
#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Store/StoreLocal.h"

namespace {

// Child codes of the page. Codes 5 to 16 are the texts, which one loop creates as PROMO_LINK + i
// from row i of s_texts, so a code in that range and its table row must move together: row 2 is
// PROMO_CURRENCY and row 8 is PROMO_NOTE.
enum : unsigned {
    PROMO_PICTURE = 0,
    PROMO_BULLET = 1, // 1-4
    PROMO_LINK = 5,
    PROMO_HEADLINE = 6,
    PROMO_CURRENCY = 7,
    PROMO_BULLET_TEXT = 8, // 8-11
    PROMO_HEADING = 12,
    PROMO_NOTE = 13,
    PROMO_CLOSING_HEADING = 14,
    PROMO_BODY = 15,
    PROMO_CLOSING = 16,
    // Not a child code but the number of text children, from PROMO_LINK to PROMO_CLOSING: 16 - 5 +
    // 1 = 12.
    PROMO_TEXTS = 12,
    BULLETS = 4,
};
constexpr unsigned NOTIFY_OK = 7, TEXT_OPTION = 16;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t FILE_PICTURE = 327193, FILE_BULLET = 327191, FILE_FLOURISH = 200548, FILE_HEADER = 341300,
                   FILE_DIVIDER = 296979, FILE_BODY = 327189;
constexpr float DESIGN_WIDTH = 1024;

// One text child: the style its frame is created with, its text style, and a string id per
// currency. Rows with four equal ids read the same in every currency; the rows of codes 7 and 13
// differ.
struct PromoText {
    unsigned style;
    unsigned textStyle;
    TextStringId texts[NET_SHOP_CURRENCIES];
};
constexpr PromoText s_texts[PROMO_TEXTS] = {
    {0x24300, 8, {63737, 63737, 63737, 63737}}, {0x4300, 9, {75236, 75236, 75236, 75236}},
    {0x4300, 7, {75240, 75240, 75241, 75242}},  {0x300, 0, {63494, 63494, 63494, 63494}},
    {0x300, 0, {63611, 63611, 63611, 63611}},   {0x300, 0, {63728, 63728, 63728, 63728}},
    {0x300, 0, {63729, 63729, 63729, 63729}},   {0x300, 7, {63438, 63438, 63438, 63438}},
    {0x300, 0, {63731, 63731, 63732, 63733}},   {0x300, 7, {63730, 63730, 63730, 63730}},
    {0x300, 0, {63736, 63736, 63736, 63736}},   {0x300, 7, {63735, 63735, 63735, 63735}},
};

void AddArt(FrameId frame, uint32_t fileId, const MathRect& rect, ImgDims art, ImgPos pos, ImgDims size, uint32_t texOp,
            uint32_t texOpFlags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    FrameAddArt(frame, &rect, path, art, pos, size, texOp, texOpFlags, 5, nullptr);
}

// A flourish behind a heading, mirrored left to right.
unsigned FlourishProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_BUILD_LAYERS) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 1) {
            // The art reaches a quarter of the text height past the frame above and below, 4 units
            // each way for a text height of 16. Handing over x1 as the left edge and x0 as the
            // right one is what mirrors it.
            float quarter = FrameGetTextHeight(hdr->frameId) / 4;
            const MathRect rect = {build.frame.x1, build.frame.y0 - quarter, build.frame.x0, build.frame.y1 + quarter};
            AddArt(hdr->frameId, FILE_FLOURISH, rect, {256, 64}, {0, 3}, {256, 29}, 7, 0xC12);
        }
    }
    return FrameDefProc(hdr, data, result);
}

// Creation makes the children once, with texts picked by the currency the cart has at that moment.
// Measuring, layout and drawing then share one scheme: widths are design units scaled to the real
// width, and text gaps are multiples of h, half the text height. A change to a band height in one
// of the three has to be made in the others too.
class CPromoPage : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        const CtlImgDesc picture = {StoreMaterialCreate(FILE_PICTURE), {1, 1}, {0, 0}, {256, 256}};
        FrameCreate(m_frameId, 0, PROMO_PICTURE, CtlImgProc, (uintptr_t)&picture, nullptr);
        HandleCloseSafe(picture.material);
        const CtlImgDesc bullet = {StoreMaterialCreate(FILE_BULLET), {1, 1}, {0, 0}, {32, 32}};
        for (unsigned k = 0; k < BULLETS; ++k)
            FrameCreate(m_frameId, 0, PROMO_BULLET + k, CtlImgProc, (uintptr_t)&bullet, nullptr);
        // One material serves all four bullets, so its handle is closed after the loop and not
        // inside it.
        HandleCloseSafe(bullet.material);
        ShopCart* cart = nullptr;
        FrameBroadcastMsg(STORE_MSG_GET_CART, nullptr, &cart);
        // If nothing answers the broadcast, cart stays null and the first column is used. The
        // remainder keeps the index inside the row whatever value the cart holds.
        unsigned currency = cart ? cart->currency % NET_SHOP_CURRENCIES : 0;
        for (unsigned i = 0; i < PROMO_TEXTS; ++i) {
            const PromoText& row = s_texts[i];
            FrameId text = FrameCreate(m_frameId, row.style, PROMO_LINK + i, CtlTextProc,
                                       (uintptr_t)TextEncodeId(row.texts[currency]), nullptr);
            FrameSetTextStyle(text, row.textStyle);
            FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, (void*)&WHITE, nullptr);
            CtlSendValue89(text, TEXT_OPTION);
        }
        FrameId link = Child(PROMO_LINK);
        FrameAddClass(link, StoreHoverBorderProc, 0);
        FrameSetMouseFlags(link, FRAME_MOUSE_HOVER, ~0u);
        FrameAddClass(Child(PROMO_CLOSING_HEADING), FlourishProc, 0);
        FrameAddClass(Child(PROMO_CLOSING), FlourishProc, 0);
        FrameAddClass(m_frameId, StoreSkinProc, 0);
    }
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        Vec2 position = {0, 0}, size = {0, 0};
        // The page tests the click against the link's rectangle itself. The left and bottom edges
        // count as inside, the right and top edges do not. Only a hit notifies the owner; the
        // click sound below plays for any left click on the page.
        FrameGetRect(Child(PROMO_LINK), &position, &size, nullptr, nullptr);
        if (mouse.x >= position.x && mouse.x < position.x + size.x && mouse.y >= position.y &&
            mouse.y < position.y + size.y)
            FrameNotify(m_frameId, NOTIFY_OK, nullptr, nullptr);
        StoreClickSound();
    }
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1)) return;
        MathRect area = {build.client.x0 + 5, build.client.y0 + 5, build.client.x1, build.client.y1 - 10};
        float w = area.x1 - area.x0, top = area.y1;
        // Both heights follow the drawn width so that the art keeps its proportions: a width of
        // 1000 gives a header of 250 and a divider of about 23.4. Y grows upwards, so the bands
        // are drawn downwards from area.y1, and the body takes what is left down to area.y0.
        float header = w * 256 / DESIGN_WIDTH, divider = w * 24 / DESIGN_WIDTH;
        AddArt(m_frameId, FILE_HEADER, {area.x0, top - header, area.x1, top}, {1024, 256}, {0, 0}, {1024, 256}, 0, 18);
        top -= header;
        AddArt(m_frameId, FILE_DIVIDER, {area.x0, top - divider, area.x1, top}, {32, 32}, {0, 0}, {32, 24}, 0, 18);
        top -= divider;
        AddArt(m_frameId, FILE_BODY, {area.x0, area.y0, area.x1, top}, {256, 256}, {0, 0}, {256, 256}, 0, 18);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // s converts design units to real ones: at a width of 768 it is 0.75, and the link becomes
        // 165 by 25.5. The headline, currency text and link are placed by fixed design coordinates
        // over the header art; everything else flows in the margins m below it.
        float w = layout.width, ht = layout.height, s = w / DESIGN_WIDTH, h = FrameGetTextHeight(m_frameId) / 2;
        Vec2 headline = FrameGetPreferredSizeWithin(Child(PROMO_HEADLINE), {364 * s, 0});
        // A rectangle is given by its lower left corner, so the text's own height is subtracted to
        // keep its top 150 design units below the page's top, however many lines it wraps to.
        FrameSetRect(Child(PROMO_HEADLINE), {28 * s, ht - 150 * s - headline.y}, headline);
        Vec2 currency = FrameGetPreferredSizeWithin(Child(PROMO_CURRENCY), {319 * s, 0});
        FrameSetRect(Child(PROMO_CURRENCY), {675 * s, ht - 40 * s - currency.y}, currency);
        FrameSetRect(Child(PROMO_LINK), {720 * s, ht - 179 * s - 34 * s}, {220 * s, 34 * s});

        MathRect m = {0, 0, w, ht};
        // Skips the header and divider bands that OnFrameBuildLayers draws, 256 and 24 design
        // units high, before any flowing text is placed.
        FrameMarginsInset(256 * s, TOP, &m);
        FrameMarginsInset(w * 24 / DESIGN_WIDTH, TOP, &m);
        FrameMarginsInset(2 * h, TOP, &m);
        FrameMarginsInset(h, BOTTOM | RIGHT, &m);
        FrameMarginsInset(2 * h, LEFT, &m);
        FrameSetMargins(Child(PROMO_HEADING), TOP | LEFT | STACK_V, &m, nullptr);
        FrameMarginsInset(h, TOP | BOTTOM, &m);
        FrameSetMargins(Child(PROMO_BODY), BOTTOM | LEFT | STACK_V, &m, nullptr);
        // The picture is a square as high as the space between heading and body text, which is why
        // both are placed first. The clamp gives it side 0 when the texts leave no room.
        float side = std::max(0.0f, m.y1 - m.y0);
        FrameMarginsParams picture = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                      side, side};
        FrameSetMargins(Child(PROMO_PICTURE), TOP | RIGHT | STACK_H, &m, &picture);
        FrameMarginsInset(h, BOTTOM, &m);
        FrameSetMargins(Child(PROMO_CLOSING), FILL_H | BOTTOM | STACK_V, &m, nullptr);
        for (unsigned k = 0; k < BULLETS; ++k) {
            FrameId bullet = Child(PROMO_BULLET + k), text = Child(PROMO_BULLET_TEXT + k);
            Vec2 mark = FrameGetPreferredSize(bullet);
            // The text gets the width beside the mark and a gap of h, and at least 1 so that a
            // narrow page does not ask for a zero or negative width.
            Vec2 line = FrameGetPreferredSizeWithin(text, {std::max(1.0f, m.x1 - m.x0 - mark.x - h), 0});
            // The row is as high as the taller of mark and text, and the other is centred in it. A
            // mark of 32 beside a text of 20 gives a row of 32 with the text raised by 6.
            float row = std::max(mark.y, line.y);
            FrameSetRect(bullet, {m.x0, m.y1 - row + (row - mark.y) / 2}, mark);
            FrameSetRect(text, {m.x0 + mark.x + h, m.y1 - row + (row - line.y) / 2}, line);
            FrameMarginsInset(row + h, TOP, &m);
        }
        FrameMarginsInset(h, TOP, &m);
        Vec2 note = FrameGetPreferredSizeWithin(Child(PROMO_NOTE), {m.x1 - m.x0, 0});
        Vec2 closing = FrameGetPreferredSizeWithin(Child(PROMO_CLOSING_HEADING), {m.x1 - m.x0, 0});
        // Centres the closing heading and the note as a pair in the remaining height. With 200
        // left, a note of 40, a heading of 30 and h of 10, the spare 120 is halved to an inset of
        // 60. The note is placed first because stacking goes up from the bottom, which puts the
        // heading above it.
        FrameMarginsInset(std::max(0.0f, (m.y1 - m.y0 - (note.y + closing.y + h)) / 2), BOTTOM, &m);
        FrameSetMargins(Child(PROMO_NOTE), BOTTOM | LEFT | STACK_V, &m, nullptr);
        FrameMarginsInset(h, BOTTOM, &m);
        FrameSetMargins(Child(PROMO_CLOSING_HEADING), FILL_H | BOTTOM | STACK_V, &m, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 root = {0, 0};
        FrameGetRect(0, nullptr, &root, nullptr, nullptr);
        // The page stays 40 narrower than the root frame and is at most 1024 wide, the width at
        // which s is 1.
        float w = std::min(root.x - 40, DESIGN_WIDTH), h = FrameGetTextHeight(m_frameId) / 2;
        // Sums the two art bands, the stacked texts and the bullet rows with their gaps. Headline,
        // currency text and link are left out because they start inside the header band, and the
        // picture because its side is derived from the height that results.
        float height = w * (256 + 24) / DESIGN_WIDTH + 5 * h;
        for (unsigned code : {PROMO_HEADING, PROMO_BODY, PROMO_CLOSING, PROMO_NOTE, PROMO_CLOSING_HEADING})
            height += FrameGetPreferredSizeWithin(Child(code), {w, 0}).y + h;
        for (unsigned k = 0; k < BULLETS; ++k)
            height += std::max(FrameGetPreferredSize(Child(PROMO_BULLET + k)).y,
                               FrameGetPreferredSizeWithin(Child(PROMO_BULLET_TEXT + k), {w, 0}).y) +
                      h;
        measure.size[0] = w;
        measure.size[1] = height;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
};

} // namespace

unsigned StorePromoPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CPromoPage>(hdr, data, result);
}
