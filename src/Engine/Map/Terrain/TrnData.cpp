// The terrain chunk's data: the import of the Bloated form into a new terrain and the expansion of the Stripped
// form into the Bloated one, each eleven steps over tagged sections.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

// Turns a terrain chunk's bytes into a live terrain, and the compact bytes into the fuller ones
// that the import expects. Each direction runs a table of steps in order, moving one shared cursor
// through the input and stopping at the first refusal. A context carries what later steps need:
// the import's header step allocates the terrain that the following steps fill, and the
// expansion's header step fixes the dimensions that set the section sizes. Texture names arrive
// apart from the sections and are applied last.
static constexpr float HALF_PI = 1.5707963705062866f;
static constexpr float TRN_STRIP_RADIUS_MAX = 63 * CHUNK_DIMS; // six bits of chunks in the Stripped header
// Variations and shiny share tag 3, so their place in the sequence tells them apart: variations
// come before the shadows, shiny after them.
static constexpr unsigned TAG_HEADER = 0, TAG_HEIGHTS = 1, TAG_TILE_IDS = 2, TAG_VARIATIONS = 3, TAG_SHINY = 3,
                          TAG_TILE_TYPES = 4, TAG_TILE_FLAGS = 5, TAG_SHADOWS = 7, TAG_INTENSITY = 9, TAG_END = 255;

// The terrain stays null until ImportHeader has accepted the header, which is how TrnImportData
// knows whether a failed import has something to destroy.
struct TrnImportContext {
    const float* mapRect;
    uint32_t flags;
    Terrain* terrain;
};

// BloatHeader fills dims and elevation, BloatHeights fills heightsPos, and BloatIntensity needs
// all three. The position is an offset into the output buffer rather than a pointer, so it still
// holds if the growing buffer moves its storage.
struct TrnBloatContext {
    TrnDims dims;
    const float* mapRect;
    float elevation;
    unsigned heightsPos;
};

// The value is copied bit by bit because the bytes need not be aligned for a float: in the Bloated
// header one starts at byte 18.
static float ReadF32(const uint8_t* at) {
    uint32_t bits = ReadLe32(at);
    float value;
    MemCopy(&value, &bits, 4);
    return value;
}

static void PutU32(TArray<uint8_t>* buffer, uint32_t value) {
    uint8_t bytes[4];
    WriteLe32(bytes, value);
    buffer->AddBytes(bytes, 4);
}

static void PutF32(TArray<uint8_t>* buffer, float value) {
    uint32_t bits;
    MemCopy(&bits, &value, 4);
    PutU32(buffer, bits);
}

// The order test comes before the subtraction, so a cursor at or past the end yields 0 and not a
// huge unsigned length.
static size_t Left(const uint8_t* cursor, const uint8_t* end) {
    return cursor < end ? (size_t)(end - cursor) : 0;
}

// A Bloated section of at least bytes; the cursor moves past the whole section.
static bool ReadSection(const uint8_t** cursor, const uint8_t* end, unsigned tag, size_t bytes, const uint8_t** content,
                        const uint8_t** contentEnd) {
    unsigned length;
    // The section's own length, not the minimum, moves the cursor. A reader that consumes less
    // through content therefore cannot put the next step out of place.
    if (!MsChunkReadTag(MAP_STAGE_BLOATED, cursor, end, tag, &length) || length < bytes) return false;
    *content = *cursor;
    *contentEnd = *cursor + length;
    *cursor += length;
    return true;
}

// The map rectangle must be exactly the samples' extent, or sample positions and the rectangle disagree.
static bool RectFits(const float mapRect[4], TrnDims dims) {
    // Both sides are worked out in double, so no rounding to float comes before the exact
    // comparison. A NaN in the rectangle compares unequal and is refused.
    return (double)dims.x * XY_DIST == (double)mapRect[2] - mapRect[0] &&
           (double)dims.y * XY_DIST == (double)mapRect[3] - mapRect[1];
}

// Zero needs its own test because 0 % CHUNK_SIZE is 0 as well. The product is 64 bits wide: 65536
// by 65536 would wrap to 0 in 32 bits and pass the limit.
static bool DimsValid(TrnDims dims) {
    return dims.x && dims.y && dims.x % CHUNK_SIZE == 0 && dims.y % CHUNK_SIZE == 0 &&
           (uint64_t)dims.x * dims.y <= TRN_MAX_SAMPLES;
}

