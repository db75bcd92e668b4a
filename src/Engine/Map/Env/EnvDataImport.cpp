// The Environment chunk: per-group tables of distinct entries, the global record, the local records, their tags
// and border polygons. Every index in the chunk is checked, so a damaged chunk is refused, never followed.
#include <cmath>

#include "Base/Rtl/Mem.h"
#include "Engine/Map/Env/EnvLocal.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Services/Poly.h"

namespace {

// Turns a serialized environment chunk into a new Environment, or returns null when a check fails.
// ReadBody consumes the chunk in a fixed order: entry tables, global record, local records, tags,
// optional polygons and an end tag. The tables are only measured and remembered at first;
// EnvImportRecord later picks one entry per group by index and DecodeEntry unpacks it. The order
// matters, because local records start as copies of the global one, and tags and polygons refer to
// locals by index.
constexpr float ENV_TWO_PI = 6.2831855f;
constexpr uint16_t ENV_NO_NAME = 0xFFFF;

// The entry pointers lead into the caller's chunk and the names into the caller's list, so both
// buffers must stay valid for the whole import.
struct EnvImportContext {
    uint32_t version;
    Environment* environment;
    TArray<const char16_t*> names;
    const uint8_t* entries[ENV_GROUPS];
    unsigned counts[ENV_GROUPS];
};

// The position is the group number, which is also the tag of that group's table. DecodeEntry must
// not read beyond these sizes.
const unsigned ENTRY_BYTES[ENV_GROUPS] = {10, 6, 19, 8, 2, 15, 57, 4};
const uint32_t OVERRIDE_BITS[ENV_GROUPS] = {ENV_OVERRIDE_CLOUDS, ENV_OVERRIDE_SCREEN, ENV_OVERRIDE_HAZE,
                                            ENV_OVERRIDE_LIGHT,  ENV_OVERRIDE_AUX,    ENV_OVERRIDE_SKY,
                                            ENV_OVERRIDE_WATER,  ENV_OVERRIDE_WIND};

uint16_t U16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
    // The top byte needs the cast: shifted by 24 as a signed int, 0x80 or more would reach the
    // sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}
float F32(const uint8_t* p) {
    uint32_t bits = U32(p);
    float value;
    // Copying the bits avoids reading a float through a pointer that may be misaligned.
    MemCopy(&value, &bits, sizeof value);
    return value;
}
// Maps a byte onto 0 up to just under 1: 128 gives 0.5 and 255 gives about 0.996.
float Byte(const uint8_t* p) {
    return *p / 256.0f;
}

unsigned EntryBytes(const EnvImportContext& ctx, unsigned group) {
    // A non-zero upper half of the version adds one byte to group 5, which DecodeEntry reads as
    // skyHazeBase.
    return group == 5 && ctx.version >> 16 ? 16 : ENTRY_BYTES[group];
}

bool Tag(const uint8_t** at, const uint8_t* end, unsigned tag) {
    return MsChunkReadTag(MAP_STAGE_STRIP, at, end, tag, nullptr);
}

// Fails only for an index past the list; 0xFFFF is accepted and leaves the name null.
bool Name(const EnvImportContext& ctx, const uint8_t* p, const char16_t** name) {
    uint16_t index = U16(p);
    *name = nullptr;
    if (index == ENV_NO_NAME) return true;
    if (index >= ctx.names.Count()) return false;
    *name = ctx.names[index];
    return true;
}

bool ReadTable(EnvImportContext* ctx, unsigned group, const uint8_t** at, const uint8_t* end) {
    if (!Tag(at, end, group) || end - *at < 2) return false;
    unsigned count = U16(*at);
    *at += 2;
    // A count of zero passes, but every record then fails, since even index 0 is out of range.
    if ((size_t)(end - *at) < (size_t)count * EntryBytes(*ctx, group)) return false;
    ctx->entries[group] = *at;
    ctx->counts[group] = count;
    *at += count * EntryBytes(*ctx, group);
    return true;
}

// Fields are written as they are read, so a false return can leave r half filled; ReadGlobal and
// ReadLocals then replace the whole set.
bool DecodeEntry(const EnvImportContext& ctx, unsigned group, const uint8_t* e, EnvParams* r) {
    switch (group) {
    case 0:
        r->cloudOpacity = Byte(e);
        r->cloudFadeBand = Byte(e + 1);
        r->cloudAltitude = (float)U32(e + 2);
        // A byte of 128 gives 1 + 7.5 = 8.5.
        r->cloudTiling = 1 + e[6] * 15 / 256.0f;
        r->cloudSpeed = Byte(e + 7);
        return Name(ctx, e + 8, &r->cloudTexture);
    case 1:
        r->screenFadeTarget = Byte(e);
        r->screenTintLevel = Byte(e + 1);
        r->screenTintAmount = Byte(e + 2);
        MemCopy(r->screenColor, e + 3, 3);
        return true;
    case 2:
        MemCopy(r->hazeColor, e, 3);
        r->hazeNear = (float)U32(e + 3);
        r->hazeFar = (float)U32(e + 7);
        r->hazeFadeStart = (float)(int32_t)U32(e + 11);
        r->hazeFadeEnd = (float)(int32_t)U32(e + 15);
        return true;
    case 3:
        MemCopy(r->lightDualColor, e, 3);
        r->lightDualIntensity = Byte(e + 3);
        MemCopy(r->lightColor, e + 4, 3);
        r->lightIntensity = Byte(e + 7);
        return true;
    case 4: return Name(ctx, e, &r->auxFile);
    case 5:
        r->skyLayerScale = Byte(e);
        r->skyHazeHeight = Byte(e + 9);
        // 32768 is the midpoint: 0 gives -1, 32768 gives 0 and 49152 gives 0.5.
        r->skyScrollX = U16(e + 10) / 32768.0f - 1;
        r->skyScrollY = U16(e + 12) / 32768.0f - 1;
        r->sunSize = Byte(e + 14);
        r->skyHazeBase = EntryBytes(ctx, 5) == 16 ? Byte(e + 15) : 0;
        return Name(ctx, e + 1, &r->skyTexture[0]) && Name(ctx, e + 3, &r->skyTexture[1]) &&
               Name(ctx, e + 5, &r->skyTexture[2]) && Name(ctx, e + 7, &r->sunTexture);
    case 6:
        if (e[0] > 3) return false;
        r->waterKind = e[0];
        r->waterFlags = e[1] & 7;
        r->waterValue = F32(e + 5);
        for (unsigned i = 0; i < 9; ++i)
            r->waterParams[i] = F32(e + 9 + 4 * i);
        MemCopy(r->waterColor0, e + 45, 4);
        MemCopy(r->waterColor1, e + 49, 4);
        return Name(ctx, e + 53, &r->waterTexture0) && Name(ctx, e + 55, &r->waterTexture1);
    default: {
        r->windAzimuth = e[0] * ENV_TWO_PI / 256;
        float elevation = e[1] * ENV_TWO_PI / 256;
        // A byte of 64 is exactly a quarter turn and stays positive; 192 becomes minus a quarter
        // turn.
        if (elevation > ENV_TWO_PI / 4) elevation -= ENV_TWO_PI;
        r->windElevation = elevation;
        r->windGust = Byte(e + 2);
        r->windSpeed = e[3] * 1000 / 256.0f;
        return true;
    }
    }
}

// indices: eight little-endian u16.
bool EnvImportRecord(const EnvImportContext& ctx, const uint8_t* indices, EnvRecord* record) {
    uint32_t overrides = 0;
    for (unsigned group = 0; group < ENV_GROUPS; ++group) {
        unsigned index = U16(indices + 2 * group);
        if (index >= ctx.counts[group]) return false;
        if (!DecodeEntry(ctx, group, ctx.entries[group] + index * EntryBytes(ctx, group), &record->p)) return false;
        // Entry 0 is decoded like the others but sets no bit, so indices 0, 3, 0, 0, 0, 0, 0, 0
        // give ENV_OVERRIDE_SCREEN alone.
        if (index) overrides |= OVERRIDE_BITS[group];
    }
    record->p.overrides = overrides;
    record->tag = nullptr;
    return true;
}

bool ReadGlobal(EnvImportContext* ctx, const uint8_t** at, const uint8_t* end) {
    if (!Tag(at, end, 8) || end - *at < 17) return false;
    EnvRecord* global = &ctx->environment->envGlobal;
    // The old names must be released before decoding overwrites their pointers.
    EnvReleaseNames(global->p);
    global->p.lightAngle = (*at)[16] * ENV_TWO_PI / 256;
    // A record that fails holds no names, so that freeing it releases none twice.
    bool read = EnvImportRecord(*ctx, *at, global);
    if (!read) EnvParamsDefault(&global->p);
    EnvAcquireNames(&global->p);
    // This has to follow the decoding, which stores its own mask; the global record counts as
    // setting every group.
    global->p.overrides = 0xFFFFFFFF;
    *at += 17;
    return read;
}

bool ReadLocals(EnvImportContext* ctx, const uint8_t** at, const uint8_t* end) {
    if (!Tag(at, end, 9) || end - *at < 2) return false;
    unsigned count = U16(*at);
    *at += 2;
    Environment* env = ctx->environment;
    for (unsigned i = 0; i < count; ++i) {
        if (end - *at < 32) return false;
        const uint8_t* r = *at;
        EnvRecord* record = new EnvRecord();
        record->polygon.SetGrowthStep(32);
        // Supplies the fields that no entry holds, such as lightAngle, so the global record must
        // already be complete.
        record->p = env->envGlobal.p;
        record->p.x = (float)(int32_t)U32(r + 16);
        record->p.y = (float)(int32_t)U32(r + 20);
        float inner = (float)U32(r + 24), outer = (float)U32(r + 28);
        record->p.innerRadiusSq = inner * inner;
        record->p.outerRadiusSq = outer * outer;
        // A record that fails keeps the global names, which it then holds.
        bool read = EnvImportRecord(*ctx, r, record);
        if (!read) record->p = env->envGlobal.p;
        EnvAcquireNames(&record->p);
        // Added even after a failed decode, so that the record is reachable from the environment
        // when EnvImportData frees it.
        env->envArray.Add(record);
        if (!read) return false;
        *at += 32;
    }
    return true;
}

bool ReadTags(EnvImportContext* ctx, const uint8_t** at, const uint8_t* end) {
    if (!Tag(at, end, 11) || end - *at < 2) return false;
    unsigned count = U16(*at);
    *at += 2;
    Environment* env = ctx->environment;
    for (unsigned i = 0; i < count; ++i, *at += 5) {
        if (end - *at < 5) return false;
        uint16_t index = U16(*at + 2);
        // 0xFFFF is exempt from the range check and is stored as -1, meaning no local record.
        if (index != 0xFFFF && index >= env->envArray.Count()) return false;
        EnvTag* tag = new EnvTag{U16(*at), index == 0xFFFF ? -1 : (int32_t)index, (*at)[4] & ENV_TAG_INACTIVE, {}};
        env->tags.Add(tag, HashDword(&tag->tag));
        EnvTagRecord(env, tag)->tag = tag;
    }
    return true;
}

bool ReadPolygons(EnvImportContext* ctx, const uint8_t** at, const uint8_t* end) {
    const uint8_t* start = *at;
    // The section is optional: without its tag the cursor goes back, so that ReadBody can test the
    // same bytes for the end tag.
    if (!Tag(at, end, 12)) {
        *at = start;
        return true;
    }
    if (end - *at < 2) return false;
    unsigned count = U16(*at);
    *at += 2;
    Environment* env = ctx->environment;
    for (unsigned i = 0; i < count; ++i) {
        if (end - *at < 3) return false;
        unsigned n = **at;
        unsigned index = U16(*at + 1);
        *at += 3;
        if (!n || index >= env->envArray.Count() || (size_t)(end - *at) < n * 8u) return false;
        EnvRecord* record = env->envArray[index];
        // Points are appended, so a second polygon for the same record extends the first one.
        for (unsigned k = 0; k < n; ++k, *at += 8)
            record->polygon.Add({F32(*at), F32(*at + 4)});
        Vec2 centre;
        // The circle replaces the centre and outer radius that ReadLocals stored; the inner radius
        // stays.
        PolyGetBoundingCircle(record->polygon, &centre, &record->p.outerRadiusSq);
        record->p.x = centre.x;
        record->p.y = centre.y;
    }
    return true;
}

bool ReadBody(EnvImportContext* ctx, const uint8_t* at, const uint8_t* end) {
    // The lower half of the version must be 0x10; the upper half may vary and selects the size in
    // EntryBytes.
    if (end - at < 8 || U32(at) != ENV_SIGNATURE || (U32(at + 4) & 0xFFFF) != 0x10) return false;
    ctx->version = U32(at + 4);
    at += 8;
    for (unsigned group = 0; group < ENV_GROUPS; ++group)
        if (!ReadTable(ctx, group, &at, end)) return false;
    return ReadGlobal(ctx, &at, end) && ReadLocals(ctx, &at, end) && ReadTags(ctx, &at, end) &&
           ReadPolygons(ctx, &at, end) && Tag(&at, end, 255);
}

} // namespace

Environment* EnvImportData(unsigned bytes, const void* data, const char16_t* names) {
    EnvImportContext ctx = {};
    ctx.names.SetGrowthStep(64);
    ctx.environment = EnvNew();
    // The list is a run of terminated strings closed by an empty one, so the first name gets index
    // 0. A null list leaves no names, and then 0xFFFF is the only name index that passes.
    for (const char16_t* name = names; name && *name; name += StrLen(name) + 1)
        ctx.names.Add(name);
    const uint8_t* at = (const uint8_t*)data;
    if (ReadBody(&ctx, at, at + bytes)) return ctx.environment;
    EnvFree(ctx.environment);
    return nullptr;
}
