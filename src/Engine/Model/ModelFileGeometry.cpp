// The expanded geometry chunk: an 84-byte header, then its sections in a fixed order, each present when its
// count in the header is not 0 (cloth and lightning when their section bit is set).
#include "Base/Rtl/Error.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Model/ModelFileLocal.h"
#include "Engine/Model/ModelVertex.h"

using namespace IModelFile;

namespace {

// Turns the bytes of a geometry chunk into the arrays of a ModelGeometry and refuses what does not
// fit or breaks a limit. ModelFileReadGeometry decodes the header and passes one Reader through
// the section readers, so each starts where the one before ended. The order also carries data:
// light animations are checked against the lights, geosets, streaks and clouds against the
// materials, and clouds change the materials they use. Geosets, streaks and clouds raise a shared
// highest bone, which gives the group count. The first refusal ends the run, and what was read so
// far stays in the record.
enum : uint32_t {
    SECTION_CLOTH = 0x20,
    SECTION_LIGHTNING = 0x80,
};

// The two transform bits ask for the same reserve flags that the material readers raise by
// themselves when a layer or a UV animation needs them, so either source is enough.
enum : uint32_t {
    CLASS_FLAG_0X1000 = 0x1000,
    CLASS_FLAG_IDENTITY_TRANSFORM = 0x8000,
    CLASS_FLAG_PROJECTION_TRANSFORM = 0x10000,
};

constexpr unsigned MAX_GEOSETS = 254;
// The header holds this count in one byte, so 255 is the only value the limit refuses.
constexpr unsigned MAX_LAYERED_MTLS = 254;
constexpr unsigned MAX_SHADERS = 127;
constexpr unsigned MAX_MTL_SHADERS = 15;
constexpr unsigned MAX_PIXEL_SHADER_ID = 2;
constexpr unsigned MAX_BLIT_SLOT_FLAG = 7;
constexpr unsigned MAX_STREAK_SYSTEMS = 32;
constexpr unsigned MAX_GROUP_TRANSFORMS = 4;
// Bone palettes are bytes in the packed form, so no part names a bone beyond them.
constexpr uint32_t MAX_BONES = 256;
constexpr int32_t TRANSFORM_LOWEST = -3;
// Types 0 to 3 are valid. A larger one does not refuse the file; ReadClouds turns it into 0.
constexpr unsigned OBSTACLE_TYPES = 4;

constexpr uint32_t TEXFLAG_NO_PATH = 0x200000; // from file flag 0x10: the layer names no texture path
// Decides how a negative transform word is taken: without this flag the layer counts as projected
// and may not carry a transform hash.
constexpr uint32_t TEXFLAG_TRANSFORM = 0x800;
constexpr uint32_t BLEND_USES_ALPHA = 0x1;
constexpr uint32_t BLEND_CLOUD = 0x8;
constexpr uint32_t SORT_CLOUD = 15;

constexpr unsigned LIGHT_BYTES = 28;
// Names ending in HEAD give the fixed front of a record whose tail length is worked out from that
// front; names ending in BYTES give the size of a whole record.
constexpr unsigned LIGHT_ANIM_HEAD = 24;
constexpr unsigned CLOTH_HEAD = 46;
constexpr unsigned LIGHTNING_BYTES = 48;
constexpr unsigned LIGHTNING_SOURCE_BYTES = 24;
constexpr unsigned LIGHTNING_TARGET_BYTES = 16;
constexpr unsigned GEOSET_HEAD = 36;
constexpr unsigned STREAK_SYSTEM_BYTES = 16;
constexpr unsigned STREAK_EMITTER_BYTES = 84;
constexpr unsigned CLOUD_BYTES = 88;
constexpr unsigned EMITTER_BYTES = 80;
constexpr unsigned OBSTACLE_BYTES = 24; // plane, drag and type
constexpr unsigned PLANE_BYTES = 16;

struct Header {
    uint32_t sectionFlags, skeletonSignature, visSignature;
    uint32_t layeredCount, binaryCount, constCount, shaderCount, binaryTexCount, uvAnimCount;
    uint32_t blitSlotFlag, classFlags;
    float reduction[2];
    uint32_t lightCount, streakSystemCount, streakCount;
    uint32_t cloudBytes, cloudCount, emitterCount, obstacleCount;
    uint32_t geoCount, valueTrackCount, collisionCount, count0x400, lightAnimCount, lightningCount;
};

// Needs all 84 bytes present, which the caller makes sure of. Bytes 0 to 7, 20 to 23 and 51 are
// not looked at here, so a bad version is not noticed at this point.
Header ReadHeader(const uint8_t* h) {
    Header header;
    header.sectionFlags = ReadLe32(h + 8);
    header.skeletonSignature = ReadLe32(h + 12);
    header.visSignature = ReadLe32(h + 16);
    header.layeredCount = h[24];
    header.binaryCount = h[25];
    header.constCount = ReadLe16(h + 26);
    header.shaderCount = h[28];
    header.binaryTexCount = h[29];
    header.uvAnimCount = ReadLe16(h + 30);
    header.blitSlotFlag = ReadLe32(h + 32);
    header.classFlags = ReadLe32(h + 36);
    MemCopy(header.reduction, h + 40, sizeof header.reduction);
    header.lightCount = h[48];
    header.streakSystemCount = h[49];
    header.streakCount = h[50];
    header.cloudBytes = ReadLe32(h + 52);
    header.cloudCount = ReadLe32(h + 56);
    header.emitterCount = ReadLe32(h + 60);
    header.obstacleCount = ReadLe32(h + 64);
    header.geoCount = ReadLe32(h + 68);
    header.valueTrackCount = ReadLe32(h + 72);
    header.collisionCount = ReadLe16(h + 76);
    header.count0x400 = ReadLe16(h + 78);
    header.lightAnimCount = ReadLe16(h + 80);
    header.lightningCount = ReadLe16(h + 82);
    return header;
}

// A count of 0 gives null. The memory is zeroed, which leaves the fields that a later build
// resolves at 0. The size is computed in 32 bits, so callers pass counts that the header or a
// check has already bounded.
template <typename T> T* AllocArray(uint32_t count) {
    return count ? (T*)MemAlloc(count * (unsigned)sizeof(T), MEM_ZERO, __FILE__, __LINE__) : nullptr;
}

// Materials share one index range, the layered ones first: with 3 layered and 2 binary materials,
// index 4 is binary material 1. The sum is right only after both material readers have run.
uint32_t MaterialCount(const ModelGeometry* geometry) {
    return geometry->m_layeredMtlCount + geometry->m_binaryMtlCount;
}

// A bone field of an effect: -1 (any negative value) is the default group, counted as bone 0.
bool TakeBone(ModelGeometry* geometry, int32_t bone, uint32_t* maxBone) {
    if (bone < 0) {
        // A negative bone still counts as bone 0, so an effect that names no bone gives the
        // geometry at least one group.
        geometry->m_geometryFlags |= MODEL_GEOMETRY_FLAG_DEFAULT_GROUP;
        bone = 0;
    }
    if ((uint32_t)bone >= MAX_BONES) return false;
    if ((uint32_t)bone > *maxBone) *maxBone = (uint32_t)bone;
    return true;
}

unsigned ReadLights(ModelGeometry* geometry, Reader* reader, const Header& header) {
    if (!header.lightCount) return MODEL_LOAD_OK;
    if (!CopyBlock(reader, (uint64_t)header.lightCount * LIGHT_BYTES, &geometry->m_lights))
        return Refuse(MODEL_LOAD_LIGHTS, "%u lights do not fit", header.lightCount);
    geometry->m_lightCount = header.lightCount;
    return MODEL_LOAD_OK;
}

// The first list takes 7 bytes per key (a 4-byte time and 3 value bytes), the other three take 8.
// Counts of 2, 0, 0 and 3 give 14 + 24 = 38 bytes. The sum is 64-bit, so huge counts cannot wrap
// round to a small size.
uint64_t LightAnimTail(const uint8_t* head) {
    return 7 * (uint64_t)ReadLe32(head + 8) +
           8 * ((uint64_t)ReadLe32(head + 12) + ReadLe32(head + 16) + ReadLe32(head + 20));
}

// One key list of a light animation: its float times become ticks in place.
unsigned ConvertLightKeys(uint8_t** at, uint32_t count, unsigned valueBytes, uint32_t anim) {
    // An empty list is fine, but a single key is refused, since a key list holds either none or at
    // least two.
    if (count == 1) return Refuse(MODEL_LOAD_LIGHTS, "light animation %u: a list of one key (keyCount >= 2)", anim);
    int32_t previous = INT32_MIN;
    for (uint32_t k = 0; k < count; ++k) {
        float seconds;
        // The 3-byte values of the first list can leave the lists after it unaligned, so times are
        // copied out and not read through a float pointer.
        MemCopy(&seconds, *at + 4 * k, sizeof seconds);
        float ticks = seconds * 100000.0f;
        // Written as a negated range test so that a NaN, for which both comparisons are false, is
        // refused as well. Converting a float outside the int32 range would be undefined.
        if (!(ticks > -2147483648.0f && ticks < 2147483648.0f))
            return Refuse(MODEL_LOAD_LIGHTS, "light animation %u: key time %g out of range", anim, seconds);
        auto time = (int32_t)ticks;
        // Equal times pass; only a step back is refused. Times of 0.5 and 0.5 seconds both become
        // 50000, while 0.4 after them would give 40000 and end the load.
        if (time < previous)
            return Refuse(MODEL_LOAD_LIGHTS, "light animation %u: key %u goes back (keyTimes[lo+1]>keyTimes[lo])", anim,
                          k);
        WriteLe32(*at + 4 * k, (uint32_t)time);
        previous = time;
    }
    *at += (uint64_t)count * (4 + valueBytes);
    return MODEL_LOAD_OK;
}

unsigned ReadLightAnims(ModelGeometry* geometry, Reader* reader, const Header& header) {
    if (!header.lightAnimCount) return MODEL_LOAD_OK;
    ModelRecordTable& table = geometry->m_lightAnims;
    if (!CopyRecords(reader, header.lightAnimCount, LIGHT_ANIM_HEAD, LightAnimTail, &table))
        return Refuse(MODEL_LOAD_LIGHTS, "%u light animations do not fit", header.lightAnimCount);
    for (uint32_t i = 0; i < table.count; ++i) {
        // Writing here is allowed because the record lies in the geometry's own copy and not in
        // the chunk.
        auto* record = const_cast<uint8_t*>(table.records[i]);
        // Lights are counted from 1 here, so 0 is refused and a value equal to the light count is
        // still valid.
        uint32_t light = ReadLe32(record);
        if (!light || light > geometry->m_lightCount)
            return Refuse(MODEL_LOAD_LIGHTS, "light animation %u names light %u of %u (lightIndex<m_lightCount)", i,
                          light, geometry->m_lightCount);
        uint8_t* at = record + LIGHT_ANIM_HEAD;
        // The four key counts stand at offsets 8, 12, 16 and 20. Their lists follow the head
        // without gaps, and ConvertLightKeys moves the position from one to the next.
        for (unsigned list = 0; list < 4; ++list) {
            unsigned code = ConvertLightKeys(&at, ReadLe32(record + 8 + 4 * list), list ? 4 : 3, i);
            if (code) return code;
        }
    }
    return MODEL_LOAD_OK;
}

unsigned ReadLayeredMtls(ModelGeometry* geometry, Reader* reader, const Header& header) {
    uint32_t count = header.layeredCount, shaders = header.shaderCount;
    if (!count) return MODEL_LOAD_OK;
    // The section is 8 bytes per material, then one column per layer field: 2 + 1 + 4 + 1 + 1 = 9
    // bytes per layer, and a tenth when blit slots are stored. Two materials with three layers and
    // blit slots take 16 + 27 + 3 = 46 bytes.
    uint64_t bytes = 8 * (uint64_t)count + 9 * (uint64_t)shaders + (header.blitSlotFlag ? shaders : 0);
    const uint8_t* data = reader->Take(bytes);
    if (!data) return Refuse(MODEL_LOAD_MATERIALS, "%u layered materials with %u layers do not fit", count, shaders);
    const uint8_t* texFlags = data + 8 * count;
    const uint8_t* transforms = texFlags + 2 * shaders;
    const uint8_t* hashes = transforms + shaders;
    const uint8_t* ops = hashes + 4 * shaders;
    const uint8_t* paths = ops + shaders;
    // Without a blit-slot flag this column is not stored and the pointer stands at the end of the
    // block, so it may be read only when the flag is set.
    const uint8_t* blits = paths + shaders;

    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = data + 8 * i;
        if (record[6] > MAX_PIXEL_SHADER_ID)
            return Refuse(MODEL_LOAD_MATERIALS,
                          "material %u pixelShaderId %u (No valid case for switch variable "
                          "'mtlData->pixelShaderId')",
                          i, record[6]);
        if (record[7] > MAX_MTL_SHADERS)
            return Refuse(MODEL_LOAD_MATERIALS, "material %u has %u layers (shaderCount < MDLEXP_MAX_MTL_SHADERS)", i,
                          record[7]);
        sum += record[7];
    }
    // The second loop hands out layers by running total and reads m_shaders through it. Without an
    // exact match a material could reach past the array or leave layers without an owner.
    if (sum != shaders) return Refuse(MODEL_LOAD_MATERIALS, "layer counts add up to %u, not %u", sum, shaders);