// The largest refinement radius: the map's longer side, or what the Stripped header can hold.
static float RadiusLimit(TrnDims dims) {
    return std::fmax((float)std::max(dims.x, dims.y) * XY_DIST, TRN_STRIP_RADIUS_MAX);
}

// Here the version is a full 32-bit word, unlike the single byte BloatSignature reads from the
// Stripped form.
static bool ImportSignature(const uint8_t** cursor, const uint8_t* end, TrnImportContext*) {
    if (Left(*cursor, end) < 8) return false;
    bool ok = ReadLe32(*cursor) == TRN_DATA_SIGNATURE && ReadLe32(*cursor + 4) == TRN_DATA_VERSION;
    *cursor += 8;
    return ok;
}

// Checks come before the allocation, so a refused header leaves nothing behind. The fields lie
// packed: two dimensions, radius and elevation up to byte 16, a 16-bit colour, then two floats
// ending at byte 26.
static bool ImportHeader(const uint8_t** cursor, const uint8_t* end, TrnImportContext* context) {
    const uint8_t *at, *atEnd;
    if (!ReadSection(cursor, end, TAG_HEADER, TRN_HEADER_BYTES, &at, &atEnd)) return false;
    TrnDims dims = {ReadLe32(at), ReadLe32(at + 4)};
    float radius = ReadF32(at + 8);
    float elevation = ReadF32(at + 12);
    uint16_t baseColor = ReadLe16(at + 16);
    float ambient = ReadF32(at + 18);
    float diffuse = ReadF32(at + 22);
    // Comparisons written so that NaN fails them; a radius beyond the map has no chunk count.
    if (!DimsValid(dims) || !(radius >= 0 && radius <= RadiusLimit(dims)) || !(elevation >= 0 && elevation <= HALF_PI))
        return false;
    // Ambient and diffuse have no upper bound here, but they must be finite before they reach the
    // texture state.
    if (!RectFits(context->mapRect, dims) || !std::isfinite(radius) || !std::isfinite(ambient) ||
        !std::isfinite(diffuse))
        return false;
    Terrain* terrain = TrnAlloc(dims, context->flags, context->mapRect);
    // Stored at once, so that TrnImportData can destroy the terrain if a later step fails.
    context->terrain = terrain;
    TrnSetRadius(&terrain->m_update, radius);
    // Ambient has a floor of 0.01: a stored 0 becomes 0.01, while 0.5 stays 0.5. Diffuse gets the
    // same floor below.
    TrnTexSetAmbient(terrain, ambient > 0.01f ? ambient : 0.01f);
    TrnTexSetElevation(terrain, elevation);
    TrnTexSetBaseColor(terrain, baseColor);
    TrnTexSetDiffuse(terrain, diffuse > 0.01f ? diffuse : 0.01f);
    return true;
}

static bool ImportHeights(const uint8_t** cursor, const uint8_t* end, TrnImportContext* context) {
    MapStore* store = &context->terrain->mapMgr;
    size_t bytes = (size_t)store->dims.x * store->dims.y * 4;
    const uint8_t *at, *atEnd;
    if (!ReadSection(cursor, end, TAG_HEIGHTS, bytes, &at, &atEnd)) return false;
    // Heights reach the level of detail's error metric, which has no answer for NaN or infinity.
    for (const uint8_t* height = at; height < at + bytes; height += 4)
        if (!std::isfinite(ReadF32(height))) return false;
    if (!TrnGridReadFloat(store, &store->heights, &at, atEnd)) return false;
    // The ranges come from the heights just read, so this must follow the grid. The divisions are
    // exact because DimsValid admits only multiples of CHUNK_SIZE.
    TrnMapComputeChunkRanges(store, {0, 0, store->dims.x / CHUNK_SIZE, store->dims.y / CHUNK_SIZE});
    return true;
}

static bool ImportByteGrid(const uint8_t** cursor, const uint8_t* end, unsigned tag, Grid<uint8_t>* grid,
                           MapStore* store) {
    const uint8_t *at, *atEnd;
    return ReadSection(cursor, end, tag, (size_t)store->dims.x * store->dims.y, &at, &atEnd) &&
           TrnGridReadByte(store, grid, &at, atEnd);
}

// The ids are stored unchecked at this point; ImportTileFlags compares them with the tile count
// once that is known.
static bool ImportTileIds(const uint8_t** cursor, const uint8_t* end, TrnImportContext* context) {
    MapStore* store = &context->terrain->mapMgr;
    return ImportByteGrid(cursor, end, TAG_TILE_IDS, &store->tileIds, store);
}

