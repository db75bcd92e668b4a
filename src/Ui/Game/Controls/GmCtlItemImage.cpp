/*
 * Draws an item as a stack of textured quads and covers it with a loading frame until the icon's
 * file exists. Class init builds materials and quads shared through s_art; an instance keeps only
 * its models, its icon material and its state. Messages change the state and invalidate the frame,
 * and the next layer build recreates the icon and adds the quads that the flags ask for. The
 * loading frame polls for the file on a timer, then fades and notifies its parent, which
 * invalidates itself to pick up the icon. Item ids are checked against the item client at each
 * use, because an item can vanish while it is shown.
 */
#include "Ui/Game/Controls/GmCtlItemImage.h"

#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Game/Controls/GmCtlShell.h"

namespace {

// Six fixed slots plus four digit slots, SLOT_DIGIT to SLOT_DIGIT + 3. It must grow together with
// the Slot enum and STACK_SHOWN_MAX.
constexpr unsigned ITEM_MODELS = 10;
constexpr unsigned STACK_SHOWN_MAX = 9999; // four digit cells
constexpr unsigned LAYER_BUILT = 0x20;
constexpr unsigned PREF_FLAG_ITEM_RARITY = 88;
constexpr uint32_t ICON_STATE = 0x19A;
constexpr uint32_t TEXTURE_OP = 7;
constexpr uint32_t TEXTURE_LOAD_FLAGS = 0x30;
constexpr uint32_t MATERIAL_FORMAT = 0x20003E2;
constexpr uint32_t QUAD_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
constexpr float LOADING_SECONDS = 0.1f, FADE_SECONDS = 0.75f;
constexpr unsigned LOADING_ART = 257172;
constexpr unsigned LOADING_STYLE = 0x80;

// Item flags the frame's colour reads.
enum : uint32_t {
    ITEM_FLAG_UNIQUE = 0x10,
    ITEM_FLAG_UNIQUE_RED = 0x10000000,
    ITEM_FLAG_RARE = 0x400000,
    ITEM_FLAG_GOLD = 0x20000,
};

enum Material : unsigned { FRAME_A, BADGE_A, KEY_LABEL, SUBSTITUTE, BADGE_B, OVERLAY, DIGITS, MATERIALS };
struct MaterialArt {
    uint32_t fileId, state;
};
const MaterialArt kMaterialArt[MATERIALS] = {{108152, 0x99A}, {107278, 0x19A}, {143031, 0x99A}, {197730, 0x19A},
                                             {337391, 0x19A}, {108154, 0x99A}, {107278, 0x99A}};

enum Slot : unsigned { SLOT_FRAME, SLOT_KEY, SLOT_ICON, SLOT_OVERLAY, SLOT_BADGE_A, SLOT_BADGE_B, SLOT_DIGIT };
// Position rectangles are measured from the top, in units of the scale; cells of an art grid of art size by cell
// size.
struct SlotArt {
    // May reach outside 0 to 1: the key label starts at y -0.03125, so its quad sticks out
    // slightly above the frame.
    MathRect rect;
    float artW, artH, cellW, cellH;
    bool insets;
    // The cell baked into the geoset's texture coordinates. Show reaches other cells by shifting
    // from this one.
    unsigned cell;
    // MATERIALS marks the icon slot, whose material belongs to the instance and so must not be
    // used as an index into s_art.materials.
    Material material;
};
// Slots from SLOT_DIGIT on are computed: each digit starts 0.1875 right of the one before but is
// 0.3125 wide, so neighbours overlap. Digit 2 spans x 0.375 to 0.6875.
SlotArt Slot(unsigned slot) {
    static const SlotArt kSlots[SLOT_DIGIT] = {
        {{0, 0, 0.734375f, 1.0f}, 128, 128, 52, 64, true, 0, FRAME_A},
        {{0.34375f, -0.03125f, 0.84375f, 0.46875f}, 128, 128, 24, 24, false, 0, KEY_LABEL},
        {{0, 0, 0.8125f, 1.0f}, 1, 1, 0.8125f, 1, false, 0, MATERIALS},
        {{0, 0, 0.734375f, 1.0f}, 128, 128, 52, 64, true, 0, OVERLAY},
        {{0.4375f, 0.0625f, 0.75f, 0.375f}, 128, 64, 20, 20, false, 11, BADGE_A},
        {{0.3125f, 0, 0.8125f, 0.5f}, 32, 32, 32, 32, false, 0, BADGE_B},
    };
    if (slot < SLOT_DIGIT) return kSlots[slot];
    float k = (float)(slot - SLOT_DIGIT);
    return {{0.1875f * k, 0.625f, 0.1875f * k + 0.3125f, 0.9375f}, 128, 64, 20, 20, false, 0, DIGITS};
}

// The texture origin of a cell of a slot's grid.
Vec2 CellOrigin(const SlotArt& art, unsigned cell) {
    // Truncation drops the unused rest of the art: 24 pixel cells in a 128 pixel square give 5 by
    // 5, so cells 0 to 24 are valid. In the digit art, 6 columns by 3 rows, cell 7 is column 1 of
    // row 1 and its origin is (0.15625, 0.3125).
    unsigned columns = (unsigned)(art.artW / art.cellW), rows = (unsigned)(art.artH / art.cellH);
    ASSERT_TEXT(cell < columns * rows, "imageIndex < (imageCounts.x * imageCounts.y)");
    return {(float)(cell % columns) * art.cellW / art.artW, (float)(cell / columns) * art.cellH / art.artH};
}

// Shared by all instances. The item image's class messages fill the materials and geosets; the
// loading frame's class messages create and close the image list.
struct ClassArt {
    HGrMaterial materials[MATERIALS];
    HGrGeoset geosets[ITEM_MODELS];
    HFrameImageList loading;
};
ClassArt s_art;

HGrMaterial IconMaterial(HGrTexture texture, uint32_t state) {
    const int32_t transform = 0;
    return GrMaterialCreate(1, &texture, &TEXTURE_OP, &state, nullptr, &transform, MATERIAL_FORMAT, 0);
}

// Builds one slot's quad in units of the scale, once per class init; the assertion catches a
// second build that would lose the first handle.
HGrGeoset SlotGeoset(unsigned slot) {
    ASSERT_TEXT(slot < ITEM_MODELS, "modelIndex < ITEM_MODELS");
    ASSERT_TEXT(!s_art.geosets[slot], "!sm_iconGeosets[modelIndex]");
    SlotArt art = Slot(slot);
    Vec2 origin = CellOrigin(art, art.cell);
    float u0 = origin.x, v0 = origin.y;
    float u1 = u0 + art.cellW / art.artW, v1 = v0 + art.cellH / art.artH;
    if (art.insets) {
        // Half a texel is cut from each side so that filtering doesn't pull in the neighbouring
        // cell. The frame's u range, 0 to 0.40625, becomes 0.00390625 to 0.40234375.
        u0 += 0.5f / art.artW, v0 += 0.5f / art.artH, u1 -= 0.5f / art.artW, v1 -= 0.5f / art.artH;
    }
    // Frame coordinates grow upwards: the top edge of the rectangle is 1 - y0.
    const MathRect& r = art.rect;
    // Position and texture coordinate per vertex, in the order GR_FVF_POSITION, GR_FVF_TEXCOORD0.
    // The lower edge takes v1, since v grows downwards in the art while y grows upwards.
    const float vertices[4][5] = {{r.x0, 1 - r.y1, 0, u0, v1},
                                  {r.x1, 1 - r.y1, 0, u1, v1},
                                  {r.x1, 1 - r.y0, 0, u1, v0},
                                  {r.x0, 1 - r.y0, 0, u0, v0}};
    static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    return GrGeosetCreate(4, QUAD_FVF, vertices, 6, kIndices, 0);
}

void ClassInit() {
    for (unsigned i = 0; i < MATERIALS; ++i) {
        const MaterialArt& art = kMaterialArt[i];
        // A missing file is the graphics core's transparent placeholder until it arrives.
        if (!FileExistsId(nullptr, art.fileId, 0))
            LogMsgA(LOG_TYPE_ERROR, "GmCtlItemImage: art %u missing", art.fileId);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(art.fileId, path);
        HGrTexture texture = GrTextureLoad(path, TEXTURE_LOAD_FLAGS);
        s_art.materials[i] = IconMaterial(texture, art.state);
        HandleClose(texture);
    }
    for (unsigned slot = 0; slot < ITEM_MODELS; ++slot)
        s_art.geosets[slot] = SlotGeoset(slot);
}

void ClassTerm() {
    for (HGrMaterial& material : s_art.materials)
        HandleCloseSafe(material);
    for (HGrGeoset& geoset : s_art.geosets)
        HandleCloseSafe(geoset);
    // SlotGeoset asserts that its entry is empty, so a later class init needs the handles cleared
    // as well as closed.
    s_art = {};
}

// Whether the item client holds the item: the server removes items that windows still show.
bool Known(unsigned type, uint32_t id) {
    return type != GM_CTL_ITEM_TYPE_ITEM || ItemCliValidate(id);
}

// The model file and flags word of an item of a kind; none for an item the client no longer holds.
void ItemFile(unsigned type, uint32_t id, uint32_t* fileId, uint32_t* flags) {
    switch (type) {
    case GM_CTL_ITEM_TYPE_ITEM: {
        if (!Known(type, id)) {
            *fileId = 0, *flags = 0;
            return;
        }
        const ItemCliData* data = ItemCliGetData(id);
        *fileId = data->modelFileId, *flags = data->flags;
        return;
    }
    case GM_CTL_ITEM_TYPE_PVP_ITEM: {
        const ItemPvpItem* item = ConstItemPvpGetItem(id);
        *fileId = item->fileId, *flags = item->flags;
        return;
    }
    case GM_CTL_ITEM_TYPE_PVP_UNLOCK: {
        const ItemPvpUnlock* unlock = ConstItemPvpGetUnlock(id);
        *fileId = unlock->fileId, *flags = unlock->flags;
        return;
    }
    default: ASSERT_SWITCH(type);
    }
}

// Requires a nonzero item id and a real kind. An item without a file counts as not available.
bool IconAvailable(uint32_t itemId, unsigned type) {
    ASSERT(itemId && type < GM_CTL_ITEM_TYPES);
    uint32_t fileId = GmCtlItemImageGetFileId(type, itemId);
    return fileId && FileExistsId(nullptr, fileId, 0);
}

// Lives on the stack of OnBuildLayers, so the loading frame copies what it needs while it handles
// its create message.
struct LoadingCreate {
    uint32_t itemId;
    HGrMaterial material;
    unsigned type;
};

struct ItemImage;
void GmCtlItemImageUpdateTip(const ItemImage& image);

// One instance per frame. m_iconMaterial and the filled entries of m_models are owned references,
// released in OnDestroy.
struct ItemImage : CtlInstance {
    uint32_t m_flags = 0;
    unsigned m_key = 0;
    HGrMaterial m_iconMaterial = nullptr;
    HGrModel m_models[ITEM_MODELS] = {};
    uint32_t m_itemId = 0;
    Vec2 m_size = {1, 1};
    unsigned m_iconVariant = 0;
    // -1 means no override; 0 is a real override that hides the stack count.
    uint32_t m_stackCountOverride = (uint32_t)-1;
    unsigned m_type = GM_CTL_ITEM_TYPES;

