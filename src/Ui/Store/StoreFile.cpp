// The store's shared helpers: price texts, the catalog id of each store item, the click sound and the table of
// store art files being downloaded or loaded. UI thread only.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Download/Download.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Store/StoreLocal.h"
#include "Ui/Ui.h"

namespace {

constexpr TextStringId TEXT_JOIN = 2;
constexpr TextStringId TEXT_PRICE = 33142;
constexpr TextStringId TEXT_PRICE_CURRENCY_2 = 34889;
constexpr TextStringId TEXT_PRICE_CURRENCY_3 = 34891;
constexpr TextStringId TEXT_SALE = 78936;
constexpr unsigned TEXT_PARAM_STRING = 7;
constexpr unsigned TEXT_PARAM_CODED_10 = 10;
constexpr unsigned TEXT_PARAM_CODED_11 = 11;
constexpr uint32_t FILE_CLICK_SOUND = 175330;
constexpr unsigned FILE_SLOTS = 64;

// An entry goes from requested, through open, to loaded. The loaded mark outlasts the open handle,
// which may be closed again once the file is ready.
struct StoreFileEntry {
    uint32_t fileId; // the table's key: first
    HFile file;      // null while closed
    uint32_t loaded;
    THashLink<StoreFileEntry> link;
};

// The table owns its entries: Request allocates them and StoreFileReleaseAll frees them.
THashTableDeclare<StoreFileEntry, &StoreFileEntry::link> s_files;

// The catalog id of each store item index.
constexpr uint8_t s_catalogIds[CONST_STORE_ITEMS] = {
    1,  1,  1,  1,  1,  1,  15, 2,  2,  2,  2,  2,  2,  16, 13, 17, 23, 21, 32, 3,  4,  5,  6,  7,  8,
    9,  10, 11, 12, 14, 22, 18, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19, 20, 20, 20, 20, 20, 20, 24,
    25, 26, 27, 28, 29, 30, 33, 35, 38, 39, 36, 37, 41, 40, 42, 43, 44, 45, 46, 47, 48, 50, 49, 51, 52,
    53, 54, 55, 56, 57, 59, 61, 62, 64, 58, 60, 63, 65, 66, 67, 68, 69, 70, 71, 72, 73, 75, 74, 76, 77,
};
constexpr uint32_t CATALOG_ID_OTHER = 31;

// Finds the entry of a file or makes one. The download is asked for only when the entry is new, so
// repeated calls for the same id cost a lookup and no second request until the table is emptied.
StoreFileEntry* Request(uint32_t fileId) {
    StoreFileEntry* entry = s_files.Find(fileId);
    if (entry) return entry;
    DownloadRequest(1, &fileId, DOWNLOAD_FLAG_HIGH_PRIORITY);
    entry = new (ALLOC(sizeof(StoreFileEntry))) StoreFileEntry{fileId, nullptr, 0, {}};
    // The slots are set up on first use and must exist before the first entry is added.
    if (!s_files.SlotCount()) s_files.SetSlotCount(FILE_SLOTS);
    s_files.Add(entry, HashDword(&fileId));
    return entry;
}

} // namespace

const CodedString* StorePriceText(unsigned currency, float price) {
    char16_t digits[32];
    StrPrintf(digits, arrsize(digits), u"%.2f", (double)price);
    // Currency 2 is written with a decimal comma: 9.99 becomes 9,99. Currency 3 has a text of its
    // own and the remaining values share the plain one.
    if (currency == 2) {
        for (char16_t* c = digits; *c; ++c)
            if (*c == u'.') *c = u',';
        return TextEncode(TEXT_PRICE_CURRENCY_2, TEXT_PARAM_STRING, digits, 0);
    }
    return TextEncode(currency == 3 ? TEXT_PRICE_CURRENCY_3 : TEXT_PRICE, TEXT_PARAM_STRING, digits, 0);
}