    ModelShader* shader = geometry->m_shaders = AllocArray<ModelShader>(shaders);
    geometry->m_shaderCount = shaders;
    for (uint32_t s = 0; s < shaders; ++s, ++shader) {
        shader->texFlags = ModelFileMapTextureFlags(ReadLe16(texFlags + 2 * s));
        // The byte is signed: 0xFF becomes -1 and 0xFD becomes -3, the lowest value accepted.
        shader->transform = (int8_t)transforms[s];
        shader->texTransformHash = ReadLe32(hashes + 4 * s);
        shader->texOp = ModelFileMapTextureOp(ops[s]);
        shader->pathByte = paths[s];
        shader->blitSlot = ModelFileMapBlitSlot(header.blitSlotFlag ? blits[s] : 0, paths[s], header.blitSlotFlag);
        if (shader->transform < TRANSFORM_LOWEST)
            return Refuse(MODEL_LOAD_MATERIALS, "layer %u transform word %d below -3", s, shader->transform);
        // A projected layer gets its matrix from the reserved projection transform, so a hash
        // naming another transform would contradict it and is refused.
        if (shader->transform < 0 && !(shader->texFlags & TEXFLAG_TRANSFORM)) {
            if (shader->texTransformHash)
                return Refuse(MODEL_LOAD_MATERIALS, "layer %u projected with a transform hash (!texAnimHash)", s);
            geometry->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
        }
        // The top bit is not part of the index: 0x83 means path 3 and needs at least 4 paths. The
        // path table must therefore be in the record before the geometry chunk is parsed.
        if ((shader->pathByte & 0x7F) >= geometry->m_texPaths.count && !(shader->texFlags & TEXFLAG_NO_PATH))
            return Refuse(MODEL_LOAD_MATERIALS, "layer %u texture path %u of %u", s, shader->pathByte & 0x7F,
                          geometry->m_texPaths.count);
    }

