// The promotion banner of the store's start page: a wide picture of the variant the start page chose, centred on
// the screen with side fills, and the variant's title, body and button in a text column over the picture. A press
// is told to the parent, which decides what to open. UI thread only.
#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Store/StoreLocal.h"

namespace {

enum : unsigned {
    BANNER_PICTURE = 0,
    BANNER_BUTTON = 1,
    BANNER_FILL_LEFT = 2,
    BANNER_FILL_RIGHT = 3,
    BANNER_TITLE = 4,
    BANNER_BODY = 5,
};
constexpr unsigned NOTIFY_OK = 7;
constexpr uint32_t WHITE = 0xFFFFFFFF, GOLD = 0xFFFFBA00;
constexpr unsigned TEXT_OPTION = 16;
constexpr uint32_t FILE_FILL = 296965, FILE_BUTTON = 341298, FILE_BUTTON_HOVER = 341296;
constexpr TextStringId TEXT_BUTTON = 80950;
constexpr unsigned VARIANTS = 22;
constexpr float PICTURE_W = 1024, PICTURE_H = 256, BUTTON_MIN_WIDTH = 120;

// A title of 0 means no title text; its frame is still created, and stays empty. bodyStyle is the
// text style of the body, and gold chooses its colour.
struct Variant {
    uint32_t image; // 0: none
    TextStringId title, body;
    unsigned bodyStyle;
    bool gold;
    bool button;
};
// Indexed by variant number. ColumnOf switches on the same numbers, so a row inserted in the
// middle would pair the later texts with the wrong columns.
constexpr Variant s_variants[VARIANTS] = {
    {337049, 0, 0, 0, false, false},          {347722, 78769, 78771, 9, false, false},
    {341300, 80948, 80949, 9, false, true},   {0, 78770, 78772, 9, false, true},
    {352364, 0, 88095, 10, false, false},     {353690, 0, 88928, 9, false, false},
    {354847, 0, 89037, 9, false, false},      {357498, 0, 90035, 9, false, false},
    {361133, 0, 92286, 9, false, false},      {368340, 0, 92295, 9, false, false},
    {353690, 93367, 92304, 10, false, false}, {365004, 0, 93056, 9, false, false},
    {369093, 0, 94066, 9, false, false},      {369569, 0, 94706, 9, true, false},
    {369567, 0, 94706, 9, true, false},       {369559, 0, 94706, 9, true, false},
    {369565, 94703, 94699, 9, true, false},   {369563, 94704, 94699, 9, true, false},
    {369561, 94705, 94699, 9, true, false},   {371688, 0, 96305, 9, false, false},
    {373561, 0, 97690, 9, false, false},      {375812, 0, 97841, 9, false, false},
};
constexpr Variant VARIANT_OTHER = {0, 0, 94706, 9, true, true};

// Numbers outside the table, negative ones included, get the fallback row instead of an invalid
// index.
const Variant& VariantOf(int variant) {
    return variant >= 0 && variant < (int)VARIANTS ? s_variants[variant] : VARIANT_OTHER;
}

// The text column over a picture of width w: its width g, its distance e from the picture's right edge and the
// fraction f of the picture's height where the body ends.
struct Column {
    float g, e, f;
};
Column ColumnOf(int variant, float w) {
    // Here at is the distance of the column's left edge from the picture's right edge, as a
    // fraction of the width. For variant 5 at a width of 1000, g is 350 and e is 375 - 350 = 25,
    // so the column runs from 625 to 975.
    auto right = [w](float g, float at, float f) { return Column{g * w, at * w - g * w, f}; };
    switch (variant) {
    case 1: return right(0.375f, 0.95f, 0.85f);
    case 2:
    case 3: return {0.33333f * w - 0.05f * w, 0.05f * w, 0.6f};
    case 4: return {0.6f * w, 0.4f * w, 0.6f};
    case 5: return right(0.35f, 0.375f, 0.37f);
    case 6: return right(0.35f, 0.375f, 0.47f);
    case 10: return right(0.75f, 0.59f, 0.45f);
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18: return right(0.4f, 0.425f, 0.47f);
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 19:
    case 20:
    case 21: return right(0.35f, 0.375f, 0.5f);
    default: return {0, 0, 0};
    }
}

// Applied to the picture, fills and texts so that a press on them reaches the banner beneath,
// which handles it in a single place.
void MouseTransparent(FrameId frame) {
    FrameSetMouseFlags(frame, 0, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER);
}

// Frame 0 is the root, so this is the width of the whole screen and not of the banner's parent.
float RootWidth() {
    Vec2 root = {0, 0};
    FrameGetRect(0, nullptr, &root, nullptr, nullptr);
    return root.x;
}

// A plain procedure without an instance: the label is child 0, and the hover state is asked from
// the frame when drawing. The press isn't handled here but by the banner.
unsigned BannerButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId button = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        FrameId text = FrameCreate(button, 0, 0, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_BUTTON), nullptr);
        MouseTransparent(text);
        break;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1)) break;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(FrameIsMouseOver(button) ? FILE_BUTTON_HOVER : FILE_BUTTON, path);
        // The art reaches beyond the client area by 9 and 25 horizontally and 12 and 22
        // vertically. A button of 140 by 32 is drawn as 174 by 66, while its measured size stays
        // that of the client area.
        const MathRect rect = {build.client.x0 - 9, build.client.y0 - 12, build.client.x1 + 25, build.client.y1 + 22};
        const float margins[4] = {16.6667f, 12, 34.3333f, 12};
        FrameAddArtTiled(button, &rect, margins, path, {64, 64}, 7, 18, 5, nullptr);
        break;
    }
    // The file is chosen while the layers are built, so a hover change shows only after the button
    // is invalidated.
    case FRAME_MSG_MOUSE_OVER: FrameInvalidate(button); break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameSetMargins(FrameGetChild(button, 0), FILL_H | FILL_V, &margins, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float h = FrameGetTextHeight(button) / 2;
        Vec2 text = FrameGetPreferredSize(FrameGetChild(button, 0));
        // The minimum applies to the label before the padding. With a half line of 8, a label of
        // 90 by 16 gives 120 + 16 = 136 by 32.
        measure.size[0] = std::max(text.x, BUTTON_MIN_WIDTH) + 2 * h;
        measure.size[1] = text.y + 2 * h;
        // Returns at once, so the default handling doesn't run after the size has been set.
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// The variant is fixed at creation and decides which children exist. Layout starts from the
// picture's fitted size: the fills take the rest of the screen's width and the text column is
// placed relative to the picture. Layers put the fills behind the picture and the texts and button
// in front.
class CPromoBanner : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The creation parameter is a pointer to the variant number, and data points to that
        // parameter, hence two dereferences. The number is copied, so the caller's integer isn't
        // needed later.
        m_variant = **(const int* const*)data;
        const Variant& variant = VariantOf(m_variant);
        FrameId picture = FrameCreate(m_frameId, 0, BANNER_PICTURE, CtlImgProc, 0, nullptr);
        MouseTransparent(picture);
        if (variant.image) {
            HGrMaterial material = StoreMaterialCreate(variant.image);
            CtlImgSetImage(picture, material, {PICTURE_W, PICTURE_H}, {1, 1}, {0, 0});
            HandleCloseSafe(material);
        }
        // Both fills are created from one material, so the handle is closed after the loop and not
        // inside it.
        const CtlImgDesc fill = {StoreMaterialCreate(FILE_FILL), {1, 1}, {0, 0}, {64, 64}};
        for (unsigned code : {BANNER_FILL_LEFT, BANNER_FILL_RIGHT}) {
            FrameId side = FrameCreate(m_frameId, 0, code, CtlImgProc, (uintptr_t)&fill, nullptr);
            MouseTransparent(side);
            FrameSetLayer(side, -1);
        }
        HandleCloseSafe(fill.material);
        // Variant 0 is a picture without texts or button. OnFrameLayout returns early for the same
        // value, and the two tests must agree because it would otherwise place children that don't
        // exist.
        if (m_variant == 0) return;
        uintptr_t title = variant.title ? (uintptr_t)TextEncodeId(variant.title) : 0;
        CreateText(BANNER_TITLE, title, 9, WHITE);
        CreateText(BANNER_BODY, (uintptr_t)TextEncodeId(variant.body), variant.bodyStyle, variant.gold ? GOLD : WHITE);
        if (!variant.button) return;
        FrameId button = FrameCreate(m_frameId, 0, BANNER_BUTTON, BannerButtonProc, 0, nullptr);
        FrameSetLayer(button, 1);
        // Only the left button is given up, so the press goes to the banner while hovering still
        // changes the button's art.
        FrameSetMouseFlags(button, 0, FRAME_MOUSE_LEFT);
    }
    // A press anywhere on the banner, button included, arrives here. The variant number is sent as
    // the pointer value, so the parent must not dereference it.
    void OnFrameMouseDown(void* data) override {
        if (((const FrameMouseMsg*)data)->button != FRAME_BUTTON_LEFT) return;
        FrameNotify(m_frameId, NOTIFY_OK, (void*)(intptr_t)m_variant, nullptr);
        StoreClickSound();
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float rw = RootWidth();
        // The picture is fitted first and centred on the screen. With a screen 1280 wide and a
        // picture of 1024, x is 128, and the fills cover 0 to 128 and 1152 to 1280.
        Vec2 picture = FrameGetPreferredSizeWithin(Child(BANNER_PICTURE), {layout.width, layout.height});
        float x = (rw - picture.x) / 2;
        FrameSetRect(Child(BANNER_PICTURE), {x, 0}, picture);
        FrameSetRect(Child(BANNER_FILL_LEFT), {0, 0}, {x, picture.y});
        FrameSetRect(Child(BANNER_FILL_RIGHT), {x + picture.x, 0}, {x, picture.y});
        if (m_variant == 0) return;
        float h = FrameGetTextHeight(m_frameId);
        Column column = ColumnOf(m_variant, picture.x);
        // For variant 5 in that example g is 358.4 and e is 25.6, so the text starts at 1152 - 384
        // = 768.
        float textX = x + picture.x - column.g - column.e;
        Vec2 body = FrameGetPreferredSizeWithin(Child(BANNER_BODY), {column.g, 0});
        // The body is anchored by its end, so a longer text grows towards the title. At a picture
        // height of 256 and f of 0.37 it ends at 94.72; a body 40 high starts at 54.72. The title
        // is placed from that, which is why the body has to be measured first.
        float bodyY = column.f * picture.y - body.y;
        FrameSetRect(Child(BANNER_BODY), {textX, bodyY}, {column.g, body.y});
        Vec2 title = FrameGetPreferredSizeWithin(Child(BANNER_TITLE), {column.g, 0});
        float titleY = bodyY - title.y - h + 10;
        FrameSetRect(Child(BANNER_TITLE), {textX, titleY}, {column.g, title.y});
        if (FrameId button = Child(BANNER_BUTTON)) {
            Vec2 size = FrameGetPreferredSizeWithin(button, {column.g, 0});
            // Centres the button on the column. With the right edge at 1152, e 51, g 290 and a
            // button 136 wide, it starts at 1152 - 51 - 213 = 888, and both centres lie at 956.
            FrameSetRect(button, {x + picture.x - column.e - (size.x + column.g) / 2, titleY - 2 * h}, size);
        }
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float rw = RootWidth();
        measure.size[0] = rw;
        // The height comes from the picture alone, fitted to the full screen width; the texts lie
        // over it and add nothing.
        measure.size[1] = FrameGetPreferredSizeWithin(Child(BANNER_PICTURE), {rw, 0}).y;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // The colour is passed by address of the parameter, which is valid during the send and not
    // afterwards.
    void CreateText(unsigned code, uintptr_t text, unsigned style, uint32_t color) {
        FrameId frame = FrameCreate(m_frameId, 0x4300, code, CtlTextProc, text, nullptr);
        MouseTransparent(frame);
        FrameSetTextStyle(frame, style);
        FrameSetLayer(frame, 1);
        FrameSendMsg(frame, CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
        CtlSendValue89(frame, TEXT_OPTION);
    }

    int m_variant = 0;
};

} // namespace

unsigned StorePromoBannerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CPromoBanner>(hdr, data, result);
}