const CodedString* StorePriceRecordText(const ShopPriceRecord& record) {
    // Currency 0 means none is settled yet, so the prices of currencies 2 and 3 are joined into
    // one text and salePrice plays no part.
    if (!record.currency) {
        const CodedString* text = TextConcatId(StorePriceText(2, record.prices[2]), TEXT_JOIN);
        return TextConcatCoded(text, StorePriceText(3, record.prices[3]));
    }
    // An unknown currency falls back to 1, which also keeps the index inside the price array.
    unsigned currency = record.currency < NET_SHOP_CURRENCIES ? record.currency : 1;
    const CodedString* price = StorePriceText(currency, record.prices[currency]);
    // Zero or less means there is no second price. Otherwise the regular price goes in as
    // parameter 10 and the current price as 11: with salePrice 9.99 and a price of 4.99, those are
    // the two in that order.
    if (record.salePrice <= 0) return price;
    return TextEncode(TEXT_SALE, TEXT_PARAM_CODED_10, StorePriceText(currency, record.salePrice), TEXT_PARAM_CODED_11,
                      price, 0);
}

uint32_t StoreCatalogId(unsigned item) {
    // The bounds test protects the table, so an index past its end gets the fallback id instead.
    return item < CONST_STORE_ITEMS ? s_catalogIds[item] : CATALOG_ID_OTHER;
}

void StoreClickSound() {
    UiPlaySoundFile(FILE_CLICK_SOUND);
}

// The caller owns the returned material and has to close it, as SetPicture does. The texture
// handle is needed only until the material has been made.
HGrMaterial StoreMaterialCreate(uint32_t fileId, uint32_t blend) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureLoad(path, 48);
    const uint32_t op = 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &blend, nullptr, nullptr, 0x20003E0, 0);
    HandleCloseSafe(texture);
    return material;
}

// Moves a file one step on and never waits: 1 means it is loaded, 0 means the caller can ask again
// later. The release flag counts only in the call that finds the file ready, because a loaded
// entry returns before reaching it.
unsigned StoreFileRequest(uint32_t fileId, bool release) {
    StoreFileEntry* entry = Request(fileId);
    if (entry->loaded) return 1;
    // A failed open leaves the handle null, so the next call tries again. A file that opens but is
    // not ready keeps its handle for that next call.
    if (!entry->file && !(entry->file = FileOpenId(fileId, FILE_OPEN_READ, nullptr))) return 0;
    if (!FileIsReady(entry->file)) return 0;
    // The mark is set before the broadcast, so a listener that asks for the same file gets 1 at
    // once and sets off no second broadcast. The handle is closed only after the listeners have
    // run.
    entry->loaded = 1;
    FrameBroadcastMsg(STORE_MSG_FILE_LOADED, (const void*)(uintptr_t)fileId, nullptr);
    if (release) {
        HandleClose(entry->file);
        entry->file = nullptr;
    }
    return 1;
}

// Requests the art of those items in the category that belong to the store's region or, with
// subKind 0, to all regions. The handles stay open until StoreFileReleaseAll, since no release is
// asked for. Items that share a file share its entry too.
void StoreFilePrefetchCategory(unsigned category) {
    unsigned region = StoreRegion();
    ConstStoreCategory items = ConstStoreGetCategory(category);
    for (unsigned i = 0; i < items.count; ++i) {
        const ConstStoreItem* item = items.first[i];
        if (item->subKind != region && item->subKind != 0) continue;
        for (uint32_t fileId : item->fileIds)
            if (fileId) StoreFileRequest(fileId, false);
    }
}

void StoreFileReleaseAll() {
    // Takes the head until the table is empty, which avoids stepping from an entry that has just
    // been freed. The entry must leave the table before its memory goes, as the link lies inside
    // it. The handle may be null here, for files not opened or already released.
    while (StoreFileEntry* entry = s_files.Head()) {
        HandleCloseSafe(entry->file);
        s_files.Remove(entry);
        MemFree(entry);
    }
}