// A count byte and that many bytes.
static bool ReadList(const uint8_t** cursor, const uint8_t* end, unsigned tag, unsigned* count, const uint8_t** bytes) {
    const uint8_t *at, *atEnd;
    // A minimum of one byte makes the count readable. The list itself is measured afterwards: a
    // count of 5 needs 6 bytes in the section.
    if (!ReadSection(cursor, end, tag, 1, &at, &atEnd)) return false;
    *count = *at;
    *bytes = at + 1;
    return Left(at, atEnd) >= 1 + (size_t)*count;
}

static bool ImportTileTypes(const uint8_t** cursor, const uint8_t* end, TrnImportContext* context) {
    unsigned count;
    const uint8_t* types;
    if (!ReadList(cursor, end, TAG_TILE_TYPES, &count, &types)) return false;
    TrnMapSetTileTypes(&context->terrain->mapMgr, count, types);
    return true;
}

// The flags and the tile textures are looked up by tile id: both lists must be as long, and every sample's id must
// name a tile.
static bool ImportTileFlags(const uint8_t** cursor, const uint8_t* end, TrnImportContext* context) {
    unsigned count;
    const uint8_t* bytes;
    if (!ReadList(cursor, end, TAG_TILE_FLAGS, &count, &bytes)) return false;
    MapStore* store = &context->terrain->mapMgr;
    // The count must match the tile count already in the store, so the types have to be imported
    // first. With 4 tiles the ids 0 to 3 pass and 4 refuses the terrain; an empty list refuses any
    // terrain.
    if (count != store->GetTileCount()) return false;
    for (unsigned y = 0; y < store->dims.y; ++y)
        for (unsigned x = 0; x < store->dims.x; ++x)
            if (store->tileIds.At(x, y) >= count) return false;
    // The count was read from one byte, so it is at most 255 and fits.
    uint32_t flags[256];
    for (unsigned i = 0; i < count; ++i)
        flags[i] = bytes[i] & TRN_TILE_FLAG_MASK;
    TrnMapSetTileFlags(store, count, flags);
    return true;
}

static bool ImportVariations(const uint8_t** cursor, const uint8_t* end, TrnImportContext* context) {
    MapStore* store = &context->terrain->mapMgr;
    const uint8_t *at, *atEnd;
    // One byte covers four samples: 2048 samples need 512 bytes.
    return ReadSection(cursor, end, TAG_VARIATIONS, (size_t)store->dims.x * store->dims.y / 4, &at, &atEnd) &&
           TrnMapReadVariations(store, &at, atEnd);
}

static bool ImportIntensity(const uint8_t** cursor, const uint8_t* end, TrnImportContext* context) {
    MapStore* store = &context->terrain->mapMgr;
    return ImportByteGrid(cursor, end, TAG_INTENSITY, &store->intensities, store);
}

// No minimum size is asked for; TrnMapReadShadows gets the section's end and decides whether the
// contents suffice.
static bool ImportShadows(const uint8_t** cursor, const uint8_t* end, TrnImportContext* context) {
    const uint8_t *at, *atEnd;
    return ReadSection(cursor, end, TAG_SHADOWS, 0, &at, &atEnd) &&
           TrnMapReadShadows(&context->terrain->mapMgr.shadows, &at, atEnd);
}

static bool ImportShiny(const uint8_t** cursor, const uint8_t* end, TrnImportContext* context) {
    const uint8_t* start = *cursor;
    const uint8_t *at, *atEnd;
    // A missing section is not an error. The cursor goes back to where it stood, so that ImportEnd
    // reads the same bytes again. A section that is present but too short does refuse the terrain.
    if (!ReadSection(cursor, end, TAG_SHINY, 0, &at, &atEnd)) {
        *cursor = start;
        return true;
    }
    if (Left(at, atEnd) < TRN_SHINY_BYTES) return false;
    // The floats are stored in another order than the setter takes them: strength is at byte 13,
    // scale at 9, normal scale at 1 and height at 5. The name is null here because ImportNames
    // supplies it later.
    TrnTexSetShiny(&context->terrain->m_tex, nullptr, ReadF32(at + 13), ReadF32(at + 9), ReadF32(at + 1),
                   ReadF32(at + 5));
    return true;
}

static bool ImportEnd(const uint8_t** cursor, const uint8_t* end, TrnImportContext*) {
    unsigned length;
    return MsChunkReadTag(MAP_STAGE_BLOATED, cursor, end, TAG_END, &length);
}