    ModelLayeredMtl* mtl = geometry->m_layeredMtls = AllocArray<ModelLayeredMtl>(count);
    geometry->m_layeredMtlCount = count;
    uint32_t first = 0;
    for (uint32_t i = 0; i < count; ++i, ++mtl) {
        const uint8_t* record = data + 8 * i;
        ModelFileMapShaderFlags(record[0], &mtl->renderFlags, &mtl->blendFlags);
        // Only the low 7 bits are the stored sort code; the top bit is dropped before the mapping.
        mtl->sortOrder = ModelFileMapSortOrder(record[1] & 0x7F);
        mtl->materialWord = ReadLe32(record + 2);
        mtl->pixelShaderId = record[6];
        mtl->shaderCount = record[7];
        mtl->firstShader = first;
        // Collects the mapped flags of all its layers, so one layer with 0x20 or 0x40 is enough to
        // mark the whole material as using alpha.
        uint32_t layerFlags = 0;
        for (uint32_t s = first; s < first + mtl->shaderCount; ++s)
            layerFlags |= geometry->m_shaders[s].texFlags;
        if (layerFlags & 0x60) mtl->blendFlags |= BLEND_USES_ALPHA;
        first += mtl->shaderCount;
    }
    return MODEL_LOAD_OK;
}

// Reads the binary materials in stored order: the 9-byte records, the texture columns, two columns
// of constant words, the constant names, then the UV animations. The records are decoded last,
// when their constant total is known to match and running totals can give each one its ranges.
unsigned ReadBinaryMtls(ModelGeometry* geometry, Reader* reader, const Header& header) {
    uint32_t count = header.binaryCount, textures = header.binaryTexCount, constants = header.constCount;
    if (!count) return MODEL_LOAD_OK;
    const uint8_t* records = reader->Take(9 * (uint64_t)count);
    // Each step runs only if the one before it fitted, so testing the last pointer covers all
    // three. A texture takes 3 bytes, or 4 when blit slots are stored.
    const uint8_t* texs = records ? reader->Take((header.blitSlotFlag ? 4 : 3) * (uint64_t)textures) : nullptr;
    const uint8_t* words = texs ? reader->Take(8 * (uint64_t)constants) : nullptr;
    if (!words) return Refuse(MODEL_LOAD_MATERIALS, "%u binary materials do not fit", count);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        sum += records[9 * i + 7];
    // Byte 7 of a record is its number of constants. The ranges built at the end are running
    // totals of these bytes, so they stay inside the constant array only if the totals agree.
    if (sum != constants) return Refuse(MODEL_LOAD_MATERIALS, "constant counts add up to %u, not %u", sum, constants);

    ModelConstant* constant = geometry->m_constants = AllocArray<ModelConstant>(constants);
    geometry->m_constCount = constants;
    for (uint32_t k = 0; k < constants; ++k, ++constant) {
        // The names are ended strings without a stored length, so where the UV animations begin is
        // known only after the last name was read. A name without an end inside the chunk is
        // refused.
        const char* name = StrReadNextA(&reader->at, reader->end);
        if (!name) return Refuse(MODEL_LOAD_MATERIALS, "constant name %u does not end", k);
        constant->firstWord = ReadLe32(words + 4 * k);
        // Words are stored by column: with 3 constants, words 0 to 2 are the first words and 3 to
        // 5 the second ones. The UV animations are laid out the same way.
        constant->secondWord = ReadLe32(words + 4 * (constants + k));
        constant->id = GrMaterialConstantRegister(name);
    }
    const uint8_t* uv = reader->Take(8 * (uint64_t)header.uvAnimCount);
    if (!uv) return Refuse(MODEL_LOAD_MATERIALS, "%u UV animations do not fit", header.uvAnimCount);
    ModelUvAnim* anim = geometry->m_uvAnims = AllocArray<ModelUvAnim>(header.uvAnimCount);
    geometry->m_uvAnimCount = header.uvAnimCount;
    for (uint32_t u = 0; u < header.uvAnimCount; ++u, ++anim) {
        anim->firstWord = ReadLe32(uv + 4 * u);
        anim->secondWord = ReadLe32(uv + 4 * (header.uvAnimCount + u));
        // A UV animation whose second word is 0 names no transform, so an identity transform is
        // reserved for it.
        if (!anim->secondWord) geometry->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    }

    ModelBinaryTex* tex = geometry->m_binaryTexs = AllocArray<ModelBinaryTex>(textures);
    geometry->m_binaryTexCount = textures;
    for (uint32_t t = 0; t < textures; ++t, ++tex) {
        tex->texFlags = ModelFileMapTextureFlags(texs[2 * t]); // the high byte is not a flag
        // Columns again: with 5 textures the flags take bytes 0 to 9, the path bytes start at 10
        // and the blit slots, if stored, at 15.
        tex->pathByte = texs[2 * textures + t];
        uint32_t blit = header.blitSlotFlag ? texs[3 * textures + t] : 0;
        tex->blitSlot = ModelFileMapBlitSlot(blit, tex->pathByte, header.blitSlotFlag);
    }
    ModelBinaryMtl* mtl = geometry->m_binaryMtls = AllocArray<ModelBinaryMtl>(count);
    geometry->m_binaryMtlCount = count;
    uint32_t first = 0, texFirst = 0, uvAnimFirst = 0;
    for (uint32_t i = 0; i < count; ++i, ++mtl) {
        const uint8_t* record = records + 9 * i;
        ModelFileMapShaderFlags(record[0], &mtl->renderFlags, &mtl->blendFlags);
        mtl->blendFlags |= BLEND_USES_ALPHA;
        mtl->mtlPathIndex = record[1];
        mtl->materialWord = ReadLe32(record + 2);
        mtl->texCount = record[6];
        // Running totals make the ranges half-open: materials with 2, 0 and 3 constants get 0 to
        // 2, 2 to 2 and 2 to 5, so one without constants has an empty range. Textures and UV
        // animations are numbered by the same method.
        mtl->constFirst = first;
        first += record[7];
        mtl->constEnd = first;
        mtl->uvAnimCount = record[8];
        mtl->texFirst = texFirst;
        mtl->uvAnimFirst = uvAnimFirst;
        texFirst += mtl->texCount;
        uvAnimFirst += mtl->uvAnimCount;
    }
    return MODEL_LOAD_OK;
}