namespace {

constexpr uint32_t s_skinFiles[2] = {200552, 200554};
constexpr float SKIN_PADDING = 5;
constexpr uint32_t FILE_HOVER_BORDER = 296963;
constexpr unsigned HOVER_LAYER = 5;
constexpr float HOVER_CORNER = 5;
constexpr uint32_t FILE_BADGE = 366331;
constexpr TextStringId TEXT_BADGE_FIRST = 88096, TEXT_BADGE_SECOND = 80522;
constexpr float BADGE_SIDE = 128, BADGE_INSET = 5;
constexpr float SLIDE_SECONDS = 0.25f, SLIDE_END = 0.98f;

void ArtPath(uint32_t fileId, char16_t (&path)[FILE_ID_PATH_CHARS]) {
    FileIdToPath(fileId, path);
}

} // namespace

// A border of the skin art around the content; class flag bit 0 picks the second art.
unsigned StoreSkinProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // The border is added only when both of the two lowest layer bits are marked for
        // rebuilding.
        if ((build.invalid & 3) != 3) break;
        char16_t path[FILE_ID_PATH_CHARS];
        ArtPath(s_skinFiles[hdr->classFlags & 1], path);
        // The border reaches out by a different amount on each side. A client area from 100 to 300
        // across and 50 to 150 down gives a rectangle from 87 to 311 and from 24 to 166.
        const MathRect rect = {build.client.x0 - 13, build.client.y0 - 26, build.client.x1 + 11, build.client.y1 + 16};
        FrameAddArtBorder(hdr->frameId, &rect, path, {128, 128}, 7, 18, 0, nullptr);
        break;
    }
    case FRAME_MSG_GET_PADDING: {
        float* padding = (float*)result;
        for (unsigned side = 0; side < 4; ++side)
            padding[side] = SKIN_PADDING;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// A border of the hover art around the content while the mouse is over the frame.
unsigned StoreHoverBorderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // The invalid mask has one bit per layer, so layer 5 is bit value 32. When the mouse is
        // elsewhere nothing is added, and the rebuilt layer is left without a border.
        if (!(build.invalid & 1u << HOVER_LAYER) || !FrameIsMouseOver(hdr->frameId)) break;
        char16_t path[FILE_ID_PATH_CHARS];
        ArtPath(FILE_HOVER_BORDER, path);
        const MathRect rect = {build.client.x0 - 4, build.client.y0 - 4, build.client.x1 + 4, build.client.y1 + 4};
        const float corners[4] = {HOVER_CORNER, HOVER_CORNER, HOVER_CORNER, HOVER_CORNER};
        FrameAddArtTiled(hdr->frameId, &rect, corners, path, {32, 32}, 14, 26, HOVER_LAYER, nullptr);
        break;
    }
    // The mouse message only marks the frame for rebuilding; the layer code above then decides
    // whether the border is wanted.
    case FRAME_MSG_MOUSE_OVER: FrameInvalidate(hdr->frameId); break;
    }
    return FrameDefProc(hdr, data, result);
}

unsigned StoreBadgeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // Here data points at the creation parameter itself, which is used as a plain flag.
        TextStringId text = *(const uintptr_t*)data ? TEXT_BADGE_SECOND : TEXT_BADGE_FIRST;
        FrameCreate(hdr->frameId, 0x24000, 0, CtlTextProc, (uintptr_t)TextEncodeId(text), nullptr);
        break;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1)) break;
        char16_t path[FILE_ID_PATH_CHARS];
        ArtPath(FILE_BADGE, path);
        FrameAddArt(hdr->frameId, &build.frame, path, {128, 128}, {0, 0}, {128, 128}, 7, 18, 0, nullptr);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        // The inset of 5 on each edge leaves the text 118 by 118 of the badge's fixed 128 by 128.
        FrameMarginsInset(BADGE_INSET, EDGE_FLAGS, &margins);
        FrameSetMargins(FrameGetChild(hdr->frameId, 0), FILL_H | FILL_V, &margins, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = BADGE_SIDE;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

namespace {

// The slide's rectangle runs from the start to the end once, offset along a closed curve of half the start size.
class CSlide : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The parameters are copied, because the sender's record may be a local that is gone once
        // the notification returns.
        m_param = **(const StoreSlideParam* const*)data;
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
        // Placed at once, so the slide already stands at its start before the first prepare
        // message arrives.
        Place();
    }
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1)) return;
        char16_t path[FILE_ID_PATH_CHARS];
        ArtPath(m_param.fileId, path);
        FrameAddArt(m_frameId, &build.frame, path, {256, 256}, {0, 0}, {256, 256}, 7, 18, 0, nullptr);
    }
    void OnFramePrepare(void* data) override {
        // Once the end is reached the frame only fades; a prepare message that still arrives must
        // not move it or start a second fade.
        if (m_done) return;
        MathSmoothDamp(&m_t, ((const FrameMsgPrepare*)data)->elapsed);
        Place();
        // The smoothing only creeps up on its target, so 0.98 already counts as arrival.
        if (m_t.value <= SLIDE_END) return;
        m_done = true;
        // The fade starts from the opacity the frame has now and destroys the frame when it is
        // over, so nobody else needs to remove the slide.
        FrameFadeOpacity(m_frameId, FrameGetOpacity(m_frameId), 0, SLIDE_SECONDS, FRAME_FADE_DESTROY);
        FrameUnregisterMsg(m_frameId, FRAME_MSG_PREPARE);
    }