struct ImportStep {
    bool (*step)(const uint8_t** cursor, const uint8_t* end, TrnImportContext* context);
    float cost;
};
// The order is that of the sections in the data. It also meets the steps' needs: the header
// creates the terrain, and tile ids and types precede the flags that are checked against them.
static const ImportStep s_importSteps[] = {
    {ImportSignature, 0.04f}, {ImportHeader, 0.1f},    {ImportHeights, 0.1f},    {ImportTileIds, 0.1f},
    {ImportTileTypes, 0.1f},  {ImportTileFlags, 0.1f}, {ImportVariations, 0.1f}, {ImportIntensity, 0.12f},
    {ImportShadows, 0.12f},   {ImportShiny, 0.04f},    {ImportEnd, 0.12f},
};

// The names: with TRN_FLAG_SHINY_NAME first the shiny texture's, then the tile textures' up to the empty name.
// The atlas has slots for MAP_TILE_MAX_COUNT tiles besides the default one; more refuse the terrain.
static bool ImportNames(Terrain* terrain, const MapNameList* names) {
    const char16_t* at = names->Ptr();
    const char16_t* end = names->Term();
    // Stops at the name's zero or at the end of the list. The callers add 1 to step over the zero,
    // which can carry them one past the end, hence the clamps further down.
    auto nameEnd = [&](const char16_t* name) {
        while (name < end && *name)
            ++name;
        return name;
    };
    if ((terrain->m_createFlags & TRN_FLAG_SHINY_NAME) && at < end && *at) {
        TexState* tex = &terrain->m_tex;
        // The four current values are passed back in, so only the name changes from what
        // ImportShiny set.
        TrnTexSetShiny(tex, at, tex->shinyStrength, tex->shinyScale, tex->normalScale, tex->shinyHeight);
        at = nameEnd(at) + 1;
    }
    const char16_t* first = at < end ? at : end;
    unsigned count = 0;
    while (at < end && *at) {
        at = nameEnd(at) + 1;
        ++count;
    }
    if (count > MAP_TILE_MAX_COUNT) return false;
    // For the units a, 0, b, 0 with the end after the last zero, two names are counted and 4 units
    // passed on. If the end is that last zero, the walk stops one beyond it, and the clamp brings
    // the length to 3.
    at = at < end ? at : end;
    TrnTexSetTileNames(&terrain->m_tex, count, first, (unsigned)(at - first));
    return true;
}

// Returns a new terrain that the caller owns, or null on any refusal. With no bytes the data may
// be null; the signature step then finds nothing to read and the result is null.
Terrain* TrnImportData(const float mapRect[4], uint32_t flags, unsigned bytes, const void* data,
                       const MapNameList* names, MsProgress* progress) {
    ASSERT(!bytes || data);
    ASSERT_TEXT(names, "paths");
    TrnImportContext context = {mapRect, flags, nullptr};
    const uint8_t* cursor = (const uint8_t*)data;
    const uint8_t* end = cursor + bytes;
    unsigned depth = progress->m_tasks.Count();
    for (const ImportStep& row : s_importSteps) {
        MsProgressPush(progress, row.cost);
        if (!row.step(&cursor, end, &context)) {
            // A failed step leaves its own task, and perhaps tasks pushed inside it, on the stack.
            // Cutting back to the remembered depth restores what the caller had.
            progress->m_tasks.Trunc(depth);
            if (context.terrain) TrnDestroy(context.terrain);
            return nullptr;
        }
        MsProgressPop(progress);
    }
    if (ImportNames(context.terrain, names)) return context.terrain;
    TrnDestroy(context.terrain);
    return nullptr;
}

// The expansion.

static bool BloatSignature(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer, TrnBloatContext*) {
    if (Left(*cursor, end) < 5) return false;
    bool ok = ReadLe32(*cursor) == TRN_DATA_SIGNATURE && (*cursor)[4] == TRN_DATA_VERSION;
    *cursor += 5;
    if (!ok) return false;
    PutU32(buffer, TRN_DATA_SIGNATURE);
    PutU32(buffer, TRN_DATA_VERSION);
    return true;
}

// No length is asked for, so each step has to work out for itself how many bytes its Stripped
// section takes.
static bool ReadStripTag(const uint8_t** cursor, const uint8_t* end, unsigned tag) {
    return MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, tag, nullptr);
}