unsigned ReadCloths(ModelGeometry* geometry, Reader* reader, const Header& header) {
    if (!(header.sectionFlags & SECTION_CLOTH)) return MODEL_LOAD_OK;
    const uint8_t* head = reader->Take(8);
    if (!head) return Refuse(MODEL_LOAD_CLOTH, "cloth head does not fit");
    uint32_t bytes = ReadLe32(head), count = ReadLe32(head + 4);
    const uint8_t* data = reader->Take(bytes);
    if (!data) return Refuse(MODEL_LOAD_CLOTH, "%u bytes of cloth do not fit", bytes);
    // The cloths are read through a reader of their own that ends with the block, so a wrong
    // record size cannot run into the next section. The outer reader already stands behind the
    // block, whatever part of it the records use.
    Reader cloth = {data, data + bytes};
    if (!CopyRecords(&cloth, count, CLOTH_HEAD, ClothTail, &geometry->m_cloths))
        return Refuse(MODEL_LOAD_CLOTH, "%u cloths do not fit in %u bytes", count, bytes);
    geometry->m_geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
    return MODEL_LOAD_OK;
}

unsigned ReadLightnings(ModelGeometry* geometry, Reader* reader, const Header& header) {
    if (!(header.sectionFlags & SECTION_LIGHTNING)) return MODEL_LOAD_OK;
    uint32_t count = header.lightningCount;
    const uint8_t* systems = reader->Take((uint64_t)count * LIGHTNING_BYTES);
    if (!count || !systems) return Refuse(MODEL_LOAD_LIGHTNING, "%u lightning systems do not fit", count);
    // Each system states its sources at offset 40 and its targets at 44. The totals are kept in 64
    // bits, so they cannot wrap before the size check, and narrowing them afterwards loses nothing
    // because the records fitted in the chunk.
    uint64_t sources = 0, targets = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sources += ReadLe32(systems + LIGHTNING_BYTES * i + 40);
        targets += ReadLe32(systems + LIGHTNING_BYTES * i + 44);
    }
    if (!sources || !targets)
        return Refuse(MODEL_LOAD_LIGHTNING, "lightning with %llu sources and %llu targets", (unsigned long long)sources,
                      (unsigned long long)targets);
    // The systems were only looked at to get the totals. The reader goes back to their start so
    // that the copy takes them again, followed by the sources and targets.
    reader->at = systems;
    if (!CopyBlock(reader, (uint64_t)count * LIGHTNING_BYTES, &geometry->m_lightnings) ||
        !CopyBlock(reader, sources * LIGHTNING_SOURCE_BYTES, &geometry->m_lightningSources) ||
        !CopyBlock(reader, targets * LIGHTNING_TARGET_BYTES, &geometry->m_lightningTargets))
        return Refuse(MODEL_LOAD_LIGHTNING, "%llu lightning sources and %llu targets do not fit",
                      (unsigned long long)sources, (unsigned long long)targets);
    geometry->m_lightningCount = count;
    geometry->m_lightningSourceCount = (uint32_t)sources;
    geometry->m_lightningTargetCount = (uint32_t)targets;
    geometry->m_geometryFlags |= MODEL_GEOMETRY_FLAG_DEFAULT_GROUP | MODEL_GEOMETRY_FLAG_EFFECTS;
    return MODEL_LOAD_OK;
}

// bad is set only when the result is false, so a caller may read it only after a failure.
bool IndicesBelow(const uint8_t* indices, uint32_t count, uint32_t limit, uint32_t* bad) {
    for (uint32_t i = 0; i < count; ++i) {
        if (ReadLe16(indices + 2 * i) >= limit) {
            *bad = i;
            return false;
        }
    }
    return true;
}