    // With a null parameter the defaults stand: item 0 of kind GM_CTL_ITEM_TYPES, which draws as
    // an empty cell.
    void OnCreate(uintptr_t param) {
        if (const GmCtlItemImageCreate* create = (const GmCtlItemImageCreate*)param) {
            m_flags = create->flags;
            m_iconVariant = create->iconVariant;
            m_itemId = create->itemId;
            m_type = create->type;
        }
        GmCtlItemImageUpdateTip(*this);
    }
    void OnDestroy() {
        for (HGrModel& model : m_models)
            HandleCloseSafe(model);
        HandleCloseSafe(m_iconMaterial);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = m_size.x;
        measure.size[1] = m_size.y;
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The loading frame is child 0. Rebuilding on its notification replaces the icon material
        // that was made before the file existed.
        if (notify.childCode == 0 && notify.notifyId == GM_CTL_ITEM_IMAGE_NOTIFY_LOADED) FrameInvalidate(m_frameId);
    }

    // The override wins for every kind. Without one, only an item that the client still holds has
    // a quantity; everything else counts 0 and shows no digits.
    unsigned StackCount() const {
        if (m_stackCountOverride != (uint32_t)-1) return m_stackCountOverride;
        return m_itemId && m_type == GM_CTL_ITEM_TYPE_ITEM && Known(m_type, m_itemId) ? ItemCliGetQuantity(m_itemId)
                                                                                      : 0;
    }