private:
    void Place() {
        // The position is a straight mix of start and end plus a swing that is zero at both ends.
        // At t = 0 the frame has the start rectangle, at t = 1 it is a square of endSide at the
        // end position. At t = 0.25 the swing is half the start width towards smaller x and half
        // the start height towards larger y; at 0.5 it is zero, and at 0.75 it is reversed.
        float t = m_t.value, angle = 2 * std::numbers::pi_v<float> * t;
        auto mix = [t](float a, float b) { return a + (b - a) * t; };
        const StoreSlideParam& p = m_param;
        Vec2 size = {mix(p.size.x, p.endSide), mix(p.size.y, p.endSide)};
        Vec2 position = {mix(p.position.x, p.endPosition.x) +
                             std::cos(angle + std::numbers::pi_v<float> / 2) * p.size.x / 2,
                         mix(p.position.y, p.endPosition.y) + std::sin(angle) * p.size.y / 2};
        FrameSetRect(m_frameId, position, size);
    }

    StoreSlideParam m_param = {};
    // Progress runs from 0 towards 1, and Place reads it as the mixing factor.
    SmoothDampState m_t = {SLIDE_SECONDS, 0, 1, 0};
    bool m_done = false;
};

} // namespace

unsigned StoreSlideProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CSlide>(hdr, data, result);
}

// A mark-up text showing a price record.
unsigned StoreMarkupTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        // The base control takes a coded text, not a price record, so the parameter is converted
        // before the base sees it. A null record gives an empty parameter.
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = CtlTextMlProc;
        const ShopPriceRecord* record = (const ShopPriceRecord*)create.createParam;
        *create.baseCreateParam = record ? (uintptr_t)StorePriceRecordText(*record) : 0;
        return 0;
    }
    // Later changes take the same conversion and are passed to the text control as its own
    // message; the record is read only during this call.
    case STORE_PRICE_MSG_SET:
        FrameSendMsg(hdr->frameId, CTL_TEXTML_MSG_SET_CODED, (void*)StorePriceRecordText(*(const ShopPriceRecord*)data),
                     nullptr);
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// Mark-up brackets are refused: the quantity fields take digits.
unsigned StoreTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHAR) {
        // The low 16 bits of the key hold the character. Returning 1 ends the handling here, so a
        // bracket does not reach the control below.
        char16_t c = (char16_t)(((const FrameMsgKey*)data)->key & 0xFFFF);
        if (c == u'<' || c == u'>') return 1;
    }
    return FrameDefProc(hdr, data, result);
}

