// The CubeMap chunk: environment cube textures sampled at points of the map; a model takes the nearest one.
#include <bit>
#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapLocal.h"

// Turns the chunk's bytes into a set of samples, each with a position, flags and a cube texture,
// and finds the texture for a place. CubeMapImport or CubeMapCreate makes the set, which the map
// holds until CubeMapDestroy closes the textures. The nearest lookup lends the set's own handle,
// while the flagged lookup returns a duplicate, so callers must treat the two results differently.
constexpr uint32_t CUBE_MAP_MAGIC = 0x45425543; // "CUBE"
constexpr uint32_t CUBE_MAP_VERSION = 2;
// Five little-endian 32-bit fields: image size, x, y, z and flags, 5 * 4 = 20 bytes, with the
// image right after them.
constexpr unsigned CUBE_SAMPLE_HEADER_BYTES = 20;
constexpr uint32_t CUBE_DEFAULT_COLOR = 0xFF808080;
constexpr uint32_t CUBE_FAILED_COLOR = 0xFFFFFFFF;

CubeMapSet* CubeMapCreate() {
    CubeMapSet* set = new CubeMapSet();
    set->samples.SetGrowthStep(12);
    return set;
}

void CubeMapDestroy(CubeMapSet* set) {
    ASSERT(set);
    for (unsigned i = 0; i < set->samples.Count(); ++i)
        HandleClose(set->samples[i].texture);
    // Stays null until a lookup in an empty set first needs it, hence the safe close.
    HandleCloseSafe(set->defaultTexture);
    delete set;
}

// A cube image the core takes: decoded, unpaletted, square sides that are powers of two from 4.
static HGrTexture CubeTexture(unsigned bytes, const uint8_t* data) {
    uint8_t*** faces = nullptr;
    GrFormat format;
    ImgDims size;
    unsigned levels;
    if (GrImageLoadCubeFromMemory(bytes, data, &faces, &format, &size, &levels)) {
        bool usable = !(ImgFmtClassify(format) & IMG_FMT_PALETTED) && size.x >= 4 && size.y >= 4 &&
                      MathIsPow2(size.x) && MathIsPow2(size.y) && levels;
        // The texture takes over the faces here; an image that is decoded but not usable keeps
        // them with this function, which frees them below.
        if (usable) return GrTextureCubeCreate(faces, format, size, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
        MemFree(faces);
    }
    LogMsg(LOG_TYPE_ERROR, u"Failed to load cubeMap sample cube texture data.");
    // A solid texture in place of null lets one bad image pass without failing the whole chunk.
    return GrTextureCubeCreateSolid(&CUBE_FAILED_COLOR, 0);
}

static bool ReadSamples(const uint8_t* cursor, const uint8_t* end, CubeMapSet* set) {
    if (end - cursor < 8 || ReadLe32(cursor) != CUBE_MAP_MAGIC || ReadLe32(cursor + 4) != CUBE_MAP_VERSION)
        return false;
    cursor += 8;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, 0, nullptr) || end - cursor < 2) return false;
    unsigned count = ReadLe16(cursor);
    cursor += 2;
    for (unsigned i = 0; i < count; ++i) {
        if (end - cursor < CUBE_SAMPLE_HEADER_BYTES) return false;
        uint32_t imageBytes = ReadLe32(cursor);
        const uint8_t* image = cursor + CUBE_SAMPLE_HEADER_BYTES;
        // Compared with the bytes left instead of being added to the pointer, so a huge size
        // cannot wrap past the end. A 100-byte image moves the cursor by 120 in all.
        if (imageBytes > (size_t)(end - image)) return false;
        CubeMapSample sample = {std::bit_cast<float>(ReadLe32(cursor + 4)), std::bit_cast<float>(ReadLe32(cursor + 8)),
                                std::bit_cast<float>(ReadLe32(cursor + 12)), CubeTexture(imageBytes, image),
                                ReadLe32(cursor + 16)};
        set->samples.Add(sample);
        cursor = image + imageBytes;
    }
    // Without the closing tag the chunk is refused, even when every sample was read.
    return MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, 255, nullptr);
}

CubeMapSet* CubeMapImport(unsigned bytes, const void* data, const MapNameList*) {
    CubeMapSet* set = CubeMapCreate();
    const uint8_t* cursor = (const uint8_t*)data;
    if (!cursor || !ReadSamples(cursor, cursor + bytes, set)) {
        // Also closes the textures of samples added before the failure.
        CubeMapDestroy(set);
        return nullptr;
    }
    return set;
}

HGrTexture CubeMapGetNearest(CubeMapSet* set, const Vec3& position) {
    ASSERT(set);
    if (!set->samples.Count()) {
        if (!set->defaultTexture) set->defaultTexture = GrTextureCubeCreateSolid(&CUBE_DEFAULT_COLOR, 0);
        return set->defaultTexture;
    }
    unsigned nearest = 0;
    float nearestSq = HUGE_VALF;
    for (unsigned i = 0; i < set->samples.Count(); ++i) {
        const CubeMapSample& sample = set->samples[i];
        float dx = sample.x - position.x, dy = sample.y - position.y, dz = sample.z - position.z;
        float distanceSq = dx * dx + dy * dy + dz * dz;
        // Squared distances order the same as real ones: 3 and 5 units compare as 9 and 25. On a
        // tie the earlier sample wins.
        if (distanceSq < nearestSq) {
            nearest = i;
            nearestSq = distanceSq;
        }
    }
    return set->samples[nearest].texture;
}

// Only the first sample is looked at, and only bit 0 of its flags.
HGrTexture CubeMapGetFlagged(const CubeMapSet* set, unsigned kind) {
    if (!set || kind != 1 || !set->samples.Count() || !(set->samples[0].flags & 1)) return nullptr;
    return (HGrTexture)HandleDuplicate(set->samples[0].texture);
}

// Needs a current map, unlike MapGetCubeMapByIndex, which returns null without one.
HGrTexture MapGetCubeMap(const Vec3& position) {
    CMap* map = MapGetCurrent();
    return CubeMapGetNearest(map->cubeMap, position);
}

HGrTexture MapGetCubeMapByIndex(unsigned index) {
    CMap* map = MapGet();
    return map ? CubeMapGetFlagged(map->cubeMap, index) : nullptr;
}