    // Changes the item only: flags, key label and stack override carry over to the new one, so a
    // caller that set an override must reset it itself.
    void SetItem(const GmCtlItemImageItem& item) {
        m_iconVariant = item.iconVariant;
        m_itemId = item.itemId;
        m_type = item.type;
        // A PvP item that resolves to no file is shown as an empty cell.
        if (m_itemId && m_type == GM_CTL_ITEM_TYPE_PVP_ITEM && !GmCtlItemImageGetFileId(m_type, m_itemId)) m_itemId = 0;
        FrameInvalidate(m_frameId);
        // The loading frame remembers the old item's id. Removing it lets the next build create
        // one for the new item if that needs it.
        if (FrameId loading = FrameGetChild(m_frameId, 0)) FrameDestroy(loading);
        GmCtlItemImageUpdateTip(*this);
    }

    // Returns a reference that the caller must close. It needs a real kind and, for kind 0, an
    // item that the client holds.
    HGrTexture IconTexture() const {
        switch (m_type) {
        case GM_CTL_ITEM_TYPE_ITEM: return GmCtlShellGetItemIcon(m_itemId);
        case GM_CTL_ITEM_TYPE_PVP_ITEM: return GmCtlShellGetPvpItemIcon(m_itemId, m_iconVariant);
        case GM_CTL_ITEM_TYPE_PVP_UNLOCK: return GmCtlShellGetPvpUnlockIcon(m_itemId);
        default: ASSERT_SWITCH(m_type);
        }
    }

