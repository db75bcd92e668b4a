/*
 * Keeps the texels of 2-D textures in memory and tells the back ends when their own copies are out
 * of date. SetBits, CopyFrom or one of the creation functions gives a data object its size, format
 * and levels and sets m_ready; render targets and new empty textures get that description without
 * texels. A change is then announced either by Invalidate, which releases the DDI id for the whole
 * texture, or by MarkRegionChanged, whose rectangle waits for GrTextureFlushChanges. GetInfo
 * clears m_invalidated, and only after that are further changes announced again.
 */
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrTextureLocal.h"

// One 4 x 4 DXT1 block, copied into 2-D and cube data that have no usable texels and also read
// directly by the DDI functions.
const uint8_t g_grTexturePlaceholder[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Counts live data objects, not handles, since several handles may share one object.
unsigned CIGrTexture2dData::s_textureCount;

// Textures whose changed rectangle waits for the next submission.
static TListDeclare<CIGrTexture2dData, &CIGrTexture2dData::m_regionLink> s_regionChanged;

// A side never falls below 1: level 3 of a 16 x 4 texture is 2 x 1, not 2 x 0. The test on level
// is needed because shifting a 32-bit value by 32 or more is undefined.
static unsigned LevelSide(unsigned side, unsigned level) {
    return level < 32 ? std::max(side >> level, 1u) : 1u;
}

// Goes by the full mip chain for the size, whatever level count the caller wants, so a huge
// texture with a single level is refused too.
bool IGrTextureIsTooLarge(ImgDims size) {
    if (ImgCalcLevelCount(size) < MAX_LEVEL_COUNT) return false;
    LogMsgA(LOG_TYPE_ERROR, "Texture dimensions %ux%u exceed the largest texture", size.x, size.y);
    return true;
}

// Only 32 x 32 serves as a cursor; another size leaves the data without size and texels.
static bool RefusesCursorSize(uint32_t flags, ImgDims size) {
    if (!(flags & GR_TEXTURE_CURSOR) || (size.x == 32 && size.y == 32)) return false;
    LogMsgA(LOG_TYPE_ERROR, "Cursor dimensions must be %ux%u", 32, 32);
    return true;
}

CIGrTexture2dData::CIGrTexture2dData(uint32_t flags) : CIGrTextureData(flags) {
    ++s_textureCount;
}

CIGrTexture2dData::~CIGrTexture2dData() {
    IGrTextureFreeModifications(this);
    MemFree(m_bits);
    if (m_file) IGrTextureFileDestroy(m_file);
    ASSERT(s_textureCount);
    --s_textureCount;
    // Both lists run through links inside this object; left linked, GrTextureFlushChanges would
    // walk into freed memory.
    m_pendingLink.Unlink();
    m_regionLink.Unlink();
}

// The text returned is a format whose %s takes the texture's name, and null means the size is
// accepted. 4 x 64 passes, 2 x 64 is too small and 12 x 16 is not a power of two.
const char* CIGrTexture2dData::CheckDimsError(ImgDims size) {
    if (size.x < 4 || size.y < 4) return "Texture '%s' dimensions too small";
    if (!MathIsPow2(size.x) || !MathIsPow2(size.y)) return "Texture '%s' dimensions not a power of two";
    return nullptr;
}

// False exactly when a transferred table was not adopted; it has then been freed, after its texels
// were copied if they were usable. In every other case the result is true, and a table that was
// not transferred stays the caller's.
bool CIGrTexture2dData::SetBits(uint8_t** bits, GrFormat format, ImgDims size, unsigned provided, unsigned requested,
                                bool transfer) {
    ASSERT(!m_bits);
    // A transferred table is never the caller's again.
    if (RefusesCursorSize(m_flags, size)) {
        // Leaves before m_ready and the size are set, so GetInfo reports 4 x 4 with one level.
        if (transfer) MemDelete(bits);
        return !transfer;
    }
    if (IGrTextureIsTooLarge(size)) {
        if (transfer) MemDelete(bits);
        SetPlaceholder();
        return !transfer;
    }
    // The object frees its texels with a single MemFree of the table, so a table can be kept only
    // if it is laid out as one block of image memory. Anything else is copied into such a block.
    bool adoptable = bits && transfer && ImgMemIsValid(bits, format, size, 0, false);
    m_levels = CalcLevels(size, requested);
    m_format = format;
    m_size = size;
    if (adoptable) {
        m_bits = bits;
    } else {
        if (bits && !IsRenderTarget()) {
            m_bits = ImgMemAlloc(format, size, m_levels, nullptr);
            ImgBltLevels(m_bits, nullptr, format, nullptr, bits, nullptr, format, nullptr, size,
                         std::min(m_levels, provided), 0, nullptr);
        }
        if (transfer) MemDelete(bits);
    }
    // With provided 2 and m_levels 5, levels 0 and 1 came from the caller and 2 to 4 are made
    // here. With provided 0 there is no level to start from.
    if (m_bits && provided && provided < m_levels) ImgMipGenerate(m_bits, format, size, nullptr, provided, m_levels);
    m_ready = 1;
    Invalidate();
    // Modifications queued while the texels were still on their way can run now that there is
    // something to change.
    if (m_modHead) IGrTextureProcessModifications(this, false);
    return adoptable || !transfer;
}

// Goes back through SetBits, which copies the static block because transfer is false; it is
// neither written to nor freed, despite the const_cast. Clearing m_valid also keeps RestoreBits
// from reading a bad file again on each request.
void CIGrTexture2dData::SetPlaceholder() {
    m_valid = 0;
    uint8_t* table[1] = {const_cast<uint8_t*>(g_grTexturePlaceholder)};
    SetBits(table, GR_FORMAT_DXT1, {4, 4}, 1, 0, false);
}

// Releases the id once and then does nothing until GetInfo clears the flag. A waiting rectangle is
// dropped because the whole texture will be read anyway.
void CIGrTexture2dData::Invalidate() {
    if (m_invalidated) return;
    m_invalidated = 1;
    s_regionChanged.Unlink(this);
    GrIdRelease(DDI_ID_TEXTURE, m_id);
}

// Grows one bounding rectangle per texture: 0,0,8,8 followed by 16,4,32,12 becomes 0,0,32,12,
// which may include unchanged texels. m_changed has meaning only while the texture is linked in
// the list.
void CIGrTexture2dData::MarkRegionChanged(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    // The back ends read everything anyway.
    if (m_invalidated) return;
    if (!s_regionChanged.IsLinked(this)) {
        m_changed = {x0, y0, x1, y1};
        s_regionChanged.Link(this, LIST_LINK_BEFORE, nullptr);
        return;
    }
    m_changed = {std::min(m_changed.x0, x0), std::min(m_changed.y0, y0), std::max(m_changed.x1, x1),
                 std::max(m_changed.y1, y1)};
}

void GrTextureFlushChanges() {
    while (CIGrTexture2dData* data = s_regionChanged.Head()) {
        const uint32_t region[4] = {data->m_changed.x0, data->m_changed.y0, data->m_changed.x1, data->m_changed.y1};
        GrIdNotifyTextureChanged(data->m_id, region);
        // Unlinking ends the loop, and it makes the next change start a fresh rectangle instead of
        // growing the one already sent.
        s_regionChanged.Unlink(data);
    }
}

// Brings back texels given up by ReleaseBits, by reading the file again. Callers must still expect
// m_bits to be null afterwards, as for an empty texture.
void CIGrTexture2dData::RestoreBits() {
    if (!m_bits && m_valid && (m_flags & DDI_TEXTURE_TRANSFER_DEVICE)) Reload(true);
}

// The file comes first, because the queued modifications apply to its texels.
void CIGrTexture2dData::Update() {
    if (m_file && !m_ready) IGrTextureFileFinish(m_file);
    if (m_modHead) IGrTextureProcessModifications(this, true);
}

void CIGrTexture2dData::GetInfo(unsigned size[2], unsigned* levels, uint32_t* flags) {
    if (m_modHead || !m_ready) {
        if (m_file && !m_ready) IGrTextureFileFinish(m_file);
        IGrTextureProcessModifications(this, true);
    }
    // The back end is taking its description now, so later changes must be announced again. If the
    // flag stayed set, Invalidate and MarkRegionChanged would keep returning early and the back
    // end would go on drawing old texels.
    m_invalidated = 0;
    RestoreBits();
    // Without texels the answer is the size of the placeholder block, which DdiTextureBlt then
    // supplies.
    bool described = m_bits || IsRenderTarget();
    size[0] = described ? m_size.x : 4;
    size[1] = described ? m_size.y : 4;
    *levels = described ? m_levels : 1;
    *flags = m_flags;
}

GrFormat CIGrTexture2dData::GetFormat() {
    RestoreBits();
    return m_bits || IsRenderTarget() ? m_format : GR_FORMAT_DXT1;
}

// Without texels bits is null and format is GR_FORMATS, yet size still follows a 4 x 4 chain (4,
// 2, 1, 1), so the caller can put the placeholder in their place. The pointer belongs to this
// object and ends with its texels.
void CIGrTexture2dData::GetLevel(unsigned level, const uint8_t** bits, GrFormat* format, ImgDims* size) {
    ASSERT(!(m_flags & DDI_TEXTURE_RENDER_TARGET));
    RestoreBits();
    if (!m_bits) {
        *bits = nullptr;
        *format = GR_FORMATS;
        *size = {LevelSide(4, level), LevelSide(4, level)};
        return;
    }
    ASSERT(level < m_levels);
    *bits = m_bits[level];
    *format = m_format;
    *size = {LevelSide(m_size.x, level), LevelSide(m_size.y, level)};
}

// The asserts name what must hold before texels may go: no modification waits for them, no blit or
// later change reads them, and there is a file to restore them from. Size, format, levels and
// m_ready stay as they were.
void CIGrTexture2dData::ReleaseBits() {
    ASSERT(!m_modHead);
    ASSERT(m_flags & DDI_TEXTURE_TRANSFER_DEVICE);
    ASSERT(!(m_flags & GR_TEXTURE_BLIT_SOURCE));
    ASSERT(!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION));
    ASSERT(m_file);
    MemFree(m_bits);
    m_bits = nullptr;
}

