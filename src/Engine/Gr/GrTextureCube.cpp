/*
 * Keeps the texels of cube textures as six level tables, one per face, that share one format, size
 * and level count. The data is filled once, by SetBits or with the placeholder, and is not changed
 * afterwards, so there are no modification queue, changed rectangles or clones here. Back ends
 * first ask GetInfo, which finishes a pending file load, and then read the faces from m_bits.
 */
#include <algorithm>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrTextureLocal.h"

constexpr unsigned CUBE_FACES = 6;

unsigned CIGrTextureCubeData::s_textureCubeCount;

CIGrTextureCubeData::CIGrTextureCubeData(uint32_t flags) : CIGrTextureData(flags) {
    ++s_textureCubeCount;
}

CIGrTextureCubeData::~CIGrTextureCubeData() {
    MemFree(m_bits);
    if (m_file) IGrTextureFileDestroy(m_file);
    ASSERT(s_textureCubeCount);
    --s_textureCubeCount;
}

// The returned text is a format with %s for the texture's name; null means the size is accepted.
const char* CIGrTextureCubeData::CheckDimsError(ImgDims size) {
    if (size.x < 4 || size.y < 4) return "Cube texture '%s' dimensions too small";
    if (!MathIsPow2(size.x) || !MathIsPow2(size.y)) return "Cube texture '%s' dimensions not a power of two";
    return nullptr;
}

// Back ends drop a placeholder copy they may hold.
static void InvalidateOnce(CIGrTextureCubeData* data) {
    // GetInfo clears the flag, so the id is released at most once for each description a back end
    // has taken.
    if (data->m_invalidated) return;
    data->m_invalidated = 1;
    GrIdRelease(DDI_ID_TEXTURE, data->m_id);
}

// False exactly when a transferred table was not adopted and has been freed. As the assert
// demands, the object must hold no texels yet.
bool CIGrTextureCubeData::SetBits(uint8_t*** faces, GrFormat format, ImgDims size, unsigned provided,
                                  unsigned requested, bool transfer) {
    ASSERT(!m_bits);
    if (IGrTextureIsTooLarge(size)) {
        if (transfer) MemDelete(faces);
        SetPlaceholder();
        return !transfer;
    }
    // Only a table in the layout of cube image memory can be kept, because the destructor frees
    // all six faces with one MemFree.
    bool adoptable = faces && transfer && ImgMemIsValidCube(faces, format, size, 0);
    m_levels = CalcLevels(size, requested);
    m_format = format;
    m_size = size;
    if (adoptable) {
        m_bits = faces;
    } else {
        if (faces && !IsRenderTarget()) {
            m_bits = ImgMemAllocCube(format, size, m_levels);
            for (unsigned face = 0; face < CUBE_FACES; ++face)
                ImgBltLevels(m_bits[face], nullptr, format, nullptr, faces[face], nullptr, format, nullptr, size,
                             std::min(m_levels, provided), 0, nullptr);
        }
        if (transfer) MemDelete(faces);
    }
    // Each face gets its missing levels separately: with provided 1 and m_levels 3, levels 1 and 2
    // are made six times.
    if (m_bits && provided && provided < m_levels) {
        for (unsigned face = 0; face < CUBE_FACES; ++face)
            ImgMipGenerate(m_bits[face], format, size, nullptr, provided, m_levels);
    }
    m_ready = 1;
    InvalidateOnce(this);
    return adoptable || !transfer;
}

// Builds the texels itself instead of calling SetBits, which would want a table of six faces. The
// block fills level 0 of each face and the smaller levels are generated from it. m_valid 0 marks
// the texture as having no usable source.
void CIGrTextureCubeData::SetPlaceholder() {
    m_valid = 0;
    m_format = GR_FORMAT_DXT1;
    m_size = {4, 4};
    m_levels = CalcLevels(m_size, 0);
    if (!IsRenderTarget()) {
        m_bits = ImgMemAllocCube(m_format, m_size, m_levels);
        const uint8_t* source[1] = {g_grTexturePlaceholder};
        for (unsigned face = 0; face < CUBE_FACES; ++face) {
            ImgBltLevels(m_bits[face], nullptr, m_format, nullptr, source, nullptr, m_format, nullptr, m_size, 1, 0,
                         nullptr);
            if (m_levels > 1) ImgMipGenerate(m_bits[face], m_format, m_size, nullptr, 1, m_levels);
        }
    }
    m_ready = 1;
    InvalidateOnce(this);
}

CIGrTexture2dData* CIGrTextureCubeData::Clone(uint32_t) {
    // Cubes are never modifiable, so copy on write never gets here.
    ASSERT(0);
    return nullptr;
}

void CIGrTextureCubeData::GetInfo(unsigned size[2], unsigned* levels, uint32_t* flags) {
    if (!m_ready && m_file) IGrTextureFileFinish(m_file);
    // From here on the back end may hold a copy, so the next InvalidateOnce must release the id
    // again.
    m_invalidated = 0;
    // Without texels the description is that of the placeholder block, 4 x 4 with one level,
    // matching the DXT1 that GetFormat reports.
    bool described = m_bits || IsRenderTarget();
    size[0] = described ? m_size.x : 4;
    size[1] = described ? m_size.y : 4;
    *levels = described ? m_levels : 1;
    *flags = m_flags;
}

GrFormat CIGrTextureCubeData::GetFormat() {
    return m_bits || IsRenderTarget() ? m_format : GR_FORMAT_DXT1;
}

HGrTexture GrTextureCubeCreate(uint8_t*** bits, GrFormat format, ImgDims dims, unsigned levels, uint32_t flags) {
    ASSERT(bits);
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(!CIGrTextureCubeData::CheckDimsError(dims));
    ASSERT(levels);
    // A modifiable texture could need a clone for copy on write, which cubes cannot make.
    ASSERT(!(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    CIGrTextureCubeData* data = new (__FILE__, __LINE__) CIGrTextureCubeData(flags);
    data->SetBits(bits, format, dims, levels, levels, (flags & GR_TEXTURE_TRANSFER_OWNERSHIP) != 0);
    IGrTexture* texture = IGrTextureNew(data, true);
    ASSERT(PropIsInteractive());
    return IGrTextureMakeHandle(texture);
}