    // Creates the slot's model on first use and reuses it afterwards, ignoring the material from
    // then on. A slot whose material changes must therefore have its model closed and nulled
    // first, as OnBuildLayers does for the icon.
    HGrModel Model(unsigned slot, HGrMaterial material) {
        if (!m_models[slot]) m_models[slot] = GrModelCreate(1, &s_art.geosets[slot], &material, nullptr, nullptr);
        return m_models[slot];
    }

    // Needs a model made by Model before. The shared geometry stays untouched: size, art cell and
    // colour are all set on the instance's model.
    void Show(unsigned slot, unsigned cell, unsigned layer, float scale, uint32_t color = 0xFFFFFFFF) {
        HGrModel model = m_models[slot];
        ASSERT(model);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformScale(GR_TRANSFORM_WORLD, {scale, scale, 1});
        GrModelSetTransform(model, 0);
        SlotArt art = Slot(slot);
        Vec2 shift = {};
        if (art.material != MATERIALS) {
            Vec2 origin = CellOrigin(art, cell), first = CellOrigin(art, art.cell);
            // The shift is relative to the baked cell. Badge A is baked at cell 11 and shown at
            // cell 11, so it moves by 0; key cell 9 is baked at cell 0 and moves by (0.75,
            // 0.1875).
            shift = {origin.x - first.x, origin.y - first.y};
        }
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {shift.x, shift.y, 0});
        GrModelSetLocalTransform(model, 0);
        GrModelSetColor(model, &color);
        FrameAddModels(m_frameId, 1, &model, layer);
    }