void CIGrTexture2dData::Reload(bool force) {
    ASSERT(m_file);
    // Until the file is in again, Update and GetInfo see the texture as unfinished and complete
    // the load themselves.
    m_ready = 0;
    IGrTextureFileReload(m_file, force);
}

// The copy takes the flags passed in, not those of the source. If the source is still loading, the
// copy is queued and has no texels yet when it is returned.
CIGrTexture2dData* CIGrTexture2dData::Clone(uint32_t flags) {
    ASSERT(!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE));
    CIGrTexture2dData* copy = new (__FILE__, __LINE__) CIGrTexture2dData(flags);
    copy->m_valid = m_valid;
    if (IsReady())
        copy->CopyFrom(this);
    else
        IGrTextureQueueCopy(copy, this);
    return copy;
}

void CIGrTexture2dData::CopyFrom(CIGrTexture2dData* source) {
    ASSERT(m_flags & GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT(!(m_flags & DDI_TEXTURE_RENDER_TARGET));
    MemFree(m_bits);
    m_bits = nullptr;
    m_format = source->m_format;
    m_size = source->m_size;
    // The level count follows the copy's own flags, not the source. With 5 levels here and 3 in
    // the source, 0 to 2 are copied and 3 and 4 generated below.
    m_levels = (m_flags & GR_TEXTURE_NO_MIP_LEVELS) ? 1 : ImgCalcLevelCount(m_size);
    m_valid = source->m_valid;
    if (source->m_bits) {
        m_bits = ImgMemAlloc(m_format, m_size, m_levels, nullptr);
        unsigned copied = std::min(m_levels, source->m_levels);
        ImgBltLevels(m_bits, nullptr, m_format, nullptr, source->m_bits, nullptr, m_format, nullptr, m_size, copied, 0,
                     nullptr);
        if (copied < m_levels) ImgMipGenerate(m_bits, m_format, m_size, nullptr, copied, m_levels);
    }
    m_ready = 1;
    Invalidate();
}

// False, with nothing done, while the data has more than one owner, since a change would show
// through all of them.
bool CIGrTexture2dData::Detach() {
    if (m_ownerCount > 1) return false;
    // A changed texture no longer stands for its file: the next load of the name makes another.
    if (m_file) IGrTextureFileDetach(this);
    return true;
}

bool CIGrTexture2dData::Save(const char16_t* path) {
    ASSERT(m_bits);
    return GrImageSaveToFile(path, m_bits, nullptr, m_format, m_size, m_levels);
}

// An unchecked cast: the caller must already know that the texture is 2-D.
static CIGrTexture2dData* Data2d(IGrTexture* texture) {
    return static_cast<CIGrTexture2dData*>(texture->m_data);
}

static IGrTexture* NewTexture(uint8_t** bits, GrFormat format, ImgDims dims, unsigned levels, uint32_t flags) {
    ASSERT(bits);
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(!CIGrTexture2dData::CheckDimsError(dims));
    ASSERT(levels);
    CIGrTexture2dData* data = new (__FILE__, __LINE__) CIGrTexture2dData(flags);
    // The count goes in twice, as the levels given and the levels wanted; CalcLevels settles how
    // many the texture keeps.
    data->SetBits(bits, format, dims, levels, levels, (flags & GR_TEXTURE_TRANSFER_OWNERSHIP) != 0);
    return IGrTextureNew(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
}

HGrTexture GrTextureCreate(uint8_t** bits, GrFormat format, ImgDims dims, unsigned levels, uint32_t flags) {
    IGrTexture* texture = NewTexture(bits, format, dims, levels, flags);
    ASSERT(PropIsInteractive());
    return IGrTextureMakeHandle(texture);
}

IGrTexture* IGrTextureCreate(uint8_t** bits, GrFormat format, ImgDims size, unsigned levels, uint32_t flags) {
    IGrTexture* texture = NewTexture(bits, format, size, levels, flags);
    // This reference is the caller's, to be released by it; GrTextureCreate returns a handle
    // instead.
    texture->AddRef();
    return texture;
}

HGrTexture GrTextureCreateEmpty(GrFormat format, ImgDims dims, unsigned levels, uint32_t flags) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(!CIGrTexture2dData::CheckDimsError(dims));
    ASSERT(!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS));
    // Modification is forced on, because later changes are the only source of texels for this
    // texture.
    CIGrTexture2dData* data = new (__FILE__, __LINE__) CIGrTexture2dData(flags | GR_TEXTURE_ENABLE_MODIFICATION);
    if (RefusesCursorSize(data->m_flags, dims)) {
        // Stays without size, as a cursor of another size does.
    } else if (IGrTextureIsTooLarge(dims)) {
        data->SetPlaceholder();
    } else {
        data->m_format = format;
        data->m_size = dims;
        data->m_levels = data->CalcLevels(dims, levels);
        data->m_ready = 1;
        data->Invalidate();
    }
    IGrTexture* texture = IGrTextureNew(data, false);
    ASSERT(PropIsInteractive());
    return IGrTextureMakeHandle(texture);
}