namespace {

constexpr unsigned CATEGORY_FACES = 5;
constexpr uint32_t s_faceFiles[CATEGORY_FACES] = {200541, 200542, 200543, 200544, 200547};
constexpr unsigned FACE_IMAGES = 4; // normal, hover, pressed, pulse
constexpr unsigned FACE_IMAGE_PULSE = 3;
constexpr uint32_t TEXT_HOVER = 0xFFFFFFFF, TEXT_ENABLED = 0xFFDCDCDC, TEXT_DISABLED = 0xFF808080;
constexpr uint32_t DISABLED_TINT = 0x8F8F8F8F;
constexpr unsigned CATEGORY_TEXT_STYLE = 7;

// The numbers must stay consecutive, because StoreCategoryButtonProc recognises them by their
// range.
enum : unsigned {
    CATEGORY_MSG_PRESS = 84,
    CATEGORY_MSG_PULSE = 85,
    CATEGORY_MSG_DATA = 86,
};

// Each list is made by Faces when a button first needs it and is then shared by all buttons with
// that face.
HFrameImageList s_faces[CATEGORY_FACES];

// A button is a square face with a label beside it; the style bits decide the art and the side on
// which the square stands. Hover, enabling and presses change the state and invalidate the frame,
// and OnFrameBuildLayers draws the face from that state. While pulsing, prepare messages fade a
// second image over the face.
class CCategoryButton : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The creation parameter is passed straight on as the label's text. The label must exist
        // before RefreshColor, which sends it the colour.
        FrameId text = FrameCreate(m_frameId, 0, 0, CtlTextProc, *(const uintptr_t*)data, nullptr);
        if (LeftSquare()) FrameSetTextStyle(text, CATEGORY_TEXT_STYLE);
        RefreshColor();
    }
    void OnFrameDestroy() override { FrameUnregisterMsg(m_frameId, FRAME_MSG_PREPARE); }
    void OnFrameEnable(void*) override { RefreshColor(); }
    void OnFrameMouseHover(void*) override { RefreshColor(); }
    void OnFrameMouseDown(void* data) override {
        if (((const FrameMouseMsg*)data)->button == FRAME_BUTTON_LEFT) Press();
    }
    void OnFramePrepare(void* data) override {
        MathSmoothDamp(&m_pulse, ((const FrameMsgPrepare*)data)->elapsed);
        // The value only approaches its target, so the direction turns at 0.9 and 0.1 instead of
        // at the ends.
        if (m_pulse.value > 0.9f && m_pulse.target == 1) m_pulse.target = 0;
        if (m_pulse.value < 0.1f && m_pulse.target == 0) m_pulse.target = 1;
        // The model exists only after the layers have been rebuilt with the pulse on. A value of
        // 0.5 gives an alpha of 127, as the fraction is cut off.
        if (m_pulseModel) GrModelSetAlpha(m_pulseModel, (unsigned)(m_pulse.value * 255));
    }
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1)) return;
        float side = build.height;
        // The face is a square with the button's height as its side, set against the left or right
        // edge.
        MathRect square = build.client;
        if (LeftSquare())
            square.x1 = square.x0 + side;
        else
            square.x0 = square.x1 - side;
        HFrameImageList faces = Faces();
        HGrModel face = nullptr;
        FrameAddImage(m_frameId, &square, faces, FaceState(), 0, &face);
        // The tint needs the model that the image call returned, so a missing face is left alone.
        if (face && !FrameIsEnabled(m_frameId)) GrModelSetColor(face, &DISABLED_TINT);
        // The earlier model belongs to the layers now being replaced, so the pointer is cleared
        // and set again only while the button pulses.
        m_pulseModel = nullptr;
        if (m_pulsing) FrameAddImage(m_frameId, &square, faces, FACE_IMAGE_PULSE, 1, &m_pulseModel);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        // The label gets the width beside the square and lies against it on the same side.
        FrameMarginsInset(layout.height, LeftSquare() ? LEFT : RIGHT, &margins);
        FrameSetMargins(FrameGetChild(m_frameId, 0), (LeftSquare() ? LEFT : RIGHT) | CENTER, &margins, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        MathRect room = {0, 0, 1e6f, 1e6f};
        Vec2 text = {0, 0};
        FrameMarginsOccupy(FrameGetChild(m_frameId, 0), LEFT | BOTTOM, &room, &text, nullptr);
        // The width is the square plus the label: a height of 40 and a label 90 wide give 130.
        measure.size[0] = measure.height + text.x;
        measure.size[1] = std::max(measure.height, text.y);
    }

    unsigned OnClassMsg(unsigned msgId, void* data) {
        switch (msgId) {
        case CATEGORY_MSG_PRESS: Press(); return 1;
        case CATEGORY_MSG_PULSE:
            // Data other than null starts the pulse and null stops it. A repeated start does not
            // set the running pulse back, and the prepare message is registered and dropped once
            // per change.
            if (data && !m_pulsing) {
                m_pulsing = true;
                m_pulse = {0.5f, 0, 1, 0};
                FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
            } else if (!data && m_pulsing) {
                m_pulsing = false;
                FrameUnregisterMsg(m_frameId, FRAME_MSG_PREPARE);
                // Cleared at once, so that no alpha is set on a model the coming rebuild replaces.
                m_pulseModel = nullptr;
            }
            FrameInvalidate(m_frameId);
            return 1;
        // Sets the checked state without notifying the parent or playing the click, unlike Press.
        case CATEGORY_MSG_DATA:
            m_pressed = data != nullptr;
            FrameInvalidate(m_frameId);
            return 1;
        }
        return 0;
    }

