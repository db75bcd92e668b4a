/*
 * Holds one body part or item piece: a geometry file and up to four textures, found in a data
 * record by id. Set loads them, the SetTint methods add colours afterwards, and Blit draws them
 * into a model's textures. Where the cache had only a placeholder, a waiting bit stays set until
 * UpgradeTextures can swap in the real texture.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Composite/CompositeLocal.h"
#include "Const/ConstColor.h"

using namespace ICps;

namespace {
// A record holds two runs of five files, a geometry and four textures each; sex 1 starts at the
// second run.
constexpr unsigned FILE_SEX_1 = 5;

} // namespace

void CCompositeTint::Apply(HGrTexture texture) const {
    GrTextureAdjustColor(texture, values[0], values[1], values[2], values[3], values[4]);
}

// Clearing m_flags also switches off the tints, though their values stay.
void CCompositeComponent::Reset() {
    for (HGrTexture& texture : m_texture) {
        HandleCloseSafe(texture);
        texture = nullptr;
    }
    m_flags = m_variant = m_id = m_geometry = 0;
}

// Resets first, so tints must be set again after each call, and an id without a record leaves the
// part empty with m_id 0.
void CCompositeComponent::Set(unsigned id, unsigned sex, unsigned resolution, bool* waiting) {
    if (!id) FATAL("id");
    Reset();
    *waiting = false;
    const CpsDataItem* record = Record(id);
    if (!record) return;
    m_variant = sex == 1 ? FILE_SEX_1 : 0;
    const uint32_t* file = record->file + m_variant;
    m_flags = record->header & CPS_FLAG_OVERLAY ? (uint32_t)COMPONENT_OVERLAY : 0;
    if (resolution == 1) m_flags |= COMPONENT_REDUCED;
    // An item takes a tint only where its record has a second texture for that blit, or for blit 0
    // the flag that waives it; other parts can always be tinted.
    if ((record->header >> CPS_TYPE_SHIFT) >= CPS_TYPE_FIRST_ITEM) {
        if (file[2]) m_flags |= COMPONENT_TINT_BLIT_1;
        if (file[4] || record->header & CPS_FLAG_DYE_WITHOUT_MASK) m_flags |= COMPONENT_TINT_BLIT_0;
    } else {
        m_flags |= COMPONENT_TINT_BLIT_1 | COMPONENT_TINT_BLIT_0;
    }
    m_id = id;
    m_geometry = file[0];
    for (unsigned k = 0; k < 4; ++k) {
        if (!file[1 + k]) continue;
        bool placeholder;
        // Mode 1 never yields a placeholder, so only the other resolutions can wait. For sex 1 and
        // k 2 the file is record->file[8].
        m_texture[k] = CacheGetTexture(file[1 + k], resolution == 1 ? 1 : 2, &placeholder);
        if (placeholder) m_flags |= 1u << (COMPONENT_WAITING_SHIFT + k);
    }
    *waiting = m_flags & COMPONENT_WAITING;
}

uint32_t CCompositeComponent::GetGeometry(bool* overlay) const {
    if (!m_id) FATAL("m_id");
    if (!overlay) FATAL("overlay");
    *overlay = m_flags & COMPONENT_OVERLAY;
    return m_geometry;
}

// An empty part has no waiting bits and returns at once, before its record is looked up.
void CCompositeComponent::UpgradeTextures(bool* waiting) {
    if (!waiting) FATAL("scaled");
    *waiting = m_flags & COMPONENT_WAITING;
    if (!*waiting) return;
    const CpsDataItem* record = Record(m_id);
    for (unsigned k = 0; k < 4 && record; ++k) {
        const uint32_t bit = 1u << (COMPONENT_WAITING_SHIFT + k);
        if (!(m_flags & bit)) continue;
        const uint32_t fileId = record->file[m_variant + 1 + k];
        if (!fileId) FATAL("fileId");
        bool placeholder;
        // Mode 0 gives the real texture once its file is there, else the placeholder again, whose
        // extra handle is then closed.
        HGrTexture texture = CacheGetTexture(fileId, m_flags & COMPONENT_REDUCED ? 1 : 0, &placeholder);
        if (placeholder) {
            HandleClose(texture);
            continue;
        }
        if (!m_texture[k]) FATAL("m_texture[index]");
        HandleClose(m_texture[k]);
        m_texture[k] = texture;
        m_flags &= ~bit;
    }
    *waiting = m_flags & COMPONENT_WAITING;
}

void CCompositeComponent::Blit(HModel model, unsigned profession, unsigned sex, unsigned component,
                               unsigned resolution) const {
    if (!model) FATAL("model");
    if (m_texture[2]) {
        // Tinting takes both flags: the record allows it and a colour has been set. Otherwise the
        // texture is drawn as it is.
        if ((m_flags & (COMPONENT_TINT_BLIT_0 | COMPONENT_HAS_TINT_0)) ==
            (COMPONENT_TINT_BLIT_0 | COMPONENT_HAS_TINT_0))
            TextureBlit(model, m_texture[2], profession, sex, BLIT_SKIN, component, resolution, 1, m_tint0,
                        m_texture[3]);
        else
            BlitTexture(model, m_texture[2], profession, sex, BLIT_SKIN, component, resolution, 1);
    }
    if (m_texture[0]) {
        if ((m_flags & (COMPONENT_TINT_BLIT_1 | COMPONENT_HAS_TINT_1)) ==
            (COMPONENT_TINT_BLIT_1 | COMPONENT_HAS_TINT_1))
            TextureBlit(model, m_texture[0], profession, sex, BLIT_ARMOR, component, resolution, 0, m_tint1,
                        m_texture[1]);
        else
            BlitTexture(model, m_texture[0], profession, sex, BLIT_ARMOR, component, resolution, 0);
    }
}

void CCompositeComponent::SetTint1(const ConstColorPacked& color) {
    ConstColorUnpack(color, m_tint1.values);
    m_flags |= COMPONENT_HAS_TINT_1;
}

void CCompositeComponent::SetTint0(const ConstColorPacked& color) {
    ConstColorUnpack(color, m_tint0.values);
    m_flags |= COMPONENT_HAS_TINT_0;
}

void CCompositeComponent::SetTintDye(const float tint[5]) {
    MemCopy(m_tint1.values, tint, sizeof m_tint1.values);
    MemCopy(m_tint0.values, tint, sizeof m_tint0.values);
    m_flags |= COMPONENT_HAS_TINT_0 | COMPONENT_HAS_TINT_1;
}