    uint32_t FrameColor() const {
        if (!m_itemId || !UiCtlShellPrefGetFlag(PREF_FLAG_ITEM_RARITY)) return 0xFFFFFFFF;
        if (m_type != GM_CTL_ITEM_TYPE_ITEM && m_type != GM_CTL_ITEM_TYPE_PVP_ITEM) return 0xFFFFFFFF;
        uint32_t fileId, flags;
        ItemFile(m_type, m_itemId, &fileId, &flags);
        // The first match wins, so flags 0x420000, rare and gold together, give the rare colour
        // 0xFFAF78FF. The red bit counts only when ITEM_FLAG_UNIQUE is set too.
        if (flags & ITEM_FLAG_UNIQUE) return flags & ITEM_FLAG_UNIQUE_RED ? 0xFFED1C24 : 0xFF00FF00;
        if (flags & ITEM_FLAG_RARE) return 0xFFAF78FF;
        if (flags & ITEM_FLAG_GOLD) return 0xFFFFD232;
        return 0xFFFFFFFF;
    }

    // Recreates the icon from the current state, makes absent models, then shows the parts in use.
    // The models come first because Show asserts that its slot has one.
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & LAYER_BUILT)) return;
        HandleCloseSafe(m_models[SLOT_ICON]);
        m_models[SLOT_ICON] = nullptr;
        HandleCloseSafe(m_iconMaterial);
        m_iconMaterial = nullptr;
        Model(SLOT_FRAME, s_art.materials[FRAME_A]);
        Model(SLOT_OVERLAY, s_art.materials[OVERLAY]);
        // An item the client no longer holds is drawn as unknown: the substitute art, no stack, nothing loading.
        bool known = Known(m_type, m_itemId);
        if (m_itemId) {
            if ((m_flags & GM_CTL_ITEM_IMAGE_SUBSTITUTE) || !known) {
                // A duplicate, so that closing m_iconMaterial later releases this instance's
                // reference and not the class's.
                m_iconMaterial = (HGrMaterial)HandleDuplicate(s_art.materials[SUBSTITUTE]);
            } else {
                HGrTexture icon = IconTexture();
                ASSERT_TEXT(icon, "iconTexture");
                m_iconMaterial = IconMaterial(icon, ICON_STATE);
                HandleClose(icon);
            }
            // The overlay comes up again here, but Model returns the one already made. The key,
            // badge and digit models exist for any nonempty cell, whether shown or not.
            for (unsigned slot = SLOT_KEY; slot < ITEM_MODELS; ++slot)
                Model(slot, slot == SLOT_ICON ? m_iconMaterial : s_art.materials[Slot(slot).material]);
        }

        // Ten ninths of the width is the height of the unit square: at width 90 the scale is 100,
        // the frame is about 73 wide and a fourth digit ends at 87.5, still inside.
        float scale = build.width * 10 / 9;
        if (!(m_flags & GM_CTL_ITEM_IMAGE_NO_FRAME)) {
            unsigned cell = m_flags & GM_CTL_ITEM_IMAGE_FRAME_2 ? 2 : m_flags & GM_CTL_ITEM_IMAGE_FRAME_3 ? 3 : 0;
            Show(SLOT_FRAME, cell, 1, scale, cell ? 0xFFFFFFFF : FrameColor());
        }
        // The first matching flag decides: dimmed together with OVERLAY_1 gives cell 2. Cell 0 is
        // drawn even without a flag, for an empty cell as well.
        unsigned overlay = m_flags & GM_CTL_ITEM_IMAGE_FRAME_3     ? 3
                           : m_flags & GM_CTL_ITEM_IMAGE_DIMMED    ? 2
                           : m_flags & GM_CTL_ITEM_IMAGE_OVERLAY_1 ? 1
                                                                   : 0;
        Show(SLOT_OVERLAY, overlay, 4, scale);
        if (!m_itemId) return;

        Show(SLOT_ICON, 0, 2, scale, m_flags & GM_CTL_ITEM_IMAGE_DIMMED ? 0xC0FFFFFF : 0xFFFFFFFF);
        if (m_flags & GM_CTL_ITEM_IMAGE_BADGE_B)
            Show(SLOT_BADGE_B, 0, 5, scale);
        else if (m_flags & GM_CTL_ITEM_IMAGE_BADGE_A)
            Show(SLOT_BADGE_A, 11, 5, scale);
        int keyCell = GmCtlItemImageKeyCell(m_key);
        if (m_key && keyCell >= 0) Show(SLOT_KEY, (unsigned)keyCell, 5, scale);
        if (m_flags & GM_CTL_ITEM_IMAGE_STACK) {
            unsigned digits[4];
            // A count of 250 fills slots SLOT_DIGIT to SLOT_DIGIT + 2 with 2, 5 and 0, from the
            // left edge on.
            unsigned count = GmCtlItemImageDigits(StackCount(), digits);
            for (unsigned k = 0; k < count; ++k)
                Show(SLOT_DIGIT + k, digits[k], 6, scale);
        }
        // Known is tested first because a removed item resolves to no file and would otherwise get
        // a loading picture over its substitute art. The child test prevents a second one on later
        // builds.
        if (known && !FrameGetChild(m_frameId, 0) && !IconAvailable(m_itemId, m_type)) {
            LoadingCreate record = {m_itemId, m_iconMaterial, m_type};
            FrameId loading =
                FrameCreate(m_frameId, LOADING_STYLE, 0, GmCtlItemImageLoadingProc, (uintptr_t)&record, nullptr);
            FrameSetLayer(loading, 1);
            FrameSetMouseFlags(loading, 0, 0xFFFFFFFF);
        }
    }
};

