/*
 * Replaces the materials of drawn objects with flat debug ones. GrDebugCreate switches the
 * performance overlay for mode 1 and builds a set of solid-colour materials for modes 2 to 5.
 * Their draw info is read once, when the set is built, so that GrDebugSelect only has to pick an
 * entry from the object's flags and overwrite the ids and flags it was given. A set holds either
 * one pair of entries or six, and the selection tells the two layouts apart by that count.
 */
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgDxt.h"

namespace {

constexpr unsigned DEBUG_MAX_ENTRIES = 6;
constexpr uint32_t DEBUG_CLEAR_COLOR = 0x00000080;
constexpr uint32_t DEBUG_TRANSLUCENT = 0x4000000;

struct DebugEntry {
    CIGrMaterial* material = nullptr;
    uint32_t textureSetId = 0;
    uint32_t shaderId = 0;
    uint32_t shaderFlags = 0;
    uint32_t materialFlags = 0;
};

struct DebugLayer {
    uint32_t color;
    uint32_t op;
    uint32_t flags;
};

struct DebugMode {
    unsigned layerCount;
    DebugLayer layers[2];
    bool sharedTexture; // both layers sample one texture
    bool clearOverride;
};

// Row 0 is mode 2, so mode 4 uses the last row. Mode 5 has no row and is built from
// DEBUG_CLASS_COLORS.
const DebugMode DEBUG_MODES[] = {
    {1, {{0x202020, 3, 0}}, false, true},
    {2, {{0x202020, 3, 0}, {0x202020, 3, 0x400000}}, true, true},
    {2, {{0xE0E0FF, 0, 0x22}, {0x303040, 0, 0x400000}}, false, false},
};

// Six-entry objects: per pair, culled then double-sided.
const uint32_t DEBUG_CLASS_COLORS[DEBUG_MAX_ENTRIES] = {0xE0E0E0, 0x00A0FF, 0xFF0000, 0xFF0000, 0xE000E0, 0xE000E0};

// A 4 x 4 DXT1 image is a single block, so encoding one block fills the whole level. The texture
// takes over the bits, and the caller must release the returned reference.
IGrTexture* MakeSolidTexture(uint32_t color) {
    uint8_t** bits = ImgMemAlloc(GR_FORMAT_DXT1, {4, 4}, 1, nullptr);
    ImgDxtEncodeSolidColor(bits[0], color, false);
    return IGrTextureCreate(bits, GR_FORMAT_DXT1, {4, 4}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

class CIGrDebug : public HandleObject {
public:
    ~CIGrDebug() override {
        for (unsigned i = 0; i < m_count; ++i) {
            ASSERT(m_entries[i].material);
            m_entries[i].material->Release();
        }
    }

    void AddEntry(unsigned layerCount, IGrTexture* const* textures, const uint32_t* ops, const uint32_t* flags,
                  uint32_t materialFlags) {
        ASSERT(m_count < DEBUG_MAX_ENTRIES);
        // Two elements are enough because no mode has more than two layers.
        const int32_t texArray[2] = {-1, -1};
        CIGrMaterial* material =
            GrMaterialCreateInternal(layerCount, textures, ops, flags, texArray, nullptr, materialFlags, 0);
        ASSERT(material);
        DebugEntry& entry = m_entries[m_count++];
        // The set keeps the reference from the creation, and the destructor gives it back.
        entry.material = material;
        uint32_t sortOrder;
        GrMaterialGetDrawInfo(material, &entry.shaderId, &entry.shaderFlags, &entry.textureSetId, &entry.materialFlags,
                              &sortOrder);
    }

    // The order matters: GrDebugSelect expects the culled entry at the even index and the
    // double-sided one right after it.
    void AddPair(unsigned layerCount, IGrTexture* const* textures, const uint32_t* ops, const uint32_t* flags) {
        AddEntry(layerCount, textures, ops, flags, 0x100);
        AddEntry(layerCount, textures, ops, flags, 0x100 | GR_MATERIAL_DISABLE_CULLING);
    }

    unsigned m_count = 0;
    bool m_clearOverride = false;
    DebugEntry m_entries[DEBUG_MAX_ENTRIES];
};

// Expects a mode from 2 to 5, which GrDebugCreate checks. The reference taken here passes to the
// caller.
CIGrDebug* MakeDebug(unsigned mode) {
    CIGrDebug* debug = new (__FILE__, __LINE__) CIGrDebug;
    debug->AddRef();
    if (mode == 5) {
        const uint32_t op = 0, flags = 0x22;
        for (unsigned i = 0; i < DEBUG_MAX_ENTRIES; ++i) {
            IGrTexture* texture = MakeSolidTexture(DEBUG_CLASS_COLORS[i]);
            debug->AddEntry(1, &texture, &op, &flags, i & 1 ? 0x180 : 0x100);
            texture->Release();
        }
        return debug;
    }
    const DebugMode& desc = DEBUG_MODES[mode - 2];
    IGrTexture* textures[2] = {};
    uint32_t ops[2], flags[2];
    for (unsigned layer = 0; layer < desc.layerCount; ++layer) {
        if (layer && desc.sharedTexture) {
            textures[layer] = textures[0];
            // The extra reference balances the release loop below, which releases once per layer
            // even when both layers hold the same texture.
            textures[layer]->AddRef();
        } else {
            textures[layer] = MakeSolidTexture(desc.layers[layer].color);
        }
        ops[layer] = desc.layers[layer].op;
        flags[layer] = desc.layers[layer].flags;
    }
    debug->AddPair(desc.layerCount, textures, ops, flags);
    for (unsigned layer = 0; layer < desc.layerCount; ++layer)
        textures[layer]->Release();
    debug->m_clearOverride = desc.clearOverride;
    return debug;
}

} // namespace

HandleObject* GrDebugCreate(unsigned mode) {
    // Sent for every mode, so changing from mode 1 to another one turns the overlay off again. The
    // record goes to the current device, so there must be one.
    IGrDeviceQueueRecord(IGrDeviceGetCurrentId(), 1, DdiCmdPerfHud{mode == 1 ? 1u : 0u});
    if (mode < 2 || mode > 5) return nullptr;
    return MakeDebug(mode);
}

// Adds the colour flag as well as the colour, so a clear that asked for no colour gets one too.
// Sets without the override leave both values alone.
void GrDebugOverrideClear(HandleObject* debug, unsigned* flags, uint32_t* color) {
    if (!static_cast<CIGrDebug*>(debug)->m_clearOverride) return;
    *flags |= GR_CLEAR_COLOR;
    *color = DEBUG_CLEAR_COLOR;
}

// The flag parameters are input and output: the index is worked out from the object's own flags
// before they are overwritten.
void GrDebugSelect(HandleObject* object, uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* textureSetId,
                   uint32_t* materialFlags) {
    CIGrDebug* debug = static_cast<CIGrDebug*>(object);
    // This is 1 when bit 7 is set, which selects the double-sided entry.
    unsigned culling = (*materialFlags >> 7) & 1;
    unsigned index = culling;
    if (debug->m_count == DEBUG_MAX_ENTRIES) {
        // The material bits take precedence over translucency. For example, material flags 0x80
        // with a translucent shader give class 1 and index 2 * 1 + 1 = 3.
        unsigned cls = (*materialFlags & 0xE0000) ? 2 : (*shaderFlags & DEBUG_TRANSLUCENT) ? 1 : 0;
        index = 2 * cls + culling;
    }
    const DebugEntry& entry = debug->m_entries[index];
    ASSERT_TEXT(entry.material, "m_material");
    *shaderId = entry.shaderId;
    *shaderFlags = entry.shaderFlags;
    *textureSetId = entry.textureSetId;
    *materialFlags = entry.materialFlags;
}