static bool BloatHeader(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer, TrnBloatContext* context) {
    if (!ReadStripTag(cursor, end, TAG_HEADER) || Left(*cursor, end) < 9) return false;
    const uint8_t* at = *cursor;
    *cursor += 9;
    uint32_t packed = ReadLe32(at);
    // Bits 6 and 7 must hold 2, and the next byte must equal this build's sample spacing;
    // otherwise the header is refused.
    if ((packed >> 6 & 3) != 2 || (packed >> 8 & 0xff) != XY_DIST) return false;
    // Sides are stored in chunks less one: a top byte of 3 and a next byte of 1 mean 4 by 2
    // chunks, and 255 means 256.
    TrnDims dims = {((packed >> 24) + 1) * CHUNK_SIZE, ((packed >> 16 & 0xff) + 1) * CHUNK_SIZE};
    if (!DimsValid(dims) || !RectFits(context->mapRect, dims)) return false;
    float radius = (float)((packed & 0x3f) * 3072);
    // A byte of 254 gives HALF_PI, the steepest elevation ImportHeader accepts, and 127 gives half
    // of that.
    float elevation = (float)(at[4] * 282.74334716796875 / 45720);
    // A byte spans 0 to 2: 255 becomes 2 and 51 becomes 0.4. Diffuse is scaled alike.
    float ambient = (float)at[7] * 2 / 255;
    float diffuse = (float)at[8] * 2 / 255;
    unsigned lengthPos;
    MsChunkWriteTag(MAP_STAGE_BLOATED, TAG_HEADER, TRN_HEADER_BYTES, &lengthPos, buffer);
    PutU32(buffer, dims.x);
    PutU32(buffer, dims.y);
    PutF32(buffer, radius);
    PutF32(buffer, elevation);
    MsChunkWriteU16(buffer, ReadLe16(at + 5));
    PutF32(buffer, ambient);
    PutF32(buffer, diffuse);
    context->dims = dims;
    context->elevation = elevation;
    return true;
}

static unsigned Samples(const TrnBloatContext* context) {
    return context->dims.x * context->dims.y;
}

static bool BloatHeights(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer,
                         TrnBloatContext* context) {
    if (!ReadStripTag(cursor, end, TAG_HEIGHTS)) return false;
    MsChunkWriteTag(MAP_STAGE_BLOATED, TAG_HEIGHTS, Samples(context) * 4, nullptr, buffer);
    // Taken after the tag and before the decoder appends, so it marks the first height.
    context->heightsPos = buffer->Count();
    return TrnCodecHeightDecode(context->dims, cursor, end, buffer);
}

// A section copied as it stands: tag, then bytes.
static bool BloatCopy(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer, unsigned tag,
                      unsigned bytes) {
    if (!ReadStripTag(cursor, end, tag) || Left(*cursor, end) < bytes) return false;
    MsChunkWriteTag(MAP_STAGE_BLOATED, tag, bytes, nullptr, buffer);
    buffer->AddBytes(*cursor, bytes);
    *cursor += bytes;
    return true;
}

static bool BloatTileIds(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer,
                         TrnBloatContext* context) {
    return BloatCopy(cursor, end, buffer, TAG_TILE_IDS, Samples(context));
}

// A packed byte list: 8 bits count n, and for n > 0 3 bits width w and n values of w bits, padded to a byte.
static bool BloatList(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer, unsigned tag) {
    if (!ReadStripTag(cursor, end, tag) || Left(*cursor, end) < 1) return false;
    TrnBitReader reader;
    reader.Init(*cursor, (unsigned)Left(*cursor, end));
    unsigned count = reader.Read(8);
    // A count of zero takes up its single byte, with no width after it, and adds no section to the
    // output.
    if (!count) {
        *cursor += 1;
        return true;
    }
    unsigned width = reader.Read(3);
    // The 18 is 8 bits of count, 3 of width and 7 to round up. Five values of 3 bits make 26 bits,
    // and (15 + 18) / 8 gives the 4 bytes they occupy.
    if (!width || Left(*cursor, end) < (width * count + 18) / 8) return false;
    uint8_t values[256];
    for (unsigned i = 0; i < count; ++i)
        values[i] = (uint8_t)reader.Read(width);
    // Skips the padding bits, so that the cursor lands on the next tag.
    reader.Align();
    *cursor += reader.BytesUsed();
    MsChunkWriteTag(MAP_STAGE_BLOATED, tag, count + 1, nullptr, buffer);
    buffer->Add((uint8_t)count);
    buffer->AddBytes(values, count);
    return true;
}

static bool BloatTileTypes(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer, TrnBloatContext*) {
    return BloatList(cursor, end, buffer, TAG_TILE_TYPES);
}