// The rules that the graphics core and the build assert on, checked while measuring.
unsigned CheckGeoset(const ModelGeometry* geometry, uint32_t index, const ModelGeoHdr& hdr,
                     const uint8_t* const lists[3], const uint8_t* vertices, const uint8_t* groups,
                     const uint8_t* bones, uint32_t* maxBone) {
    uint32_t bad;
    // A level that is not stored has the same pointer and count as the one above it, so checking
    // it again is harmless and the loop needs no special case.
    for (unsigned level = 0; level < 3; ++level) {
        if (!IndicesBelow(lists[level], hdr.indexCount[level], hdr.vertexCount, &bad))
            return Refuse(MODEL_LOAD_GEOSETS, "geoset %u level %u index %u beyond %u vertices (index < vertexCount)",
                          index, level, ReadLe16(lists[level] + 2 * bad), hdr.vertexCount);
    }
    // The material sections come before the geosets in the chunk, so this count is already
    // complete here.
    if (hdr.materialIndex >= MaterialCount(geometry))
        return Refuse(MODEL_LOAD_GEOSETS, "geoset %u material %u of %u (mtlIndex < mtlCount)", index, hdr.materialIndex,
                      MaterialCount(geometry));
    if (!(hdr.fvf & GR_FVF_POSITION))
        return Refuse(MODEL_LOAD_GEOSETS, "geoset %u vertex format %#x without positions", index, hdr.modelFlags);
    // Vertices without a group component can only belong to a single group, so a second group
    // could not be reached.
    if (hdr.groupCount > 1 && !(hdr.fvf & GR_FVF_GROUP))
        return Refuse(MODEL_LOAD_GEOSETS, "geoset %u has %u groups and no group component", index, hdr.groupCount);
    if (hdr.fvf & GR_FVF_GROUP) {
        const uint8_t* group = vertices + GrFvfGetOffset(hdr.fvf, GR_FVF_GROUP);
        // The group number is a 32-bit word inside the interleaved vertex, so the pointer moves by
        // the stride and not by 4.
        for (uint32_t v = 0; v < hdr.vertexCount; ++v, group += hdr.stride) {
            if (ReadLe32(group) >= hdr.groupCount)
                return Refuse(MODEL_LOAD_GEOSETS, "geoset %u vertex %u in group %u of %u", index, v, ReadLe32(group),
                              hdr.groupCount);
        }
    }
    uint64_t transforms = 0;
    for (uint32_t g = 0; g < hdr.groupCount; ++g) {
        uint32_t count = ReadLe32(groups + 4 * g);
        if (!count || count > MAX_GROUP_TRANSFORMS)
            return Refuse(MODEL_LOAD_GEOSETS, "geoset %u group %u of %u bones (transformCount <= 4)", index, g, count);
        transforms += count;
    }
    // Groups of 2, 1 and 4 bones need a palette of at least 7. A larger palette is accepted, a
    // smaller one would send the last group past its end.
    if (transforms > hdr.boneCount)
        return Refuse(MODEL_LOAD_GEOSETS, "geoset %u groups use %llu of %u palette bones", index,
                      (unsigned long long)transforms, hdr.boneCount);
    for (uint32_t k = 0; k < hdr.boneCount; ++k) {
        uint32_t bone = ReadLe32(bones + 4 * k);
        if (bone >= MAX_BONES) return Refuse(MODEL_LOAD_GEOSETS, "geoset %u names bone %u", index, bone);
        // Palette entries count even when no group uses them, so the group count of the geometry
        // covers the whole palette.
        if (bone > *maxBone) *maxBone = bone;
    }
    return MODEL_LOAD_OK;
}

// Serves both measuring and copying. The checks run while the carver does not copy, and headers
// are stored only when hdrs is given. Both passes must ask the carver for the same pieces in the
// same order, or the measured size would not match what is copied, so a new field needs its Copy
// call without a condition on the pass.
unsigned ReadGeosetRecords(ModelGeometry* geometry, Reader* reader, uint32_t count, Carver* carver, ModelGeoHdr* hdrs,
                           uint32_t* maxBone) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* head = reader->Take(GEOSET_HEAD);
        if (!head) return Refuse(MODEL_LOAD_GEOSETS, "geoset %u does not fit", i);
        ModelGeoHdr hdr = {};
        hdr.materialIndex = ReadLe16(head);
        hdr.marked = ReadLe16(head + 2);
        for (unsigned level = 0; level < 3; ++level)
            hdr.indexCount[level] = ReadLe32(head + 4 + 4 * level);
        hdr.vertexCount = ReadLe32(head + 16);
        hdr.modelFlags = ReadLe32(head + 20);
        // The format and the stride are derived from the stored flags, and the size of the vertex
        // block comes from that stride. If the mapping disagreed with the file, the groups, bones
        // and tail behind it would be read from the wrong place.
        hdr.fvf = ModelVertexToFvf(hdr.modelFlags);
        hdr.stride = GrFvfGetStride(hdr.fvf);
        hdr.groupCount = ReadLe32(head + 24);
        hdr.boneCount = ReadLe32(head + 28);
        hdr.tailCount = ReadLe32(head + 32);
        // Only level 0 needs indices; the counts of levels 1 and 2 are not tested here.
        if (!hdr.indexCount[0] || !hdr.vertexCount || !hdr.groupCount || !hdr.boneCount)
            return Refuse(MODEL_LOAD_GEOSETS, "geoset %u with %u indices, %u vertices, %u groups, %u bones", i,
                          hdr.indexCount[0], hdr.vertexCount, hdr.groupCount, hdr.boneCount);
        // A level list that is not stored is the level above it.
        const uint8_t* lists[3];
        bool stored[3];
        for (unsigned level = 0; level < 3; ++level) {
            // Equal counts are the only sign that a level is not stored. Counts of 300, 300 and
            // 120 store 600 bytes for level 0, nothing for level 1 and 240 bytes for level 2.
            stored[level] = !level || hdr.indexCount[level] != hdr.indexCount[level - 1];
            lists[level] = stored[level] ? reader->Take(2 * (uint64_t)hdr.indexCount[level]) : lists[level - 1];
            if (!lists[level]) return Refuse(MODEL_LOAD_GEOSETS, "geoset %u level %u indices do not fit", i, level);
        }
        const uint8_t* vertices = reader->Take((uint64_t)hdr.vertexCount * hdr.stride);
        // The chain stops at the first piece that does not fit, so the single test of tail covers
        // vertices, groups, bones and tail. Sizes are multiplied in 64 bits.
        const uint8_t* groups = vertices ? reader->Take(4 * (uint64_t)hdr.groupCount) : nullptr;
        const uint8_t* bones = groups ? reader->Take(4 * (uint64_t)hdr.boneCount) : nullptr;
        const uint8_t* tail = bones ? reader->Take(12 * (uint64_t)hdr.tailCount) : nullptr;
        if (!tail) return Refuse(MODEL_LOAD_GEOSETS, "geoset %u of %u vertices does not fit", i, hdr.vertexCount);
        if (!carver->Copying()) {
            unsigned code = CheckGeoset(geometry, i, hdr, lists, vertices, groups, bones, maxBone);
            if (code) return code;
        }
        // A shared level stays shared in the copy: its pointer is that of the level above, and it
        // costs no space of its own.
        for (unsigned level = 0; level < 3; ++level)
            hdr.indices[level] = stored[level]
                                     ? (const uint16_t*)carver->Copy(lists[level], 2 * (uint64_t)hdr.indexCount[level])
                                     : hdr.indices[level - 1];
        hdr.vertices = (const uint8_t*)carver->Copy(vertices, (uint64_t)hdr.vertexCount * hdr.stride);
        hdr.bonesPerGroup = (const uint32_t*)carver->Copy(groups, 4 * (uint64_t)hdr.groupCount);
        hdr.bones = (const uint32_t*)carver->Copy(bones, 4 * (uint64_t)hdr.boneCount);
        hdr.tail = (const uint8_t*)carver->Copy(tail, 12 * (uint64_t)hdr.tailCount);
        if (hdrs) hdrs[i] = hdr;
    }
    return MODEL_LOAD_OK;
}

