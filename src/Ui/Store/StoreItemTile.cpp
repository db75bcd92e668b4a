// A store item tile: the item's picture, name and, in the regular form, a divider strip, inside a frame list of the
// start page or the category page. A click opens the item's details; the tile of the item whose details are open
// carries the animated selection ring. UI thread only.
#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Store/StoreLocal.h"

namespace {

// Builds one clickable store tile from child frames and keeps its picture and selection ring in
// step with store broadcasts. Creation makes the name, the divider if the tile is not compact, and
// the picture, which is filled at once if its art file is in and otherwise when the file-loaded
// broadcast names that file. A left click broadcasts the item's category and then its details
// request; the tile listens for that second broadcast too, so its ring comes from the message and
// not from the click code. Layout and the regular form's measuring share one placement routine, so
// the two agree. The codes below identify the children, which are looked up by code and not
// stored.
enum : unsigned {
    TILE_PICTURE = 0,
    TILE_NAME = 1,
    TILE_SELECTION = 2,
    TILE_DIVIDER = 3,
};
constexpr unsigned TILE_NAME_STYLE = 1;
constexpr uint32_t FILE_DIVIDER = 200559;
constexpr float PICTURE_HEIGHT = 128, PICTURE_TALL_HEIGHT = 200;

// Texture pixels the picture takes up, counted from the top left of a 256-unit square. The item
// numbers are tested before countKind, so item 56 stays 256 wide even with countKind 1.
Vec2 PictureSize(const ConstStoreItem& item) {
    if (item.item == 54) return {230, 230};
    if (item.item == 56 || (item.item >= 37 && item.item <= 42)) return {256, 256};
    if (item.countKind == 1 || item.countKind == 3) return {185, 256};
    return {256, 256};
}

class CItemTile : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        m_item = (uint32_t) * (const uintptr_t*)data;
        const ConstStoreItem* item = ConstStoreGetItem(m_item);
        FrameId name =
            FrameCreate(m_frameId, 0x4300, TILE_NAME, CtlTextProc, (uintptr_t)TextEncodeId(item->name), nullptr);
        FrameSetTextStyle(name, TILE_NAME_STYLE);
        if (!Compact()) {
            const CtlImgDesc divider = {StoreMaterialCreate(FILE_DIVIDER), {1, 1}, {0, 0}, {16, 16}};
            FrameCreate(m_frameId, 0, TILE_DIVIDER, CtlImgProc, (uintptr_t)&divider, nullptr);
            HandleCloseSafe(divider.material);
        }
        // Must exist before SetPicture runs, which finds it by its child code.
        FrameId picture = FrameCreate(m_frameId, 0, TILE_PICTURE, CtlImgProc, 0, u"ImgItem");
        FrameSetMouseFlags(picture, 16, 0);
        FrameAddClass(picture, StoreHoverBorderProc, 0);
        // With no file id the picture stays unset. If the file is not in yet, this request queues
        // the download and STORE_MSG_FILE_LOADED sets the picture later.
        if (item->fileIds[0] && StoreFileRequest(item->fileIds[0], true)) SetPicture();
        FrameRegisterMsg(m_frameId, STORE_MSG_FILE_LOADED);
        FrameRegisterMsg(m_frameId, STORE_MSG_ITEM_SHOW_DETAILS);
        FrameSetMouseFlags(m_frameId, 1, 0);
    }
    void OnFrameMouseDown(void* data) override {
        if (((const FrameMouseMsg*)data)->button != FRAME_BUTTON_LEFT) return;
        FrameBroadcastMsg(STORE_MSG_SET_CATEGORY, (const void*)(uintptr_t)(ConstStoreGetItem(m_item)->kind & 0xFF),
                          nullptr);
        FrameBroadcastMsg(STORE_MSG_ITEM_SHOW_DETAILS, (const void*)(uintptr_t)m_item, nullptr);
        StoreClickSound();
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        if (layout.width <= 0 || layout.height <= 0) return;
        MathRect margins = {0, 0, layout.width, layout.height};
        Place(&margins, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float h = FrameGetTextHeight(m_frameId) / 2;
        float pictureHeight = PictureHeight();
        Vec2 name = FrameGetPreferredSize(Child(TILE_NAME));
        if (Compact()) {
            // The width follows the picture's height: a 185-wide picture at height 128 takes 185 *
            // 128 / 256 = 92.5, and at the tall 200 about 144.5.
            float pictureWidth = PictureSize(*ConstStoreGetItem(m_item)).x * pictureHeight / 256;
            measure.size[0] = 2 * h + std::max(pictureWidth, name.x);
            // Three half-lines of text: above the picture, between picture and name, and below the
            // name.
            measure.size[1] = pictureHeight + name.y + 3 * h;
            return;
        }
        // The width is the real limit; the height is set so large that it does not constrain the
        // placement.
        MathRect room = {0, 0, measure.width, 1e6f};
        Vec2 occupied = {0, 0};
        Place(&room, &occupied);
        measure.size[0] = measure.width;
        // Picture and name stand side by side, so only the taller one adds height: 128 for a name
        // 40 high, but 150 for a name 150 high.
        measure.size[1] = occupied.y + std::max(pictureHeight, name.y);
    }

    // Returns 1 for a message it handled, even if nothing changed, such as a loaded file that
    // belongs to another item.
    unsigned OnTileMsg(unsigned msgId, const void* data, void* result) {
        switch (msgId) {
        case STORE_TILE_MSG_ITEM: *(uint32_t*)result = m_item; return 1;
        case STORE_TILE_MSG_SHOWN:
        case STORE_MSG_ITEM_SHOW_DETAILS: Highlight((uint32_t)(uintptr_t)data); return 1;
        case STORE_MSG_FILE_LOADED:
            if ((uint32_t)(uintptr_t)data == ConstStoreGetItem(m_item)->fileIds[0]) SetPicture();
            return 1;
        }
        return 0;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    bool Compact() const { return FrameTestStyles(m_frameId, 0x2000) != 0; }
    float PictureHeight() const { return FrameTestStyles(m_frameId, 0x4000) ? PICTURE_TALL_HEIGHT : PICTURE_HEIGHT; }

    void SetPicture() {
        const ConstStoreItem* item = ConstStoreGetItem(m_item);
        Vec2 size = PictureSize(*item);
        HGrMaterial material = StoreMaterialCreate(item->fileIds[0]);
        // The texture extent is the used part of 256: a 185 x 256 picture maps to about 0.72 x 1.
        CtlImgSetImage(Child(TILE_PICTURE), material, size, {size.x / 256, size.y / 256}, {0, 0});
        HandleCloseSafe(material);
    }
    // Safe to repeat: on the tile of item 12, showing 12 twice creates one ring, and showing 30 or
    // STORE_ITEM_NONE then destroys it. Compact tiles never get one.
    void Highlight(uint32_t shown) {
        if (Compact()) return;
        FrameId ring = Child(TILE_SELECTION);
        if (shown == m_item && !ring) {
            ring = FrameCreate(m_frameId, 0x1380, TILE_SELECTION, UiCtlAnimSelectionProc, 0, nullptr);
            FrameSetLayer(ring, 1);
        } else if (shown != m_item && ring) {
            FrameDestroy(ring);
        }
        FrameInvalidate(m_frameId);
    }
    // Lays the tile out, or with occupied only measures what the same placement takes.
    void Place(MathRect* margins, Vec2* occupied) {
        float h = FrameGetTextHeight(m_frameId) / 2;
        // The steps below work on the same margins in turn, so their order decides where each
        // child lands. With a null occupied the children are really placed.
        const StorePlacer place = {margins, occupied};
        auto inset = [&](unsigned edges) { place.Inset(h, edges); };
        FrameMarginsParams picture = {FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, PictureHeight()};
        inset(LEFT | RIGHT | TOP);
        if (Compact()) {
            place.Put(Child(TILE_PICTURE), CENTER | TOP | STACK_V, &picture);
            inset(TOP);
            place.Put(Child(TILE_NAME), CENTER | TOP);
            return;
        }
        // The divider claims the bottom edge first; picture and name then share what is left above
        // it.
        place.Put(Child(TILE_DIVIDER), FILL_H | BOTTOM | STACK_V);
        inset(LEFT | TOP);
        place.Put(Child(TILE_PICTURE), TOP | LEFT | STACK_H, &picture);
        inset(LEFT);
        place.Put(Child(TILE_NAME), CENTER | LEFT);
    }

    uint32_t m_item = STORE_ITEM_NONE;
};

} // namespace

unsigned StoreItemTileProc(const FrameMsgHdr* hdr, void* data, void* result) {
    bool own = hdr->msgId == STORE_TILE_MSG_ITEM || hdr->msgId == STORE_TILE_MSG_SHOWN ||
               hdr->msgId == STORE_MSG_FILE_LOADED || hdr->msgId == STORE_MSG_ITEM_SHOW_DETAILS;
    // Without an instance in the frame's slot these messages go on to the general handler below,
    // so OnTileMsg is not called on a null object.
    if (own && hdr->param && *hdr->param &&
        static_cast<CItemTile*>(UiCtlInstanceGet(*hdr))->OnTileMsg(hdr->msgId, data, result))
        return 0;
    return UiCtlInstanceProc<CItemTile>(hdr, data, result);
}