static bool BloatTileFlags(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer, TrnBloatContext*) {
    return BloatList(cursor, end, buffer, TAG_TILE_FLAGS);
}

static bool BloatVariations(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer,
                            TrnBloatContext* context) {
    return BloatCopy(cursor, end, buffer, TAG_VARIATIONS, Samples(context) / 4);
}

// The Stripped form has no such section, so the input is left alone and the values are computed
// from the heights already in the output.
static bool BloatIntensity(const uint8_t**, const uint8_t*, TArray<uint8_t>* buffer, TrnBloatContext* context) {
    MsChunkWriteTag(MAP_STAGE_BLOATED, TAG_INTENSITY, Samples(context), nullptr, buffer);
    // The light lies in the x-z plane: elevation 0 gives (1, 0, 0), and HALF_PI gives very nearly
    // (0, 0, 1).
    const float light[3] = {std::cos(context->elevation), 0, std::sin(context->elevation)};
    TrnComputeIntensity(context->dims, (const float*)(buffer->Ptr() + context->heightsPos), light, buffer);
    return true;
}

// Without a shadow section every chunk gets an empty code and a clear mask.
static bool BloatShadows(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer,
                         TrnBloatContext* context) {
    ShadowStore store;
    TrnShadowStoreInit(&store, Samples(context) / CHUNK_SAMPLES);
    MemZero(store.masks.Ptr(), store.masks.Count());
    bool ok = true;
    // The tag is only looked at first, because the section is optional; the cursor steps over it
    // once it matches.
    if (Left(*cursor, end) && **cursor == TAG_SHADOWS) {
        ++*cursor;
        ok = TrnMapReadShadows(&store, cursor, end);
    }
    if (ok) {
        unsigned lengthPos;
        // The size is not known before the shadows are written, so a length of 0 goes in and
        // MsChunkEndSection completes it at lengthPos.
        MsChunkWriteTag(MAP_STAGE_BLOATED, TAG_SHADOWS, 0, &lengthPos, buffer);
        TrnMapWriteShadows(&store, buffer);
        MsChunkEndSection(MAP_STAGE_BLOATED, lengthPos, buffer);
    }
    TrnShadowStoreFree(&store);
    return ok;
}

static bool BloatShiny(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer, TrnBloatContext*) {
    // Absence counts as success and leaves the cursor in place for BloatEnd.
    if (!Left(*cursor, end) || **cursor != TAG_SHINY) return true;
    return BloatCopy(cursor, end, buffer, TAG_SHINY, TRN_SHINY_BYTES);
}

static bool BloatEnd(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer, TrnBloatContext*) {
    if (!ReadStripTag(cursor, end, TAG_END)) return false;
    MsChunkWriteTag(MAP_STAGE_BLOATED, TAG_END, 0, nullptr, buffer);
    return true;
}

struct BloatStep {
    bool (*step)(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer, TrnBloatContext* context);
    float cost;
};
// The output is appended in this order, which is the order s_importSteps reads it back in.
static const BloatStep s_bloatSteps[] = {
    {BloatSignature, 0.04f}, {BloatHeader, 0.1f},    {BloatHeights, 0.1f},    {BloatTileIds, 0.1f},
    {BloatTileTypes, 0.1f},  {BloatTileFlags, 0.1f}, {BloatVariations, 0.1f}, {BloatIntensity, 0.1f},
    {BloatShadows, 0.1f},    {BloatShiny, 0.04f},    {BloatEnd, 0.04f},
};

// Appends to the buffer. On failure the sections already written stay in it, so the caller must
// not use its contents after a false result.
bool TrnBloat(MapBloatState* state, unsigned bytes, const void* data, MsProgress* progress, TArray<uint8_t>* buffer) {
    ASSERT(!bytes || data);
    ASSERT(buffer);
    const float mapRect[4] = {state->params.left, state->params.top, state->params.right, state->params.bottom};
    TrnBloatContext context = {{0, 0}, mapRect, 0, 0};
    const uint8_t* cursor = (const uint8_t*)data;
    const uint8_t* end = cursor + bytes;
    unsigned depth = progress->m_tasks.Count();
    for (const BloatStep& row : s_bloatSteps) {
        MsProgressPush(progress, row.cost);
        if (!row.step(&cursor, end, buffer, &context)) {
            progress->m_tasks.Trunc(depth);
            return false;
        }
        MsProgressPop(progress);
    }
    return true;
}