unsigned ReadGeosets(ModelGeometry* geometry, Reader* reader, const Header& header, uint32_t* maxBone) {
    uint32_t count = header.geoCount;
    if (!count) return MODEL_LOAD_OK;
    auto parse = [geometry, count, maxBone](Reader* at, Carver* carver, ModelGeoHdr* hdrs) {
        return ReadGeosetRecords(geometry, at, count, carver, hdrs, maxBone);
    };
    unsigned code = ReadCarved(reader, count, MODEL_LOAD_GEOSETS, parse, &geometry->m_geoHdrs);
    if (code) return code;
    // The count is set only after a complete read, so a refused chunk leaves it at 0 and
    // ModelGeometryFreeData does not look for geosets.
    geometry->m_geoCount = count;
    // The handles start empty. They are ordered by level first: with 5 geosets, level 2 of geoset
    // 3 is entry 2 * 5 + 3 = 13.
    geometry->m_geosets = AllocArray<HGrGeoset>(3 * count);
    return MODEL_LOAD_OK;
}

// Works in the same passes as ReadGeosetRecords: indices are checked while the carver does not
// copy, and the asked pieces must be the same each time.
unsigned ReadCollisionRecords(Reader* reader, uint32_t count, Carver* carver, ModelCollisionGeo* geos) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* head = reader->Take(8);
        if (!head) return Refuse(MODEL_LOAD_GEOSETS, "collision geoset %u does not fit", i);
        uint32_t indexCount = ReadLe32(head), vertexCount = ReadLe32(head + 4);
        const uint8_t* indices = reader->Take(2 * (uint64_t)indexCount);
        const uint8_t* positions = indices ? reader->Take(12 * (uint64_t)vertexCount) : nullptr;
        if (!indexCount || !vertexCount || !positions)
            return Refuse(MODEL_LOAD_GEOSETS, "collision geoset %u of %u indices and %u vertices", i, indexCount,
                          vertexCount);
        uint32_t bad;
        if (!carver->Copying() && !IndicesBelow(indices, indexCount, vertexCount, &bad))
            return Refuse(MODEL_LOAD_GEOSETS, "collision geoset %u index %u beyond %u vertices (index < vertexCount)",
                          i, ReadLe16(indices + 2 * bad), vertexCount);
        auto* indexCopy = (const uint16_t*)carver->Copy(indices, 2 * (uint64_t)indexCount);
        auto* positionCopy = (const float*)carver->Copy(positions, 12 * (uint64_t)vertexCount);
        // The graphics geoset is made only when there is an array to keep its handle, so measuring
        // creates none and an index refused there leaves nothing to close. It is built from the
        // copied data and holds positions only.
        if (geos) {
            HGrGeoset geoset = GrGeosetCreate(vertexCount, GR_FVF_POSITION, positionCopy, indexCount, indexCopy, 0);
            geos[i] = {indexCount, vertexCount, indexCopy, positionCopy, geoset};
        }
    }
    return MODEL_LOAD_OK;
}

unsigned ReadCollision(ModelGeometry* geometry, Reader* reader, const Header& header) {
    uint32_t count = header.collisionCount;
    if (!count) return MODEL_LOAD_OK;
    auto parse = [count](Reader* at, Carver* carver, ModelCollisionGeo* geos) {
        return ReadCollisionRecords(at, count, carver, geos);
    };
    unsigned code = ReadCarved(reader, count, MODEL_LOAD_GEOSETS, parse, &geometry->m_collisionGeos);
    // ModelGeometryFreeData closes this many geosets through the array, so the count must not be
    // set before the array is complete.
    if (!code) geometry->m_collisionCount = count;
    return code;
}

// Records that nothing reads yet: skipped by their size, so the sections after them are read in place.
unsigned Skip0x400(Reader* reader, const Header& header) {
    for (uint32_t i = 0; i < header.count0x400; ++i) {
        const uint8_t* head = reader->Take(12);
        // A head that does not fit gives counts of 0 and is refused by the same test. A record
        // with 6 indices and 4 vertices takes 12 + 12 + 48 = 72 bytes.
        uint32_t indices = head ? ReadLe32(head + 4) : 0, vertices = head ? ReadLe32(head + 8) : 0;
        if (!indices || !vertices || !reader->Take(2 * (uint64_t)indices + 12 * (uint64_t)vertices))
            return Refuse(MODEL_LOAD_GEOSETS, "record %u of section 0x400 does not fit", i);
    }
    return MODEL_LOAD_OK;
}

unsigned ReadStreaks(ModelGeometry* geometry, Reader* reader, const Header& header, uint32_t* maxBone) {
    uint32_t systems = header.streakSystemCount, emitters = header.streakCount;
    // Without systems nothing is read, even when the header counts emitters. With systems, at
    // least one emitter is required.
    if (!systems) return MODEL_LOAD_OK;
    if (systems > MAX_STREAK_SYSTEMS || !emitters)
        return Refuse(MODEL_LOAD_STREAKS, "%u streak systems with %u emitters", systems, emitters);
    if (!CopyBlock(reader, (uint64_t)systems * STREAK_SYSTEM_BYTES, &geometry->m_streakSystems) ||
        !CopyBlock(reader, (uint64_t)emitters * STREAK_EMITTER_BYTES, &geometry->m_streakEmitters))
        return Refuse(MODEL_LOAD_STREAKS, "%u streak systems and %u emitters do not fit", systems, emitters);
    // The counts are set before the contents are checked, so a refusal further down leaves them in
    // the record next to their arrays.
    geometry->m_streakSystemCount = systems;
    geometry->m_streakCount = emitters;
    for (uint32_t i = 0; i < systems; ++i) {
        const uint8_t* system = geometry->m_streakSystems + STREAK_SYSTEM_BYTES * i;
        uint32_t material = ReadLe32(system + 4);
        auto bone = (int32_t)ReadLe32(system + 8);
        if (material >= MaterialCount(geometry))
            return Refuse(MODEL_LOAD_STREAKS, "streak system %u material %u of %u (mtlIndex < mtlCount)", i, material,
                          MaterialCount(geometry));
        // Only -1 stands for the default group here; lower values are refused, whereas ReadClouds
        // accepts any negative bone.
        if (bone < -1 || !TakeBone(geometry, bone, maxBone))
            return Refuse(MODEL_LOAD_STREAKS, "streak system %u bone %d", i, bone);
    }
    for (uint32_t i = 0; i < emitters; ++i) {
        uint32_t system = ReadLe32(geometry->m_streakEmitters + STREAK_EMITTER_BYTES * i + 4);
        if (system >= systems)
            return Refuse(MODEL_LOAD_STREAKS, "streak emitter %u in system %u of %u", i, system, systems);
    }
    return MODEL_LOAD_OK;
}

// The 4-byte head is a count of 8-byte entries, so a track of 3 takes 28 bytes in all.
uint64_t ValueTrackTail(const uint8_t* head) {
    return 8 * (uint64_t)ReadLe32(head);
}

