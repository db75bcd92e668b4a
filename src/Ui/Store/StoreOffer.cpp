// The purchase offer of character selection: a picture, a headline, a body line and a close button chosen by the
// store's promotion bits. UI thread only.
#include "Base/Rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Store/Store.h"
#include "Ui/Store/StoreLocal.h"

namespace {

enum : unsigned {
    OFFER_CLOSE = 0,
    OFFER_HEADLINE = 1,
    OFFER_BODY = 2,
};
constexpr unsigned NOTIFY_OK = 7, TEXT_OPTION = 8;
// NO_BITS marks an offer that hasn't been given its bits. As a mask it would match all table rows,
// so the methods test for it before any lookup.
constexpr uint32_t NO_BITS = 0xFFFFFFFF, WHITE = 0xFFFFFFFF;
constexpr TextStringId TEXT_CLOSE = 60, TEXT_HEADLINE = 33141, TEXT_ONE = 1;
constexpr float EDGE = 15, WIDE_LEFT = 20, WIDE_TOP = 110;

// A row applies when it shares at least one bit with the offer's bits, so one row can serve
// several promotions.
struct OfferTexts {
    uint32_t bits;
    TextStringId headline, body;
};
// The first matching row wins, which makes the order a priority: bits 0x28 take the 0x20 row
// because it stands before 0x8. The row 0x1C000 joins 0x4000, 0x8000 and 0x10000, which share
// their texts but have separate pictures.
constexpr OfferTexts s_texts[] = {
    {0x4, 78771, 78769},        {0x20, 90032, TEXT_ONE},    {0x8, 88095, TEXT_ONE},     {0x40, 92292, TEXT_ONE},
    {0x40000, 97696, TEXT_ONE}, {0x80, 92301, TEXT_ONE},    {0x80000, 97847, TEXT_ONE}, {0x100, 92305, TEXT_ONE},
    {0x200, 93070, TEXT_ONE},   {0x800, 94065, 88094},      {0x1000, TEXT_ONE, 88094},  {0x2000, 88093, 88094},
    {0x1C000, 94707, 94706},    {0x20000, 96311, TEXT_ONE},
};
// x and width select the part of the image file that is shown.
struct OfferPicture {
    uint32_t bits;
    uint32_t fileId;
    unsigned x, width;
};
// Kept in the same priority order as the texts. If the orders differed, an offer with several bits
// could show one promotion's picture with another's words.
constexpr OfferPicture s_pictures[] = {
    {0x4, 347724, 249, 263},   {0x20, 357496, 6, 244},   {0x8, 350610, 6, 244},     {0x40, 361131, 6, 244},
    {0x40000, 373559, 6, 244}, {0x80, 368342, 6, 244},   {0x80000, 375814, 6, 244}, {0x100, 353692, 6, 244},
    {0x200, 365006, 6, 244},   {0x800, 369091, 6, 244},  {0x1000, 354845, 6, 244},  {0x2000, 350610, 48, 160},
    {0x4000, 369579, 6, 244},  {0x8000, 369577, 6, 244}, {0x10000, 369573, 6, 244}, {0x20000, 371690, 6, 244},
};
constexpr OfferPicture GENERAL_PICTURE = {0, 344384, 20, 216};
// Promotions whose layout goes without the extra bottom inset that 0x100 adds.
constexpr uint32_t NARROW_BITS = 0x20 | 0x8 | 0x40 | 0x40000 | 0x80 | 0x80000 | 0x200 | 0x20000;

// Bits that match no row, 0 among them, get the general picture, so a result always exists.
const OfferPicture& PictureOf(uint32_t bits) {
    for (const OfferPicture& picture : s_pictures)
        if (bits & picture.bits) return picture;
    return GENERAL_PICTURE;
}

// A text of 0 makes an empty frame that SetBits fills later.
FrameId CreateText(FrameId parent, unsigned code, uintptr_t text, unsigned style) {
    FrameId frame = FrameCreate(parent, 0x4300, code, CtlTextProc, text, nullptr);
    FrameSetTextStyle(frame, style);
    CtlSendValue89(frame, TEXT_OPTION);
    FrameSendMsg(frame, CTL_TEXT_MSG_SET_COLOR, (void*)&WHITE, nullptr);
    return frame;
}

// The children are created at once, but measuring, layout and drawing do nothing until the
// promotion bits arrive by message. From then on, the stored bits decide the picture, the size and
// the arrangement. Bit 0x4 selects a wide form and all other values the narrow one.
class COffer : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId close = FrameCreate(m_frameId, 0x440100, OFFER_CLOSE, UiCtlBtnProc, 0, nullptr);
        FrameAddClass(close, UiCtlBtnProc, UI_CTL_BTN_WIDTH_100);
        CtlBtnSetCodedText(close, TextEncodeId(TEXT_CLOSE));
        // This headline remains if the bits match no row of the text table.
        CreateText(m_frameId, OFFER_HEADLINE, (uintptr_t)TextEncodeId(TEXT_HEADLINE), 9);
        CreateText(m_frameId, OFFER_BODY, 0, 7);
    }
    // A left press on the offer itself sends the same notification as the close button, so the
    // parent handles both alike.
    void OnFrameMouseDown(void* data) override {
        if (((const FrameMouseMsg*)data)->button == FRAME_BUTTON_LEFT)
            FrameNotify(m_frameId, NOTIFY_OK, nullptr, nullptr);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == OFFER_CLOSE && notify.notifyId == NOTIFY_OK)
            FrameNotify(m_frameId, NOTIFY_OK, nullptr, nullptr);
    }
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (m_bits == NO_BITS || !(build.invalid & 1)) return;
        const OfferPicture& picture = PictureOf(m_bits);
        bool wide = m_bits & 0x4;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(picture.fileId, path);
        // The wide file is 512 square and the others 256 square. For 0x4 the part from 249 to 512
        // is shown, 392 high; a typical narrow picture uses 6 to 250 at the full height of 256.
        ImgDims art = wide ? ImgDims{512, 512} : ImgDims{256, 256};
        FrameAddArt(m_frameId, &build.client, path, art, {picture.x, 0}, {picture.width, wide ? 392u : 256u}, 7, 18, 0,
                    nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        if (m_bits == NO_BITS) return;
        const OfferPicture& picture = PictureOf(m_bits);
        // The frame takes the size of the shown part of the picture, so these numbers must match
        // those given to FrameAddArt.
        measure.size[0] = (float)picture.width;
        measure.size[1] = m_bits & 0x4 ? 392 : 256;
    }
    void OnFrameLayout(void* data) override {
        if (m_bits == NO_BITS) return;
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect m = {0, 0, layout.width, layout.height};
        float h = FrameGetTextHeight(m_frameId) / 2;
        FrameMarginsInset(EDGE, BOTTOM | TOP, &m);
        bool wide = m_bits & 0x4;
        unsigned textFlags = wide ? TOP | CENTER | STACK_V : BOTTOM | CENTER | STACK_V;
        // The wide form keeps 15 + 110 = 125 free at the bottom and 20 at the left. The narrow
        // form keeps 15 at the left.
        if (wide) {
            FrameMarginsInset(WIDE_LEFT, LEFT, &m);
            FrameMarginsInset(EDGE, RIGHT, &m);
            FrameMarginsInset(WIDE_TOP, BOTTOM, &m);
        } else {
            FrameMarginsInset(EDGE, LEFT, &m);
            // With 0x100 alone the bottom inset becomes 30. With 0x180 it stays 15, because 0x80
            // also decides the picture.
            if (!(m_bits & NARROW_BITS) && (m_bits & 0x100)) FrameMarginsInset(EDGE, BOTTOM, &m);
        }
        // The button takes the bottom first, and the texts share what remains after a gap of half
        // a line.
        FrameSetMargins(Child(OFFER_CLOSE), BOTTOM | CENTER | STACK_V, &m, nullptr);
        FrameMarginsInset(h, BOTTOM, &m);
        // The wide form stacks from the top and so starts with the headline. The narrow one stacks
        // from the bottom, so the body goes first to end up beneath the headline. The sum of both
        // codes minus the first gives the other: 3 - 2 = 1.
        unsigned first = wide ? OFFER_HEADLINE : OFFER_BODY;
        FrameSetMargins(Child(first), textFlags, &m, nullptr);
        FrameSetMargins(Child(OFFER_HEADLINE + OFFER_BODY - first), textFlags, &m, nullptr);
    }

    void SetBits(uint32_t bits) {
        m_bits = bits;
        // Stops at the first match, by the table's priority. Without a match, both texts keep what
        // they showed before.
        for (const OfferTexts& row : s_texts) {
            if (!(bits & row.bits)) continue;
            CtlTextSetCodedText(Child(OFFER_HEADLINE), TextEncodeId(row.headline));
            CtlTextSetCodedText(Child(OFFER_BODY), TextEncodeId(row.body));
            break;
        }
        FrameInvalidate(m_frameId);
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    uint32_t m_bits = NO_BITS;
};

} // namespace

unsigned PurchaseOfferProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The bits are carried in the pointer value itself and need an existing instance to store them
    // in.
    if (hdr->msgId == PURCHASE_OFFER_MSG_BITS && hdr->param && *hdr->param) {
        static_cast<COffer*>(UiCtlInstanceGet(*hdr))->SetBits((uint32_t)(uintptr_t)data);
        return 0;
    }
    return UiCtlInstanceProc<COffer>(hdr, data, result);
}
