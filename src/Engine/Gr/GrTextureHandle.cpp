/*
 * Ties handles, handle objects and texture data together: a handle resolves to an IGrTexture,
 * which holds a counted reference on one CIGrTextureData and is registered as its owner.
 * Duplicating a modifiable texture shares its data, and IGrTextureMakeExclusive separates the
 * sharers before a write. Data can outlive its last owner while queued modifications still
 * reference it, so owners and references are counted separately.
 */
#include <algorithm>

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTextureLocal.h"

static uint32_t s_copyCount;

// The order matters, as each step can feed the next: a cursor texture gains
// GR_TEXTURE_NO_MIP_LEVELS, which then brings GR_TEXTURE_NO_LOD_SKIP.
static uint32_t NormalizeFlags(uint32_t flags) {
    flags &= ~(uint32_t)GR_TEXTURE_TRANSFER_OWNERSHIP;
    if (flags & (DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_CURSOR)) flags |= GR_TEXTURE_NO_MIP_LEVELS;
    if (flags & GR_TEXTURE_NO_MIP_LEVELS) flags |= GR_TEXTURE_NO_LOD_SKIP;
    if (flags & GR_TEXTURE_ENABLE_MODIFICATION) flags |= GR_TEXTURE_BLIT_SOURCE;
    return flags;
}

CIGrTextureData::CIGrTextureData(uint32_t flags) : GrIdObject(DDI_ID_TEXTURE), m_flags(NormalizeFlags(flags)) {}

// With a full chain of 9, a forced request for 12 gives 9 and one for 4 gives 4. A request of 0
// counts as none, even when forced.
unsigned CIGrTextureData::CalcLevels(ImgDims size, unsigned requested) const {
    unsigned full = ImgCalcLevelCount(size);
    // Image memory lays out no more than the full chain.
    if (requested && (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS)) return std::min(requested, full);
    return (m_flags & GR_TEXTURE_NO_MIP_LEVELS) ? 1 : full;
}

void CIGrTextureData::AddOwner(IGrTexture* texture, bool readOnly) {
    if (!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION)) ASSERT(!m_ownerCount);
    AddRef();
    ++m_ownerCount;
    if (readOnly) {
        ASSERT(!m_readOnlyTexture);
        m_readOnlyTexture = texture;
    }
}

void CIGrTextureData::RemoveOwner(IGrTexture* texture) {
    // Cleared because the data may live on, and a later load of the same file would otherwise
    // reuse a dead handle object.
    if (m_readOnlyTexture == texture) m_readOnlyTexture = nullptr;
    ASSERT(m_ownerCount);
    --m_ownerCount;
    Release();
}

void CIGrTexture2dData::RemoveOwner(IGrTexture* texture) {
    // The data may live on as the source of queued blits; its own later changes are then unobservable.
    if (m_ownerCount == 1) IGrTextureDiscardUnobserved(this);
    // Comes last, since the release in it may destroy this data.
    CIGrTextureData::RemoveOwner(texture);
}

IGrTexture::IGrTexture(CIGrTextureData* data, bool readOnly) : m_data(data) {
    m_data->AddOwner(this, readOnly);
}

IGrTexture::~IGrTexture() {
    if (m_releaseProc) m_releaseProc(this, m_releaseArg);
    m_data->RemoveOwner(this);
}

IGrTexture* IGrTextureResolve(HGrTexture texture) {
    return static_cast<IGrTexture*>(HandleGetObject(texture, GR_TEXTURE_KEY));
}

IGrTexture* IGrTextureNew(CIGrTextureData* data, bool readOnly) {
    ASSERT(data);
    return new (__FILE__, __LINE__) IGrTexture(data, readOnly);
}

void IGrTextureSetReleaseCallback(IGrTexture* texture, IGrTextureReleaseProc proc, void* arg) {
    texture->m_releaseProc = proc;
    texture->m_releaseArg = arg;
}

HGrTexture IGrTextureMakeHandle(IGrTexture* texture) {
    const char* typeName = IGrTextureGetType(texture) == DDI_TEXTURE_CUBE ? "HGrTextureCube" : "HGrTexture";
    // Only the type name differs; both kinds share one key, so IGrTextureResolve accepts either.
    return (HGrTexture)HandleCreate(texture, typeName, GR_TEXTURE_KEY, nullptr, nullptr);
}

void IGrTextureMakeExclusive(IGrTexture* texture) {
    CIGrTextureData* shared = texture->m_data;
    if (shared->Detach()) return;
    // Held until the clone has read it, as this handle object lets go of it first.
    shared->AddRef();
    shared->RemoveOwner(texture);
    CIGrTexture2dData* copy = shared->Clone(shared->GetFlags());
    texture->m_data = copy;
    copy->AddOwner(texture, false);
    ++s_copyCount;
    // A clone whose copy is still queued stays safe, because the queued record holds its own
    // reference on the source.
    shared->Release();
}

unsigned IGrTextureGetType(IGrTexture* texture) {
    return texture->m_data->GetType();
}

void IGrTextureUpdate(IGrTexture* texture) {
    texture->m_data->Update();
}

uint32_t IGrTextureGetId(IGrTexture* texture) {
    return texture->m_data->m_id;
}

bool IGrTextureIsReady(IGrTexture* texture) {
    return texture->m_data->IsReady();
}

HGrTexture GrTextureDuplicate(HGrTexture texture) {
    IGrTexture* texturePtr = IGrTextureResolve(texture);
    ASSERT(texturePtr);
    IGrTexture* result = texturePtr;
    // Modifiable data gets a second handle object, so that a write through one handle can move it
    // to a clone without affecting the other. Read-only data just gets another handle on the same
    // object.
    if (texturePtr->m_data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION)
        result = IGrTextureNew(texturePtr->m_data, false);
    ASSERT(PropIsInteractive());
    return IGrTextureMakeHandle(result);
}

uint32_t GrTextureGetCopyCount() {
    return s_copyCount;
}