unsigned ReadValueTracks(ModelGeometry* geometry, Reader* reader, const Header& header) {
    if (!header.valueTrackCount) return MODEL_LOAD_OK;
    if (!CopyRecords(reader, header.valueTrackCount, 4, ValueTrackTail, &geometry->m_valueTracks))
        return Refuse(MODEL_LOAD_VALUE_TRACKS, "%u value tracks do not fit", header.valueTrackCount);
    return MODEL_LOAD_OK;
}

// Work entry of the emitter sort: the draw order key, the emitter's cloud, the emitter.
constexpr unsigned SORT_ENTRY_BYTES = 8 + EMITTER_BYTES;

uint64_t EntryKey(const void* entry) {
    return ReadLe32(entry);
}

// Emitters are stored cloud after cloud; they are drawn by their draw order key, each keeping its cloud and its
// number within that cloud.
void ReadEmitters(ModelGeometry* geometry, const uint8_t* emitters) {
    uint32_t count = geometry->m_emitterCount;
    auto* entries = (uint8_t*)MemAlloc(count * SORT_ENTRY_BYTES, 0, __FILE__, __LINE__);
    uint32_t e = 0;
    for (uint32_t cloud = 0; cloud < geometry->m_cloudCount; ++cloud) {
        // The word at offset 80 tells how many of the following stored emitters belong to this
        // cloud; e runs on across clouds, so the emitter's owner comes from its place in storage.
        uint32_t own = ReadLe32(geometry->m_sClouds + CLOUD_BYTES * cloud + 80);
        for (uint32_t k = 0; k < own; ++k, ++e) {
            ASSERT(e < count);
            uint8_t* entry = entries + (size_t)SORT_ENTRY_BYTES * e;
            const uint8_t* emitter = emitters + (size_t)EMITTER_BYTES * e;
            // The key is the single byte at offset 16, widened to a word so that EntryKey can read
            // it from the front of the entry. The cloud travels with the emitter, since after the
            // sort its place no longer tells the owner.
            WriteLe32(entry, emitter[16]);
            WriteLe32(entry + 4, cloud);
            MemCopy(entry + 8, emitter, EMITTER_BYTES);
        }
    }
    RangeSort(entries, count, SORT_ENTRY_BYTES, EntryKey);
    auto* sorted = (uint8_t*)MemAlloc(count * EMITTER_BYTES, 0, __FILE__, __LINE__);
    // Both columns share one block, and rank points into its second half. Only the pointer kept in
    // m_emitterCloud may be freed.
    auto* map = AllocArray<uint32_t>(2 * count);
    uint32_t* rank = map + count;
    uint32_t* ranks = AllocArray<uint32_t>(geometry->m_cloudCount);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = entries + (size_t)SORT_ENTRY_BYTES * i;
        uint32_t cloud = ReadLe32(entry + 4);
        MemCopy(sorted + (size_t)EMITTER_BYTES * i, entry + 8, EMITTER_BYTES);
        map[i] = cloud;
        // Numbers are handed out in sorted order, with one zeroed counter per cloud: sorted
        // emitters from clouds 0, 1, 0 get ranks 0, 0, 1.
        rank[i] = ranks[cloud]++;
    }
    MemFree(ranks);
    MemFree(entries);
    geometry->m_emitters = sorted;
    geometry->m_emitterCloud = map;
    geometry->m_emitterRank = rank;
}

unsigned ReadClouds(ModelGeometry* geometry, Reader* reader, const Header& header, uint32_t* maxBone) {
    uint32_t clouds = header.cloudCount, emitters = header.emitterCount, obstacles = header.obstacleCount;
    // With neither clouds nor emitters the section is absent, and an obstacle count alone reads
    // nothing. One without the other is refused below.
    if (!clouds && !emitters) return MODEL_LOAD_OK;
    uint64_t bytes =
        (uint64_t)clouds * CLOUD_BYTES + (uint64_t)emitters * EMITTER_BYTES + (uint64_t)obstacles * OBSTACLE_BYTES;
    // The size in the header must match the counts exactly: 1 cloud, 2 emitters and 1 obstacle
    // make 88 + 160 + 24 = 272 bytes.
    if (!clouds || !emitters || bytes != header.cloudBytes)
        return Refuse(MODEL_LOAD_CLOUDS, "%u clouds, %u emitters and %u obstacles in %u bytes, not %llu", clouds,
                      emitters, obstacles, header.cloudBytes, (unsigned long long)bytes);
    const uint8_t* emitterData = nullptr;
    if (!CopyBlock(reader, (uint64_t)clouds * CLOUD_BYTES, &geometry->m_sClouds) ||
        !(emitterData = reader->Take((uint64_t)emitters * EMITTER_BYTES)) ||
        !CopyBlock(reader, (uint64_t)obstacles * OBSTACLE_BYTES, &geometry->m_obstaclePlanes))
        return Refuse(MODEL_LOAD_CLOUDS, "%u cloud bytes do not fit", header.cloudBytes);
    geometry->m_cloudCount = clouds;
    geometry->m_obstacleCount = obstacles;
    // Obstacles are stored as three runs in one block: all planes, then all drags, then all types.
    // With 3 obstacles the drags start at byte 48 and the types at 60.
    geometry->m_obstacleDrags = (const uint32_t*)(geometry->m_obstaclePlanes + (size_t)PLANE_BYTES * obstacles);
    geometry->m_obstacleTypes = geometry->m_obstacleDrags + obstacles;
    auto* types = const_cast<uint32_t*>(geometry->m_obstacleTypes);
    for (uint32_t i = 0; i < obstacles; ++i)
        if (types[i] >= OBSTACLE_TYPES) types[i] = 0;

    uint64_t owned = 0;
    for (uint32_t i = 0; i < clouds; ++i) {
        const uint8_t* cloud = geometry->m_sClouds + CLOUD_BYTES * i;
        auto bone = (int32_t)ReadLe32(cloud + 4);
        uint32_t material = ReadLe32(cloud + 8);
        if (!TakeBone(geometry, bone, maxBone)) return Refuse(MODEL_LOAD_CLOUDS, "cloud %u bone %d", i, bone);
        if (material >= MaterialCount(geometry))
            return Refuse(MODEL_LOAD_CLOUDS, "cloud %u material %u of %u (mtlIndex<m_binaryMtls.mtlCount)", i, material,
                          MaterialCount(geometry));
        owned += ReadLe32(cloud + 80);
    }
    // ReadEmitters fills its work array by walking these totals, so a larger sum would write past
    // the array and a smaller one would leave entries unset.
    if (owned != emitters)
        return Refuse(MODEL_LOAD_CLOUDS, "clouds own %llu of %u emitters (emitterIndex < emitterCount)",
                      (unsigned long long)owned, emitters);
    for (uint32_t i = 0; i < clouds; ++i) {
        uint32_t material = ReadLe32(geometry->m_sClouds + CLOUD_BYTES * i + 8);
        // The index is split as MaterialCount joins it. The change is made in the shared material,
        // so a geoset that uses the same material is affected too.
        if (material < geometry->m_layeredMtlCount) {
            ModelLayeredMtl& mtl = geometry->m_layeredMtls[material];
            mtl.blendFlags |= BLEND_CLOUD;
            // Only sort orders 0 and 11 are moved to 15; any other order is kept. Binary materials
            // have no sort order, so below they get the blend flag alone.
            if (mtl.sortOrder == 0 || mtl.sortOrder == 11) mtl.sortOrder = SORT_CLOUD;
        } else {
            geometry->m_binaryMtls[material - geometry->m_layeredMtlCount].blendFlags |= BLEND_CLOUD;
        }
    }
    // Set before the call because ReadEmitters takes its count from the record.
    geometry->m_emitterCount = emitters;
    ReadEmitters(geometry, emitterData);
    geometry->m_geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
    return MODEL_LOAD_OK;
}

} // namespace