private:
    // True if either of the two styles is set; the other styles put the square on the right.
    bool LeftSquare() const { return FrameTestStyles(m_frameId, 0x1000 | 0x10000) != 0; }
    unsigned FaceState() const {
        // Hover comes before the checked state, so a checked tab under the mouse shows the hover
        // face. Buttons with the square on the right do not show the pressed face.
        if (FrameIsMouseOver(m_frameId)) return 1;
        return m_pressed && LeftSquare() ? 2 : 0;
    }
    HFrameImageList Faces() const {
        // The first matching style wins, so the order matters if several are set. Without a match
        // the first art is used, with the square on the right.
        unsigned face = FrameTestStyles(m_frameId, 0x1000)    ? 0
                        : FrameTestStyles(m_frameId, 0x10000) ? 4
                        : FrameTestStyles(m_frameId, 0x4000)  ? 2
                        : FrameTestStyles(m_frameId, 0x2000)  ? 1
                        : FrameTestStyles(m_frameId, 0x8000)  ? 3
                                                              : 0;
        if (!s_faces[face]) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(s_faceFiles[face], path);
            s_faces[face] =
                FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {64, 64}, {128, 128}, path, FACE_IMAGES);
        }
        return s_faces[face];
    }
    void RefreshColor() {
        // Disabled outranks hover: a disabled button keeps its grey text under the mouse.
        uint32_t color = !FrameIsEnabled(m_frameId)    ? TEXT_DISABLED
                         : FrameIsMouseOver(m_frameId) ? TEXT_HOVER
                                                       : TEXT_ENABLED;
        FrameSendMsg(FrameGetChild(m_frameId, 0), CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        FrameInvalidate(m_frameId);
    }
    // Reached by a left click and by message 84, so a press from code has the same effects as one
    // from the user. The state is set before the parent is notified, so the parent's handler may
    // already clear it again with message 86.
    void Press() {
        m_pressed = true;
        FrameNotify(m_frameId, 7, nullptr, nullptr);
        FrameInvalidate(m_frameId);
        StoreClickSound();
    }

    SmoothDampState m_pulse = {0.5f, 0, 1, 0};
    HGrModel m_pulseModel = nullptr;
    bool m_pulsing = false;
    // The tabs' checked state: a press sets it, message 86 sets or clears it.
    bool m_pressed = false;
};

} // namespace

unsigned StoreCategoryButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The class messages need a live instance; otherwise they go to the general handling with the
    // rest.
    if (hdr->msgId >= CATEGORY_MSG_PRESS && hdr->msgId <= CATEGORY_MSG_DATA && hdr->param && *hdr->param &&
        static_cast<CCategoryButton*>(UiCtlInstanceGet(*hdr))->OnClassMsg(hdr->msgId, data))
        return 0;
    return UiCtlInstanceProc<CCategoryButton>(hdr, data, result);
}