// No texels are allocated and the size is not checked for powers of two. The data is ready at
// once, as there is nothing to load.
static HGrTexture CreateRenderTarget(ImgDims size, GrFormat format, uint32_t flags) {
    CIGrTexture2dData* data = new (__FILE__, __LINE__) CIGrTexture2dData(flags);
    data->m_format = format;
    data->m_size = size;
    data->m_levels = 1;
    data->m_ready = 1;
    data->Invalidate();
    IGrTexture* texture = IGrTextureNew(data, true);
    ASSERT(PropIsInteractive());
    return IGrTextureMakeHandle(texture);
}

constexpr uint32_t RENDER_TARGET_FLAGS =
    DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_NO_LOD_SKIP;

HGrTexture GrTextureCreateRenderTarget(ImgDims size, bool alpha) {
    return CreateRenderTarget(size, alpha ? GR_FORMAT_ARGB8888 : GR_FORMAT_XRGB8888, RENDER_TARGET_FLAGS);
}

HGrTexture GrTextureCreateRenderTargetEx(ImgDims size, GrFormat format, bool highPriority) {
    return CreateRenderTarget(size, format,
                              RENDER_TARGET_FLAGS | (highPriority ? (uint32_t)GR_TEXTURE_HIGH_PRIORITY : 0));
}