// The in-game view's tooltip of the image's item; the image sits in no bag slot.
void GmCtlItemImageUpdateTip(const ItemImage& image) {
    uint32_t itemId = Known(image.m_type, image.m_itemId) ? image.m_itemId : 0;
    GmCtlShellItemImageUpdateTooltip(image.m_frameId, image.m_flags, itemId, image.m_type, -1);
}

struct Loading {
    FrameId frameId;
    uint32_t itemId;
    HGrMaterial material; // its own reference
    unsigned type;
};

} // namespace

// For a composite item the record's number is an id that the shell turns into a geometry file, so
// the shell must have been lent before.
uint32_t GmCtlItemImageGetFileId(unsigned type, uint32_t id) {
    uint32_t fileId, flags;
    ItemFile(type, id, &fileId, &flags);
    // The composite flag is the value 4; 0x10 is the unique-item bit that the frame's colour reads.
    if (fileId && (flags & ITEM_FLAG_COMPOSITE)) fileId = GmCtlShellGetItemGeometry(fileId);
    return fileId;
}

unsigned GmCtlItemImageDigits(unsigned count, unsigned digits[4]) {
    if (count < 2) return 0;
    if (count > STACK_SHOWN_MAX) count = STACK_SHOWN_MAX;
    unsigned n = count >= 1000 ? 4 : count >= 100 ? 3 : count >= 10 ? 2 : 1;
    // Fills from the last digit backwards: 250 writes 0, 5, 2 into entries 2, 1, 0. Entries from n
    // on stay unwritten, so callers must read only the returned number.
    for (unsigned k = n; k-- > 0; count /= 10)
        digits[k] = count % 10;
    return n;
}

// The results run from 0 to 21, within the key art's 25 cells. '1' gives 0, '0' gives 9, 0x60
// gives 0 again, 0x20 gives 10 and 0x2B gives 21.
int GmCtlItemImageKeyCell(unsigned c) {
    if (c >= '1' && c <= '9') return (int)(c - '1');
    if (c == '0' || c == '_') return 9;
    if (c >= 0x60 && c <= 0x68) return (int)(c - 0x60);
    if (c >= 0x20 && c <= 0x2B) return (int)(c - 0x20 + 10);
    return -1;
}