// Gives the bytes behind a cloth head, as CopyRecords needs them. With flags 0x2, one set, 4
// vertices, 6 indices, 1 locked and the other counts 0, that is 4 + 4 * 20 + 12 = 96 bytes. The
// fields are widened to 64 bits first, so the products cannot wrap.
uint64_t IModelFile::ClothTail(const uint8_t* head) {
    uint64_t a = ReadLe32(head), b = ReadLe32(head + 4);
    uint8_t flags = head[12];
    uint64_t sets = head[19], vertices = ReadLe16(head + 20), indices = ReadLe32(head + 22);
    uint64_t locked = ReadLe32(head + 26), colliders = ReadLe32(head + 30), weights = ReadLe16(head + 34);
    uint64_t pairs0 = ReadLe16(head + 36), pairs1 = ReadLe16(head + 38), level1 = ReadLe16(head + 40);
    uint64_t indices1 = ReadLe32(head + 42);
    // Without this test the subtraction for rebuilt would wrap to a huge number, and the sum could
    // come out small again.
    if (level1 > vertices) return UINT64_MAX; // fits nothing
    // With flag 0x40 there is a group word for each vertex, otherwise only for the locked ones.
    uint64_t groupWords = flags & 0x40 ? vertices : locked;
    // Flag 0x2 drops these 18-byte records. Without it, 4 vertices and a level1 of 0 would add 72
    // bytes.
    uint64_t rebuilt = flags & 0x2 ? 0 : vertices - level1;
    return 4 * a + 4 * b + 4 * groupWords + vertices * (12 + 8 * sets) + 2 * indices + 36 * colliders + 4 * weights +
           8 * pairs0 + 8 * pairs1 + 2 * indices1 + 18 * rebuilt;
}

// Expects a fresh record whose texture paths are already filled: flags are only added to it, and
// arrays are set without freeing older ones. After a refusal the caller still has to free what the
// record holds.
unsigned ModelFileReadGeometry(ModelGeometry* geometry, const void* chunk, unsigned bytes) {
    // Set before the first possible refusal, since Refuse is not given the name of the file.
    s_file.currentFileName = geometry->m_name;
    Reader reader = {(const uint8_t*)chunk, (const uint8_t*)chunk + bytes};
    const uint8_t* head = reader.Take(MODEL_GEOMETRY_HEADER_BYTES);
    if (!head) return Refuse(MODEL_LOAD_HEADER, "%u bytes hold no geometry header", bytes);
    Header header = ReadHeader(head);
    // Checked before a byte behind the header is read, so the readers can rely on these limits.
    if (header.layeredCount > MAX_LAYERED_MTLS || header.shaderCount > MAX_SHADERS ||
        header.blitSlotFlag > MAX_BLIT_SLOT_FLAG)
        return Refuse(MODEL_LOAD_MATERIALS, "%u layered materials, %u layers, blit-slot flag %u", header.layeredCount,
                      header.shaderCount, header.blitSlotFlag);
    if (header.geoCount > MAX_GEOSETS) return Refuse(MODEL_LOAD_GEOSETS, "%u geosets", header.geoCount);

    geometry->m_skeletonSignature = header.skeletonSignature;
    geometry->m_visSignature = header.visSignature;
    geometry->m_classFlags = header.classFlags;
    MemCopy(geometry->m_reduction, header.reduction, sizeof header.reduction);
    geometry->m_blitSlotFlag = header.blitSlotFlag;
    if (header.classFlags & CLASS_FLAG_0X1000) geometry->m_geometryFlags |= MODEL_GEOMETRY_FLAG_CLASS_0X1000;
    if (header.classFlags & CLASS_FLAG_IDENTITY_TRANSFORM)
        geometry->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    if (header.classFlags & CLASS_FLAG_PROJECTION_TRANSFORM)
        geometry->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;

    uint32_t maxBone = 0;
    bool anyBone = false;
    // The calls follow the stored order and must not be swapped, because each section begins where
    // the last one ended. After a failure the reader's position means nothing, so the remaining
    // steps are skipped.
    unsigned code = ReadLights(geometry, &reader, header);
    if (!code) code = ReadLightAnims(geometry, &reader, header);
    if (!code) code = ReadLayeredMtls(geometry, &reader, header);
    if (!code) code = ReadBinaryMtls(geometry, &reader, header);
    if (!code) code = ReadCloths(geometry, &reader, header);
    if (!code) code = ReadLightnings(geometry, &reader, header);
    if (!code) code = ReadGeosets(geometry, &reader, header, &maxBone);
    if (!code) code = ReadCollision(geometry, &reader, header);
    if (!code) code = Skip0x400(&reader, header);
    if (!code) code = ReadStreaks(geometry, &reader, header, &maxBone);
    if (!code) code = ReadValueTracks(geometry, &reader, header);
    if (!code) code = ReadClouds(geometry, &reader, header, &maxBone);
    // Leftover bytes mean that a count and the data disagree somewhere, so the chunk is refused
    // even though its sections could be read.
    if (!code && reader.Left())
        code = Refuse(MODEL_LOAD_TRAILING, "%llu bytes after the last section", (unsigned long long)reader.Left());
    anyBone = geometry->m_geoCount || geometry->m_streakSystemCount || geometry->m_cloudCount;
    // The highest bone is an index, so the count is one more: bone 11 gives 12 groups. If the only
    // part is a cloud on bone -1 the result is 1, while a geometry with lights alone has 0 groups.
    geometry->m_groupCount = anyBone ? maxBone + 1 : 0;
    return code;
}