void GrTextureResizeRenderTarget(HGrTexture texture, ImgDims size, GrFormat format) {
    IGrTexture* texturePtr = IGrTextureResolve(texture);
    ASSERT(texturePtr);
    CIGrTextureData* data = texturePtr->m_data;
    ASSERT(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET);
    data->m_size = size;
    data->m_format = format;
    // Calls GrIdRelease directly, so the release happens even if m_invalidated is still set and
    // Invalidate would return early.
    GrIdRelease(DDI_ID_TEXTURE, data->m_id);
}

unsigned GrTextureSampleAlpha(HGrTexture texture, ImgUv uv, unsigned level) {
    IGrTexture* texturePtr = IGrTextureResolve(texture);
    ASSERT(texturePtr);
    ASSERT(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D);
    CIGrTexture2dData* data = Data2d(texturePtr);
    // Has to precede the test of m_ready: a restore may start a reload that clears it, and Update
    // then finishes the file.
    data->RestoreBits();
    if (data->m_modHead || !data->m_ready) data->Update();
    // The placeholder is transparent.
    if (!data->m_bits) return 0;
    const uint8_t* bits;
    GrFormat format;
    ImgDims size;
    // Level 9 of a texture with 3 levels reads level 2. Having texels implies at least one level,
    // so the subtraction does not wrap.
    data->GetLevel(std::min(level, data->m_levels - 1), &bits, &format, &size);
    return ImgSample(bits, format, size, uv);
}