unsigned GmCtlItemImageProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: ClassInit(); break;
    case FRAME_MSG_CLASS_TERM: ClassTerm(); break;
    }
    // Class and frame messages go to the instance handler. The control's own ids must stay
    // contiguous from GET_ITEM to SET_SIZE, or this range test misroutes them.
    if (hdr.msgId < GM_CTL_ITEM_IMAGE_MSG_GET_ITEM || hdr.msgId > GM_CTL_ITEM_IMAGE_MSG_SET_SIZE)
        return CtlInstanceProc<ItemImage>(header, data, result);
    ItemImage& image = *static_cast<ItemImage*>(CtlInstanceGet(hdr));
    switch (hdr.msgId) {
    case GM_CTL_ITEM_IMAGE_MSG_GET_ITEM: *(uint32_t*)result = image.m_itemId; break;
    case GM_CTL_ITEM_IMAGE_MSG_GET_COUNT: *(uint32_t*)result = image.StackCount(); break;
    case GM_CTL_ITEM_IMAGE_MSG_SET_COUNT:
        // Small values travel in the data pointer itself, here and for the flags and key; items
        // and sizes are passed by address.
        image.m_stackCountOverride = (uint32_t)(uintptr_t)data;
        ASSERT(image.m_stackCountOverride <= ITEM_STACK_SIZE_MAX || image.m_stackCountOverride == (unsigned)-1);
        GmCtlItemImageUpdateTip(image);
        FrameInvalidate(hdr.frameId);
        break;
    case GM_CTL_ITEM_IMAGE_MSG_SET_FLAGS:
        image.m_flags = (uint32_t)(uintptr_t)data;
        FrameInvalidate(hdr.frameId);
        break;
    case GM_CTL_ITEM_IMAGE_MSG_SET_KEY:
        image.m_key = (unsigned)(uintptr_t)data;
        FrameInvalidate(hdr.frameId);
        break;
    case GM_CTL_ITEM_IMAGE_MSG_SET_ITEM:
        ASSERT(data);
        image.SetItem(*(const GmCtlItemImageItem*)data);
        break;
    case GM_CTL_ITEM_IMAGE_MSG_SET_SIZE:
        image.m_size = *(const Vec2*)data;
        FrameUpdateRect(hdr.frameId);
        break;
    }
    return FrameDefProc(header, data, result);
}

// Keeps its Loading record in the frame's parameter slot rather than through CtlInstance, so it
// creates and frees the record itself.
unsigned GmCtlItemImageLoadingProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    Loading* loading = hdr.param ? (Loading*)*hdr.param : nullptr;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_TEXT(!s_art.loading, "!sm_imageList");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(LOADING_ART, path);
        s_art.loading = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, TEXTURE_OP, 0, {56, 56}, {64, 64}, path, 1);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_art.loading);
        s_art.loading = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        const LoadingCreate* create = (const LoadingCreate*)*(const uintptr_t*)data;
        ASSERT_TEXT(create, "msg.createParam");
        loading = new (ALLOC(sizeof(Loading))) Loading{hdr.frameId, create->itemId, nullptr, create->type};
        ASSERT_TEXT(loading->itemId, "m_itemId");
        ASSERT_TEXT(loading->type < GM_CTL_ITEM_TYPES, "m_type < GM_CTL_ITEM_TYPES");
        ASSERT_TEXT(create->material, "m_material");
        // Its own reference, because the parent closes its icon material at each rebuild while
        // this frame may still exist.
        loading->material = (HGrMaterial)HandleDuplicate(create->material);
        *hdr.param = loading;
        FrameSetTimer(hdr.frameId, 0, LOADING_SECONDS);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (!loading) break;
        HandleClose(loading->material);
        // Freed without a destructor call, so Loading must stay trivially destructible and its
        // handle has to be closed by hand first.
        MemFree(loading);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_TIMER:
        if (!loading || ((const FrameMsgTimer*)data)->code != 0) break;
        if (IconAvailable(loading->itemId, loading->type)) {
            FrameFadeOpacity(hdr.frameId, 1, 0, FADE_SECONDS, 0);
            FrameNotify(hdr.frameId, GM_CTL_ITEM_IMAGE_NOTIFY_LOADED, nullptr, nullptr);
        } else {
            // Each failed check arms the next one 0.1 seconds later; success arms none, so the
            // polling ends with the fade.
            FrameSetTimer(hdr.frameId, 0, LOADING_SECONDS);
        }
        break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (loading && (build.invalid & 1)) FrameAddImage(hdr.frameId, &build.client, s_art.loading, 0, 0, nullptr);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}
