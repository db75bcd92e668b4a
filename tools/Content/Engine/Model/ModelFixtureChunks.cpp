// The chunk writers of the model-file fixture; they need no archive, so benchmarks use them too.
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelFixtureChunks.h"

namespace {

// Section bits of the geometry header. GeometryFlags sets them from the lists that hold data, and
// the packed chunk uses the same bits to decide which sections to write.
enum : uint32_t {
    GEO_LIGHTS = 0x2,
    GEO_CLOUDS = 0x4,
    GEO_GEOSETS = 0x8,
    GEO_COLLISIONS = 0x10,
    GEO_CLOTH = 0x20,
    GEO_LIGHT_ANIMS = 0x40,
    GEO_LIGHTNING = 0x80,
    GEO_VALUE_TRACKS = 0x100,
    GEO_STREAKS = 0x200,
    GEO_0X400 = 0x400,
};

// Section bits of the skeleton header that do not belong to one of the record tables; those are in
// TABLE_BITS.
enum : uint32_t {
    SKEL_ACTION_POINTS = 0x8,
    SKEL_TRACKS = 0x10,
    SKEL_TEX_ANIMS = 0x20,
    SKEL_SEQ_KEYS = 0x100,
    SKEL_SOUNDS = 0x200,
    SKEL_SPAWN_KEYS = 0x8000,
};
// The section bit of each skeleton table, in MODEL_SKEL_TABLE_ order.
constexpr uint32_t TABLE_BITS[MODEL_SKEL_TABLES] = {0x80,  0x4000, 0x40,   0x400,
                                                    0x800, 0x2000, 0x1000, MODEL_SKEL_SECTION_DEFORMERS};

// The result often goes into an 8-bit or 16-bit field, which keeps only the low bits: 300 items in
// a byte field would be stored as 44. Fixtures have to stay below the width of the field.
template <typename T> uint32_t Count(const std::vector<T>& items) {
    return (uint32_t)items.size();
}

// Starts from extraFlags, so a test can set a bit for which there is no data; the packed chunk
// then writes that section with zero counts. Streak emitters and obstacles have no bit of their
// own and depend on there being a streak system or a cloud.
uint32_t GeometryFlags(const FixtureGeometry& g) {
    uint32_t flags = g.extraFlags;
    if (g.lights) flags |= GEO_LIGHTS;
    if (!g.lightAnims.empty()) flags |= GEO_LIGHT_ANIMS;
    if (!g.cloths.empty()) flags |= GEO_CLOTH;
    if (!g.lightnings.empty()) flags |= GEO_LIGHTNING;
    if (!g.geosets.empty()) flags |= GEO_GEOSETS;
    if (!g.collisions.empty()) flags |= GEO_COLLISIONS;
    if (!g.records0x400.empty()) flags |= GEO_0X400;
    if (!g.streakSystems.empty()) flags |= GEO_STREAKS;
    if (!g.valueTracks.empty()) flags |= GEO_VALUE_TRACKS;
    if (!g.clouds.empty()) flags |= GEO_CLOUDS;
    return flags;
}

// The sizes of one list held by every item, added up.
template <typename T, typename List> uint32_t CountAll(const std::vector<T>& items, List T::*list) {
    uint32_t count = 0;
    for (const T& item : items)
        count += Count(item.*list);
    return count;
}

// The total over all layered materials, which is the length of each shader column that
// PutMaterials writes after the material heads.
uint32_t ShaderCount(const FixtureGeometry& g) {
    return CountAll(g.layered, &FixtureLayeredMtl::shaders);
}

uint32_t ConstantCount(const FixtureGeometry& g) {
    return CountAll(g.binary, &FixtureBinaryMtl::constants);
}

uint32_t EmitterCount(const FixtureGeometry& g) {
    return CountAll(g.clouds, &FixtureCloud::emitterKeys);
}

// Must agree with what PutCloudBytes appends: 88 bytes per cloud, 80 per emitter and 24 per
// obstacle. One cloud with two emitters and one obstacle gives 88 + 160 + 24 = 272. Change both
// together.
uint32_t CloudBytes(const FixtureGeometry& g) {
    return 88 * Count(g.clouds) + 80 * EmitterCount(g) + 24 * Count(g.obstacles);
}

void PutZeros(FixtureBytes* out, size_t bytes) {
    out->insert(out->end(), bytes, 0);
}

// The 48 bytes that both forms of the geometry chunk begin with. The counts for materials,
// constants, shaders, textures and UV animations are here, so PutMaterials can write its data
// without any counts of its own.
void PutHeader48(FixtureBytes* out, const FixtureGeometry& g) {
    FixturePut32(out, g.version);
    FixturePut32(out, 0);
    FixturePut32(out, GeometryFlags(g));
    FixturePut32(out, g.skeletonSignature);
    FixturePut32(out, g.visSignature);
    FixturePut32(out, 0);
    FixturePut8(out, Count(g.layered));
    FixturePut8(out, Count(g.binary));
    FixturePut16(out, ConstantCount(g));
    FixturePut8(out, ShaderCount(g));
    FixturePut8(out, Count(g.binaryTexs));
    FixturePut16(out, Count(g.uvAnims));
    // This word also tells whether PutMaterials adds the blit columns, so the two must use the
    // same value.
    FixturePut32(out, g.blitSlotFlag);
    FixturePut32(out, g.classFlags);
    FixturePutF32(out, g.reduction[0]);
    FixturePutF32(out, g.reduction[1]);
}

// A light takes 28 bytes: the word, one float and 20 bytes of zeros.
void PutLight(FixtureBytes* out) {
    FixturePut32(out, 0xFFFFFF00); // positioned, white
    FixturePutF32(out, 1);
    PutZeros(out, 20);
}

// All four key counts come first, then for each list its times followed by its values, which are
// zeros.
void PutLightAnim(FixtureBytes* out, const FixtureLightAnim& anim) {
    FixturePut32(out, anim.light);
    FixturePut32(out, 0);
    for (const auto& times : anim.times)
        FixturePut32(out, Count(times));
    for (unsigned list = 0; list < 4; ++list) {
        for (float time : anim.times[list])
            FixturePutF32(out, time);
        // The first list has 3 bytes per value and the other three have 4. Two keys in the first
        // list therefore take 8 bytes of times and 6 bytes of values.
        PutZeros(out, anim.times[list].size() * (list ? 4 : 3));
    }
}

// Writes the heads of the layered materials, then their shaders as columns: one field for all
// shaders of all materials before the next field begins. The binary materials follow in the same
// manner. A material's share of a column is found by adding up the counts in the heads before it.
void PutMaterials(FixtureBytes* out, const FixtureGeometry& g) {
    // Collected in material order while the heads are written, so every column below has the same
    // order. The pointers stay valid because g is not changed here.
    std::vector<const FixtureShader*> shaders;
    for (const FixtureLayeredMtl& mtl : g.layered) {
        FixturePut8(out, mtl.state);
        FixturePut8(out, mtl.sort);
        FixturePut32(out, mtl.word);
        FixturePut8(out, mtl.pixelShaderId);
        FixturePut8(out, Count(mtl.shaders));
        for (const FixtureShader& shader : mtl.shaders)
            shaders.push_back(&shader);
    }
    for (const FixtureShader* shader : shaders)
        FixturePut16(out, shader->texFlags);
    for (const FixtureShader* shader : shaders)
        FixturePut8(out, (uint8_t)shader->transform);
    for (const FixtureShader* shader : shaders)
        FixturePut32(out, shader->hash);
    for (const FixtureShader* shader : shaders)
        FixturePut8(out, shader->op);
    for (const FixtureShader* shader : shaders)
        FixturePut8(out, shader->path);
    // The column is left out altogether when the flag is zero, which moves everything after it
    // forward by one byte per shader.
    if (g.blitSlotFlag)
        for (const FixtureShader* shader : shaders)
            FixturePut8(out, shader->blit);

    // Textures and UV animations are written only along with binary materials, yet the header
    // counts them regardless. A fixture without binary materials must leave both lists empty.
    if (g.binary.empty()) return;
    std::vector<const FixtureConstant*> constants;
    for (const FixtureBinaryMtl& mtl : g.binary) {
        FixturePut8(out, mtl.state);
        FixturePut8(out, mtl.mtlPath);
        FixturePut32(out, mtl.word);
        // texCount and uvAnimCount are written as given, not derived from the lists, so over all
        // materials they should add up to the sizes of binaryTexs and uvAnims.
        FixturePut8(out, mtl.texCount);
        FixturePut8(out, Count(mtl.constants));
        FixturePut8(out, mtl.uvAnimCount);
        for (const FixtureConstant& constant : mtl.constants)
            constants.push_back(&constant);
    }
    for (const FixtureBinaryTex& tex : g.binaryTexs)
        FixturePut16(out, tex.flags);
    for (const FixtureBinaryTex& tex : g.binaryTexs)
        FixturePut8(out, tex.path);
    if (g.blitSlotFlag)
        for (const FixtureBinaryTex& tex : g.binaryTexs)
            FixturePut8(out, tex.blit);
    for (const FixtureConstant* constant : constants)
        FixturePut32(out, constant->first);
    for (const FixtureConstant* constant : constants)
        FixturePut32(out, constant->second);
    // The range runs one past size() to take in the terminator that c_str() guarantees. The names
    // have no length field, so the terminator is what separates them.
    for (const FixtureConstant* constant : constants)
        out->insert(out->end(), constant->name.c_str(), constant->name.c_str() + constant->name.size() + 1);
    for (const FixtureUvAnim& anim : g.uvAnims)
        FixturePut32(out, anim.first);
    for (const FixtureUvAnim& anim : g.uvAnims)
        FixturePut32(out, anim.second);
}

// Three runs: all the 48-byte lightning records, then all sources at 24 bytes each, then all
// targets at 16 bytes each. The counts are left to the callers, as the expanded chunk has them in
// its head and the packed chunk in front of the section.
void PutLightningRuns(FixtureBytes* out, const FixtureGeometry& g) {
    for (const FixtureLightning& lightning : g.lightnings) {
        FixturePut32(out, lightning.flags);
        for (float value : {0.1f, 0.2f, 0.0f}) // lifetime range, restrike rate
            FixturePutF32(out, value);
        FixturePut32(out, 1);                        // segments
        for (float value : {0.0f, 1.0f, 1.0f, 0.5f}) // scroll, texture length, half width, jaggedness
            FixturePutF32(out, value);
        FixturePut32(out, lightning.material);
        FixturePut32(out, lightning.sources);
        FixturePut32(out, lightning.targets);
    }
    // Sources of all records lie end to end in record order. With source counts 2 and 1, the
    // second record's source starts 48 bytes into the run.
    for (const FixtureLightning& lightning : g.lightnings) {
        for (uint32_t k = 0; k < lightning.sources; ++k) {
            PutZeros(out, 8); // action point 0, ring
            FixturePutF32(out, 0.1f);
            PutZeros(out, 8);
            FixturePut32(out, 0xFFFFFFFF);
        }
    }
    for (const FixtureLightning& lightning : g.lightnings)
        PutZeros(out, 16 * (size_t)lightning.targets);
}

// Level n is stored only when its count differs from the level above.
uint32_t LevelCount(const FixtureGeoset& geoset, unsigned level) {
    // Steps back to the nearest level that has indices and stops at level 0 even if that is empty.
    // List sizes 6, 0, 3 give counts 6, 6, 3.
    for (; level && geoset.indices[level].empty(); --level) {
    }
    return Count(geoset.indices[level]);
}

// A 36-byte head, then the indices, the raw vertices, the bone groups and a zeroed tail of 12
// bytes per record.
void PutGeoset(FixtureBytes* out, const FixtureGeoset& geoset) {
    FixturePut16(out, geoset.material);
    FixturePut16(out, geoset.marked);
    for (unsigned level = 0; level < 3; ++level)
        FixturePut32(out, LevelCount(geoset, level));
    FixturePut32(out, geoset.vertexCount);
    FixturePut32(out, geoset.format);
    FixturePut32(out, Count(geoset.bonesPerGroup));
    FixturePut32(out, Count(geoset.bones));
    FixturePut32(out, geoset.tailRecords);
    for (unsigned level = 0; level < 3; ++level) {
        // Compares counts, not contents: a level with as many indices as the one before it is not
        // written even if its indices differ. Sizes 6, 0, 3 write levels 0 and 2 only.
        if (level && LevelCount(geoset, level) == LevelCount(geoset, level - 1)) continue;
        for (uint16_t index : geoset.indices[level])
            FixturePut16(out, index);
    }
    // Copied as they are; the bytes must amount to vertexCount times the stride of the format,
    // which is not checked here.
    FixturePutBytes(out, geoset.vertices);
    for (uint32_t count : geoset.bonesPerGroup)
        FixturePut32(out, count);
    for (uint32_t bone : geoset.bones)
        FixturePut32(out, bone);
    PutZeros(out, 12 * (size_t)geoset.tailRecords);
}

// Vertices are made up as a zigzag at one height: (0, 0, z), (1, 1, z), (2, 0, z) and so on. The
// indices are written unchecked, so the fixture must keep them below vertexCount.
void PutCollision(FixtureBytes* out, const FixtureCollision& collision) {
    FixturePut32(out, Count(collision.indices));
    FixturePut32(out, collision.vertexCount);
    for (uint16_t index : collision.indices)
        FixturePut16(out, index);
    for (uint32_t v = 0; v < collision.vertexCount; ++v) {
        FixturePutF32(out, (float)v);
        FixturePutF32(out, (float)(v % 2));
        FixturePutF32(out, collision.z);
    }
}

// A 12-byte head followed by zeros, 2 bytes per index and 12 per vertex. Three of each give 12 + 6
// + 36 = 54 bytes.
void PutRecord0x400(FixtureBytes* out, const FixtureRecord0x400& record) {
    FixturePut32(out, 0);
    FixturePut32(out, record.indices);
    FixturePut32(out, record.vertices);
    PutZeros(out, 2 * (size_t)record.indices + 12 * (size_t)record.vertices);
}

// All systems at 16 bytes each, then all emitters. Emitters name their system by index and may
// come in any order.
void PutStreakRuns(FixtureBytes* out, const FixtureGeometry& g) {
    for (const FixtureStreakSystem& system : g.streakSystems) {
        FixturePut32(out, 0);
        FixturePut32(out, system.material);
        FixturePut32(out, (uint32_t)system.bone);
        FixturePut32(out, 0);
    }
    // The next free emitter number of each system. Emitters for systems 0, 1, 0 are numbered 0, 0,
    // 1.
    std::vector<uint32_t> numbers(g.streakSystems.size());
    for (const FixtureStreakEmitter& emitter : g.streakEmitters) {
        FixturePut32(out, emitter.flags);
        FixturePut32(out, emitter.system);
        // An emitter whose system does not exist gets number 0, which avoids indexing past the
        // vector; its system index is still written as given, so a test can build such a record.
        FixturePut32(out, emitter.system < numbers.size() ? numbers[emitter.system]++ : 0);
        FixturePut32(out, emitter.startPoint);
        FixturePut32(out, emitter.endPoint);
        for (float value : {1.0f, 0.1f, 1.0f}) // life, period, texture scale
            FixturePutF32(out, value);
        FixturePut32(out, emitter.colorHash);
        PutZeros(out, 8);
        for (const auto& vector : emitter.vectors)
            for (float value : vector)
                FixturePutF32(out, value);
        PutZeros(out, 16);
    }
}

// The count, then pairs of time and value. Times go up in steps of 1000 from 0 and the values are
// zero, so three keys take 4 + 24 = 28 bytes.
void PutValueTrack(FixtureBytes* out, unsigned keys) {
    FixturePut32(out, keys);
    for (unsigned k = 0; k < keys; ++k) {
        FixturePut32(out, 1000 * k);
        FixturePutF32(out, 0);
    }
}

// Clouds first, then the emitters of all clouds in cloud order, then the obstacles as columns. The
// callers write the counts, and the length in front comes from CloudBytes, so any field added here
// changes that sum.
void PutCloudBytes(FixtureBytes* out, const FixtureGeometry& g) {
    for (const FixtureCloud& cloud : g.clouds) {
        FixturePut32(out, 0);
        FixturePut32(out, (uint32_t)cloud.bone);
        FixturePut32(out, cloud.material);
        FixturePutF32(out, 1); // scale
        PutZeros(out, 28);     // force, acceleration, drag
        FixturePutF32(out, 1); // lifetime range
        FixturePutF32(out, 1);
        FixturePut32(out, cloud.scaleHash);
        // A count given by the fixture, not derived from g.obstacles, which is one list shared by
        // all clouds.
        FixturePut32(out, cloud.obstacles);
        for (uint32_t value : cloud.flipbook)
            FixturePut32(out, value);
        FixturePutF32(out, cloud.fps);
        FixturePut32(out, Count(cloud.emitterKeys));
        FixturePut32(out, 0);
    }
    for (const FixtureCloud& cloud : g.clouds) {
        // Each key becomes one 80-byte emitter. The key is widened from a byte to a word, while
        // shape and source are the same for all emitters of the cloud.
        for (uint8_t key : cloud.emitterKeys) {
            FixturePut32(out, cloud.emitterShape);
            FixturePutF32(out, 0.1f); // period
            PutZeros(out, 8);
            FixturePut32(out, key);
            FixturePut32(out, cloud.emitterSource);
            PutZeros(out, 36);
            FixturePutF32(out, 1); // particle mass range
            FixturePutF32(out, 1);
            PutZeros(out, 12);
        }
    }
    for (const FixtureObstacle& obstacle : g.obstacles)
        for (float value : obstacle.plane)
            FixturePutF32(out, value);
    for (const FixtureObstacle& obstacle : g.obstacles)
        FixturePut32(out, obstacle.drag);
    for (const FixtureObstacle& obstacle : g.obstacles)
        FixturePut32(out, obstacle.type);
}

// The part of a bone that both skeleton forms share. The key data follows differently in each, so
// it is left to the callers.
void PutBoneHead(FixtureBytes* out, const FixtureBone& bone) {
    for (float value : bone.pivot)
        FixturePutF32(out, value);
    FixturePut32(out, bone.flags);
}

// Floats per key value in each of a bone's three lists.
constexpr unsigned BONE_VALUE_FLOATS[3] = {3, 4, 3};

// All times, then all values. The number of times decides how much is written: missing floats
// become 0 and surplus ones are dropped. Two times at 3 floats each with four values given write
// those four and then two zeros.
void PutKeyList(FixtureBytes* out, const std::vector<int32_t>& times, const std::vector<float>& values,
                unsigned floats) {
    for (int32_t time : times)
        FixturePut32(out, (uint32_t)time);
    for (size_t i = 0; i < times.size() * floats; ++i)
        FixturePutF32(out, i < values.size() ? values[i] : 0.0f);
}

// The track bit is set even for a skeleton without bones, because both forms write the bone data
// without a condition. As with geometry, extraFlags can add bits that have no data behind them.
uint32_t SkeletonFlags(const FixtureSkeleton& s) {
    uint32_t flags = s.extraFlags | SKEL_TRACKS;
    if (s.actionPoints) flags |= SKEL_ACTION_POINTS;
    if (!s.seqKeys.empty()) flags |= SKEL_SEQ_KEYS;
    // Events and references share one section, so either list is enough to set the bit.
    if (!s.soundEvents.empty() || !s.soundRefs.empty()) flags |= SKEL_SOUNDS;
    if (!s.texAnims.empty()) flags |= SKEL_TEX_ANIMS;
    if (!s.spawnKeys.empty()) flags |= SKEL_SPAWN_KEYS;
    for (unsigned t = 0; t < MODEL_SKEL_TABLES; ++t)
        if (!s.tables[t].empty()) flags |= TABLE_BITS[t];
    return flags;
}

// Eleven words that both skeleton forms begin with. The cylinder and sequence counts are here,
// which is why neither form writes a count in front of those two lists.
void PutSkeletonHeader44(FixtureBytes* out, const FixtureSkeleton& s) {
    FixturePut32(out, s.version);
    FixturePut32(out, 0);
    FixturePut32(out, SkeletonFlags(s));
    FixturePut32(out, s.modelSignature);
    FixturePut32(out, s.visSignature);
    FixturePut32(out, Count(s.cylinders));
    FixturePut32(out, Count(s.sequences));
    FixturePut32(out, s.classFlags);
    FixturePutF32(out, s.impostorDistance);
    FixturePut32(out, s.linkPoint);
    FixturePutF32(out, s.scale);
}

// Always writes actionPoints records of 24 bytes. The three lists may be shorter, and the records
// past their end get zeros, so a test fills in only what it looks at.
void PutActionPoints(FixtureBytes* out, const FixtureSkeleton& s) {
    for (unsigned i = 0; i < s.actionPoints; ++i) {
        FixturePut32(out, i < s.actionPointIds.size() ? s.actionPointIds[i] : 0);
        PutZeros(out, 12);
        FixturePut32(out, i < s.actionPointTransforms.size() ? s.actionPointTransforms[i] : 0);
        FixturePut32(out, i < s.actionPointTracks.size() ? s.actionPointTracks[i] : 0);
    }
}

void PutCylinders(FixtureBytes* out, const std::vector<FixtureCylinder>& cylinders) {
    for (const FixtureCylinder& cylinder : cylinders) {
        FixturePut32(out, cylinder.slot);
        FixturePutF32(out, cylinder.radius);
        FixturePutF32(out, cylinder.upper);
        FixturePutF32(out, cylinder.lower);
    }
}

// The fields both forms of a sound event end with.
void PutEventTail(FixtureBytes* out, const FixtureSoundEvent& event) {
    FixturePutF32(out, event.distance);
    for (uint16_t word : event.offset)
        FixturePut16(out, word);
}

void PutSoundRefs(FixtureBytes* out, const std::vector<FixtureSoundRef>& refs) {
    for (const FixtureSoundRef& ref : refs) {
        FixturePut32(out, ref.path);
        FixturePut32(out, ref.word);
        FixturePut32(out, ref.key);
    }
}

// Records are ready-made bytes, joined without separators or sizes. Their count is written by the
// caller.
void PutTable(FixtureBytes* out, const std::vector<FixtureBytes>& records) {
    for (const FixtureBytes& record : records)
        FixturePutBytes(out, record);
}

// The last section of both forms, with its count.
void PutDeformers(FixtureBytes* out, const FixtureSkeleton& s) {
    const std::vector<FixtureBytes>& deformers = s.tables[MODEL_SKEL_TABLE_DEFORMERS];
    // Without deformers nothing is written, not even a zero count.
    if (deformers.empty()) return;
    FixturePut32(out, Count(deformers));
    PutTable(out, deformers);
}

} // namespace

// Keeps only the low byte, so larger values wrap without notice.
void FixturePut8(FixtureBytes* out, uint32_t value) {
    out->push_back((uint8_t)value);
}

// Least significant byte first on any host: 0x1234 is stored as 34 12. Higher bits are dropped.
void FixturePut16(FixtureBytes* out, uint32_t value) {
    out->push_back((uint8_t)value);
    out->push_back((uint8_t)(value >> 8));
}

void FixturePut32(FixtureBytes* out, uint32_t value) {
    FixturePut16(out, value & 0xFFFF);
    FixturePut16(out, value >> 16);
}

void FixturePutF32(FixtureBytes* out, float value) {
    uint32_t word;
    // Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000, stored as
    // 00 00 80 3F.
    memcpy(&word, &value, sizeof word);
    FixturePut32(out, word);
}

// The source must not be the output itself, since a vector cannot insert a range of its own
// elements.
void FixturePutBytes(FixtureBytes* out, const FixtureBytes& bytes) {
    out->insert(out->end(), bytes.begin(), bytes.end());
}

void FixturePutString(FixtureBytes* out, const std::u16string& text) {
    for (char16_t ch : text)
        FixturePut16(out, ch);
    FixturePut16(out, 0);
}

// Overwrites four bytes in place and never grows the buffer, so offset + 4 must lie within what
// has already been written.
void FixturePatch32(FixtureBytes* bytes, size_t offset, uint32_t value) {
    WriteLe32(bytes->data() + offset, value);
}

// A fan in which every triangle starts at vertex 0: two triangles give 0, 1, 2, 0, 2, 3 over four
// vertices. Indices are 16 bits wide, so more than 65534 triangles would wrap.
FixtureGeoset FixtureFan(unsigned triangles, uint32_t format) {
    FixtureGeoset geoset;
    geoset.format = format;
    geoset.vertexCount = triangles + 2;
    for (unsigned t = 0; t < triangles; ++t)
        geoset.indices[0].insert(geoset.indices[0].end(), {0, (uint16_t)(t + 1), (uint16_t)(t + 2)});
    unsigned stride = GrFvfGetStride(ModelVertexToFvf(format));
    // Everything except the position stays zero, whatever the format contains.
    geoset.vertices.assign((size_t)stride * geoset.vertexCount, 0);
    for (unsigned v = 0; v < geoset.vertexCount; ++v) {
        // The y values follow v * v % 7, that is 0, 1, 4, 2, 2, 4, 1, so the points do not all
        // fall on one line. The position is written to the first 12 bytes of each vertex.
        float position[3] = {(float)v, (float)(v * v % 7), 1.0f};
        memcpy(geoset.vertices.data() + (size_t)stride * v, position, sizeof position);
    }
    return geoset;
}

// Reuses the fan of two triangles for its four vertices and its format, then replaces positions
// and indices.
FixtureGeoset FixtureFlatSquare() {
    FixtureGeoset square = FixtureFan(2);
    const float corners[4][3] = {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}};
    const size_t stride = square.vertices.size() / square.vertexCount;
    for (unsigned v = 0; v < 4; ++v)
        memcpy(square.vertices.data() + stride * v, corners[v], sizeof corners[v]);
    // The same two triangles in both windings, so the square is there from above and from below
    // even when back faces are skipped.
    square.indices[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    return square;
}

// One triangle over vertexCount vertices. It needs at least three vertices, or four with two
// levels, because the second level lacks the last vertex and still uses indices 0, 1 and 2.
FixtureBytes FixtureCloth(uint16_t vertexCount, uint32_t locked, bool twoLevels, uint8_t rigidness) {
    FixtureBytes out;
    FixturePut32(&out, 0); // group tables
    FixturePut32(&out, 0);
    FixturePut32(&out, 0);                  // material
    FixturePut8(&out, twoLevels ? 0 : 0x2); // 0x2: single level
    FixturePutF32(&out, 1);                 // weight
    FixturePut8(&out, rigidness);
    FixturePut8(&out, 0); // no bend constraints
    FixturePut8(&out, 1); // one texture coordinate set
    FixturePut16(&out, vertexCount);
    FixturePut32(&out, 3);
    FixturePut32(&out, locked);
    FixturePut32(&out, 0); // colliders
    PutZeros(&out, 6);     // soft-lock weights, constraints of both levels
    // Level 1 drops the last vertex, rebuilt from the first three.
    FixturePut16(&out, twoLevels ? (uint16_t)(vertexCount - 1) : 0);
    FixturePut32(&out, twoLevels ? 3 : 0);
    // One zero word for each locked vertex.
    PutZeros(&out, 4 * (size_t)locked);
    // Five floats per vertex: a zigzag position and the single texture coordinate set, which is
    // zero.
    for (uint16_t v = 0; v < vertexCount; ++v)
        for (float value : {(float)v, (float)(v % 2), 0.0f, 0.0f, 0.0f})
            FixturePutF32(&out, value);
    for (unsigned level = 0; level < (twoLevels ? 2u : 1u); ++level)
        for (uint16_t index : {0, 1, 2})
            FixturePut16(&out, index);
    // How the dropped vertex is rebuilt: three equal weights, then the three vertices they apply
    // to.
    if (twoLevels) {
        for (unsigned k = 0; k < 3; ++k)
            FixturePutF32(&out, 1.0f / 3);
        for (uint16_t index : {0, 1, 2})
            FixturePut16(&out, index);
    }
    return out;
}

// A 32-byte head, then each attribute as its own column. Flags, texCoordSets and the encoded
// columns are written as given, so the fixture has to keep them consistent with one another.
FixtureBytes FixturePackedGeosetBytes(const FixturePackedGeoset& g) {
    FixtureBytes out;
    // Positions are flat x, y, z floats. All of them are written below, so a length that is not a
    // multiple of three would leave floats the count does not cover.
    uint32_t vertices = Count(g.positions) / 3;
    FixturePut32(&out, g.flags);
    FixturePut16(&out, g.material);
    FixturePut16(&out, 0);
    FixturePut32(&out, Count(g.indices));
    FixturePut32(&out, vertices);
    FixturePut32(&out, g.texCoordSets);
    FixturePut32(&out, Count(g.groupSizes));
    FixturePut32(&out, Count(g.bones));
    FixturePut32(&out, g.tailRecords);
    for (uint16_t index : g.indices)
        FixturePut16(&out, index);
    for (float value : g.positions)
        FixturePutF32(&out, value);
    for (const auto* words : {&g.normals, &g.tangents, &g.bitangents})
        for (uint32_t word : *words)
            FixturePut32(&out, word);
    // Both run counts come before either run list, and the integers and fractions follow without
    // counts.
    FixturePut16(&out, Count(g.uRuns));
    FixturePut16(&out, Count(g.vRuns));
    for (uint16_t run : g.uRuns)
        FixturePut16(&out, run);
    for (uint16_t run : g.vRuns)
        FixturePut16(&out, run);
    for (int16_t part : g.uIntegers)
        FixturePut16(&out, (uint16_t)part);
    for (int16_t part : g.vIntegers)
        FixturePut16(&out, (uint16_t)part);
    for (uint16_t fraction : g.fractions)
        FixturePut16(&out, fraction);
    for (uint16_t size : g.groupSizes)
        FixturePut16(&out, size);
    for (uint8_t count : g.bonesPerGroup)
        FixturePut8(&out, count);
    for (uint8_t bone : g.bones)
        FixturePut8(&out, bone);
    PutZeros(&out, 12 * (size_t)g.tailRecords);
    return out;
}

// The expanded form: all counts sit in one fixed head of 84 bytes, and the data follows in a fixed
// order with hardly any counts in between. Empty lists add nothing, so the order of the calls
// below is the layout and must match the reader.
FixtureBytes FixtureGeometryChunk(const FixtureGeometry& g) {
    FixtureBytes out;
    PutHeader48(&out, g);
    FixturePut8(&out, g.lights);
    FixturePut8(&out, Count(g.streakSystems));
    FixturePut8(&out, Count(g.streakEmitters));
    FixturePut8(&out, 0);
    // Without clouds the length is zero, even if obstacles are listed.
    FixturePut32(&out, g.clouds.empty() ? 0 : CloudBytes(g));
    FixturePut32(&out, Count(g.clouds));
    FixturePut32(&out, EmitterCount(g));
    FixturePut32(&out, Count(g.obstacles));
    FixturePut32(&out, Count(g.geosets));
    FixturePut32(&out, Count(g.valueTracks));
    FixturePut16(&out, Count(g.collisions));
    FixturePut16(&out, Count(g.records0x400));
    FixturePut16(&out, Count(g.lightAnims));
    FixturePut16(&out, Count(g.lightnings));
    for (unsigned i = 0; i < g.lights; ++i)
        PutLight(&out);
    for (const FixtureLightAnim& anim : g.lightAnims)
        PutLightAnim(&out, anim);
    PutMaterials(&out, g);
    // The cloths are gathered first because their total length in bytes comes before them. Without
    // cloths even the length and count words are absent, and the flag bit in the header shows
    // that.
    if (!g.cloths.empty()) {
        FixtureBytes cloths;
        for (const FixtureBytes& cloth : g.cloths)
            FixturePutBytes(&cloths, cloth);
        FixturePut32(&out, Count(cloths));
        FixturePut32(&out, Count(g.cloths));
        FixturePutBytes(&out, cloths);
    }
    PutLightningRuns(&out, g);
    for (const FixtureGeoset& geoset : g.geosets)
        PutGeoset(&out, geoset);
    for (const FixtureCollision& collision : g.collisions)
        PutCollision(&out, collision);
    for (const FixtureRecord0x400& record : g.records0x400)
        PutRecord0x400(&out, record);
    PutStreakRuns(&out, g);
    for (unsigned keys : g.valueTracks)
        PutValueTrack(&out, keys);
    PutCloudBytes(&out, g);
    return out;
}

// The packed form: the shared header, then one section per flag bit, each starting with its own
// counts. Geosets and cloths come in as ready-made bytes and take the place of those in g;
// everything else is taken from g.
FixtureBytes FixturePackedGeometryChunk(const FixtureGeometry& g, const std::vector<FixtureBytes>& geosets,
                                        const std::vector<FixtureBytes>& cloths) {
    FixtureGeometry flagged = g; // the packed sections of geosets and cloths follow the records given
    // Only the number matters: the empty geosets make GeometryFlags set the bit and are never
    // written.
    flagged.geosets.resize(geosets.size());
    flagged.cloths = cloths;
    FixtureBytes out;
    PutHeader48(&out, flagged);
    // Taken from the adjusted copy, so the sections written below are those that the header
    // announces.
    uint32_t flags = GeometryFlags(flagged);
    if (flags & GEO_LIGHTS) {
        FixturePut32(&out, g.lights);
        for (unsigned i = 0; i < g.lights; ++i)
            PutLight(&out);
    }
    if (flags & GEO_LIGHT_ANIMS) {
        FixturePut32(&out, Count(g.lightAnims));
        for (const FixtureLightAnim& anim : g.lightAnims)
            PutLightAnim(&out, anim);
    }
    // Needs no flag test, since the material counts are in the shared header and zero counts write
    // nothing.
    PutMaterials(&out, g);
    if (flags & GEO_CLOTH) {
        FixtureBytes data;
        for (const FixtureBytes& cloth : cloths)
            FixturePutBytes(&data, cloth);
        FixturePut32(&out, Count(data));
        FixturePut32(&out, Count(cloths));
        FixturePutBytes(&out, data);
    }
    if (flags & GEO_LIGHTNING) {
        // The totals go in front of the section, so they are added up before PutLightningRuns
        // writes the runs. Lightnings with 2 and 1 sources store 3.
        uint32_t sources = 0, targets = 0;
        for (const FixtureLightning& lightning : g.lightnings) {
            sources += lightning.sources;
            targets += lightning.targets;
        }
        FixturePut32(&out, Count(g.lightnings));
        FixturePut32(&out, sources);
        FixturePut32(&out, targets);
        PutLightningRuns(&out, g);
    }
    if (flags & GEO_GEOSETS) {
        FixturePut32(&out, Count(geosets));
        for (const FixtureBytes& geoset : geosets)
            FixturePutBytes(&out, geoset);
    }
    if (flags & GEO_COLLISIONS) {
        FixturePut32(&out, Count(g.collisions));
        for (const FixtureCollision& collision : g.collisions)
            PutCollision(&out, collision);
    }
    if (flags & GEO_0X400) {
        FixturePut32(&out, Count(g.records0x400));
        for (const FixtureRecord0x400& record : g.records0x400)
            PutRecord0x400(&out, record);
    }
    if (flags & GEO_STREAKS) {
        FixturePut32(&out, Count(g.streakSystems));
        FixturePut32(&out, Count(g.streakEmitters));
        PutStreakRuns(&out, g);
    }
    if (flags & GEO_VALUE_TRACKS) {
        FixturePut32(&out, Count(g.valueTracks));
        for (unsigned keys : g.valueTracks)
            PutValueTrack(&out, keys);
    }
    if (flags & GEO_CLOUDS) {
        FixturePut32(&out, CloudBytes(g));
        FixturePut32(&out, Count(g.clouds));
        FixturePut32(&out, EmitterCount(g));
        FixturePut32(&out, Count(g.obstacles));
        PutCloudBytes(&out, g);
    }
    return out;
}

// A zeroed head with the key count patched in at countOffset, then the times and zeroed values.
// countOffset + 4 must not exceed headBytes. An 8-byte head with two times and 12-byte values
// gives 8 + 8 + 24 = 40 bytes.
FixtureBytes FixtureKeyTrack(unsigned headBytes, unsigned countOffset, const std::vector<int32_t>& times,
                             unsigned valueBytes) {
    FixtureBytes out(headBytes, 0);
    FixturePatch32(&out, countOffset, Count(times));
    for (int32_t time : times)
        FixturePut32(&out, (uint32_t)time);
    PutZeros(&out, times.size() * valueBytes);
    return out;
}

// Twelve bytes of head and one word per bone.
FixtureBytes FixtureDeformer(uint32_t sequenceId, uint32_t subIndex, const std::vector<uint32_t>& bones) {
    FixtureBytes out;
    FixturePut32(&out, sequenceId);
    FixturePut32(&out, subIndex);
    FixturePut32(&out, Count(bones));
    for (uint32_t bone : bones)
        FixturePut32(&out, bone);
    return out;
}

// The expanded form: a fixed head of 88 bytes with the counts, then the data in a fixed order.
// Tables whose records are raw bytes are counted in the head too, except the deformers, which
// bring their own count at the end.
FixtureBytes FixtureSkeletonChunk(const FixtureSkeleton& s) {
    FixtureBytes out;
    PutSkeletonHeader44(&out, s);
    FixturePut32(&out, Count(s.bones));
    FixturePut32(&out, s.sectionWord);
    FixturePut32(&out, s.actionPoints);
    FixturePut32(&out, Count(s.tables[MODEL_SKEL_TABLE_VIS_TRACKS]));
    FixturePut16(&out, Count(s.seqKeys));
    FixturePut16(&out, Count(s.spawnKeys));
    FixturePut32(&out, Count(s.soundEvents));
    FixturePut32(&out, Count(s.soundRefs));
    FixturePut32(&out, Count(s.texAnims));
    FixturePut32(&out, s.texAnimWord);
    FixturePut16(&out, Count(s.tables[MODEL_SKEL_TABLE_0X40]));
    FixturePut16(&out, Count(s.tables[MODEL_SKEL_TABLE_0X4000]));
    // Not in numeric order: 0x2000 comes before 0x1000, here and where the tables are written
    // below.
    for (unsigned t :
         {MODEL_SKEL_TABLE_0X400, MODEL_SKEL_TABLE_0X800, MODEL_SKEL_TABLE_0X2000, MODEL_SKEL_TABLE_0X1000})
        FixturePut8(&out, Count(s.tables[t]));

    PutCylinders(&out, s.cylinders);
    PutActionPoints(&out, s);
    // All bone heads come first and the keys of all bones after them, whereas the packed form
    // keeps each bone's keys right behind its head.
    for (const FixtureBone& bone : s.bones)
        PutBoneHead(&out, bone);
    for (const FixtureBone& bone : s.bones) {
        // The three counts of a bone precede its lists, so a reader knows the length of each
        // before the first key.
        for (const auto& times : bone.times)
            FixturePut16(&out, Count(times));
        for (unsigned list = 0; list < 3; ++list)
            PutKeyList(&out, bone.times[list], bone.values[list], BONE_VALUE_FLOATS[list]);
    }
    PutTable(&out, s.tables[MODEL_SKEL_TABLE_VIS_TRACKS]);
    for (const FixtureSeqKey& key : s.seqKeys)
        FixturePut32(&out, (uint32_t)key.time);
    for (const FixtureSeqKey& key : s.seqKeys)
        FixturePut8(&out, key.value);
    // A record of 23 bytes. The packed form leaves out fileIndex and has value before loopOffset,
    // so the two loops cannot be merged.
    for (const FixtureSequence& sequence : s.sequences) {
        FixturePut8(&out, sequence.fileIndex);
        FixturePut32(&out, sequence.id);
        FixturePut32(&out, (uint32_t)sequence.start);
        FixturePut32(&out, (uint32_t)sequence.end);
        FixturePut8(&out, sequence.firstKey);
        FixturePut8(&out, sequence.endKey);
        FixturePut32(&out, (uint32_t)sequence.loopOffset);
        FixturePutF32(&out, sequence.value);
    }
    PutTable(&out, s.tables[MODEL_SKEL_TABLE_0X4000]);
    // The sequence indices form a column of their own ahead of the event records.
    for (const FixtureSoundEvent& event : s.soundEvents)
        FixturePut32(&out, event.sequenceIndex);
    for (const FixtureSoundEvent& event : s.soundEvents) {
        FixturePut32(&out, event.time);
        FixturePut32(&out, event.path);
        PutEventTail(&out, event);
    }
    PutSoundRefs(&out, s.soundRefs);
    // The data blocks of all animations come first; the key counts and keys follow per animation.
    for (const FixtureTexAnim& anim : s.texAnims)
        out.insert(out.end(), anim.data, anim.data + sizeof anim.data);
    for (const FixtureTexAnim& anim : s.texAnims) {
        FixturePut16(&out, Count(anim.times[0]));
        FixturePut16(&out, Count(anim.times[1]));
        // No values are passed, so each time gets three zero floats.
        for (const auto& times : anim.times)
            PutKeyList(&out, times, {}, 3);
    }
    for (unsigned t : {MODEL_SKEL_TABLE_0X40, MODEL_SKEL_TABLE_0X400, MODEL_SKEL_TABLE_0X800, MODEL_SKEL_TABLE_0X2000,
                       MODEL_SKEL_TABLE_0X1000})
        PutTable(&out, s.tables[t]);
    for (const FixtureSpawnKey& key : s.spawnKeys)
        FixturePut32(&out, (uint32_t)key.time);
    // Kind and index are full words in pairs here, while the packed form stores them as two byte
    // columns.
    for (const FixtureSpawnKey& key : s.spawnKeys) {
        FixturePut32(&out, key.kind);
        FixturePut32(&out, key.index);
    }
    PutDeformers(&out, s);
    return out;
}

// The packed form: sections appear only when their flag bit is set and carry their own counts.
// Bone and texture animation keys come in already encoded, but their counts still come from the
// times in s, so the two have to describe the same number of keys.
FixtureBytes FixturePackedSkeletonChunk(const FixtureSkeleton& s, const std::vector<FixtureBytes>& boneKeys,
                                        const std::vector<FixtureBytes>& texAnimKeys) {
    FixtureBytes out;
    PutSkeletonHeader44(&out, s);
    uint32_t flags = SkeletonFlags(s);
    // Tests the flag, not the list, so a bit added through extraFlags yields a section with a zero
    // count, in line with the header.
    auto table = [&](unsigned t) {
        if (!(flags & TABLE_BITS[t])) return;
        FixturePut32(&out, Count(s.tables[t]));
        PutTable(&out, s.tables[t]);
    };
    PutCylinders(&out, s.cylinders);
    if (flags & SKEL_ACTION_POINTS) {
        FixturePut32(&out, s.actionPoints);
        PutActionPoints(&out, s);
    }
    FixturePut32(&out, Count(s.bones));
    FixturePut32(&out, s.sectionWord);
    for (size_t i = 0; i < s.bones.size(); ++i) {
        PutBoneHead(&out, s.bones[i]);
        for (const auto& times : s.bones[i].times)
            FixturePut16(&out, Count(times));
        // A bone without encoded keys gets only its head and counts, so its times should be empty
        // too.
        if (i < boneKeys.size()) FixturePutBytes(&out, boneKeys[i]);
    }
    if (flags & SKEL_SEQ_KEYS) {
        FixturePut32(&out, Count(s.seqKeys));
        for (const FixtureSeqKey& key : s.seqKeys)
            FixturePut32(&out, (uint32_t)key.time);
        for (const FixtureSeqKey& key : s.seqKeys)
            FixturePut8(&out, key.value);
    }
    // No count and no flag test: the number of sequences is in the shared header.
    for (const FixtureSequence& sequence : s.sequences) {
        FixturePut32(&out, sequence.id);
        FixturePut32(&out, (uint32_t)sequence.start);
        FixturePut32(&out, (uint32_t)sequence.end);
        FixturePut8(&out, sequence.firstKey);
        FixturePut8(&out, sequence.endKey);
        FixturePutF32(&out, sequence.value);
        FixturePut32(&out, (uint32_t)sequence.loopOffset);
    }
    table(MODEL_SKEL_TABLE_0X4000);
    if (flags & SKEL_SOUNDS) {
        FixturePut32(&out, Count(s.soundEvents)); // events of 20 bytes
        FixturePut32(&out, Count(s.soundRefs));
        for (const FixtureSoundEvent& event : s.soundEvents) {
            FixturePut32(&out, event.time);
            // The packed event names its sequence by id together with an occurrence byte, where
            // the expanded one uses the sequence's index.
            FixturePut32(&out, event.sequenceId);
            FixturePut8(&out, event.occurrence);
            FixturePut8(&out, event.path);
            PutEventTail(&out, event);
        }
        PutSoundRefs(&out, s.soundRefs);
    }
    // The tables are spread between the other sections in an order different from the expanded
    // form, so each call has to stay where it is.
    table(MODEL_SKEL_TABLE_0X40);
    if (flags & SKEL_TEX_ANIMS) {
        FixturePut32(&out, Count(s.texAnims));
        FixturePut32(&out, s.texAnimWord);
        for (size_t i = 0; i < s.texAnims.size(); ++i) {
            out.insert(out.end(), s.texAnims[i].data, s.texAnims[i].data + sizeof s.texAnims[i].data);
            FixturePut16(&out, Count(s.texAnims[i].times[0]));
            FixturePut16(&out, Count(s.texAnims[i].times[1]));
            // As with bones, animations past the end of texAnimKeys get only their data and
            // counts.
            if (i < texAnimKeys.size()) FixturePutBytes(&out, texAnimKeys[i]);
        }
    }
    table(MODEL_SKEL_TABLE_0X800);
    table(MODEL_SKEL_TABLE_0X2000);
    table(MODEL_SKEL_TABLE_0X1000);
    if (flags & SKEL_SPAWN_KEYS) {
        FixturePut32(&out, Count(s.spawnKeys));
        for (const FixtureSpawnKey& key : s.spawnKeys)
            FixturePut32(&out, (uint32_t)key.time);
        for (const FixtureSpawnKey& key : s.spawnKeys)
            FixturePut8(&out, key.kind);
        for (const FixtureSpawnKey& key : s.spawnKeys)
            FixturePut8(&out, key.index);
    }
    // These two tables come late, after the spawn keys; only the deformers follow.
    table(MODEL_SKEL_TABLE_VIS_TRACKS);
    table(MODEL_SKEL_TABLE_0X400);
    PutDeformers(&out, s);
    return out;
}

// The packed table has one more word, 1, in front of the count. The strings follow end to end,
// each closed by its terminator, and an empty list still gives a valid table with count 0.
FixtureBytes FixtureStringTable(const std::vector<std::u16string>& strings, bool packed) {
    FixtureBytes out;
    if (packed) FixturePut32(&out, 1);
    FixturePut32(&out, Count(strings));
    for (const std::u16string& text : strings)
        FixturePutString(&out, text);
    return out;
}

FixtureBytes FixtureSkeletonFiles(const std::vector<std::u16string>& names, bool packed) {
    return FixtureStringTable(names, packed);
}

// Each shape is 16 zero bytes. Both the expanded and the packed files use this same layout.
FixtureBytes FixtureCollisionShapes(unsigned count) {
    FixtureBytes out;
    FixturePut32(&out, 2);
    FixturePut32(&out, count);
    PutZeros(&out, 16 * (size_t)count);
    return out;
}

FixtureBytes FixtureCylinders(const std::vector<FixtureCylinder>& cylinders) {
    FixtureBytes out;
    FixturePut32(&out, 1);
    FixturePut32(&out, Count(cylinders));
    PutCylinders(&out, cylinders);
    return out;
}

// Each solid is a zero word, its plane count and 16 zero bytes per plane. Counts of 4 and 6 give 8
// + 72 + 104 = 184 bytes.
FixtureBytes FixtureSolids(const std::vector<uint32_t>& planeCounts) {
    FixtureBytes out;
    FixturePut32(&out, 1);
    FixturePut32(&out, Count(planeCounts));
    for (uint32_t planes : planeCounts) {
        FixturePut32(&out, 0);
        FixturePut32(&out, planes);
        PutZeros(&out, 16 * (size_t)planes);
    }
    return out;
}

FixtureBytes FixtureClassFlags(uint32_t geometryFlags, uint32_t skeletonFlags) {
    FixtureBytes out;
    FixturePut32(&out, 1);
    FixturePut32(&out, geometryFlags);
    FixturePut32(&out, skeletonFlags);
    return out;
}

FixtureBytes FixtureAux(const FixtureBytes& payload) {
    FixtureBytes out;
    FixturePut32(&out, 1);
    FixturePutBytes(&out, payload);
    return out;
}

// Four words, 16 bytes in all, and then the image bytes unchanged.
FixtureBytes FixtureUiImpostor(const FixtureBytes& image) {
    FixtureBytes out;
    FixturePut32(&out, 1);
    FixturePut32(&out, 0);
    FixturePut32(&out, 1);
    FixturePut32(&out, 16);
    FixturePutBytes(&out, image);
    return out;
}

// Puts the chunks into a container in the order given and returns the saved bytes. The order is up
// to the callers.
FixtureBytes FixtureContainer(unsigned type, const std::vector<FixtureChunk>& chunks) {
    HRiff riff = RiffCreate(type);
    for (const FixtureChunk& chunk : chunks) {
        // The chunk's bytes are appended to this array between the begin and end calls, which must
        // name the same chunk id.
        TArray<uint8_t>* data = RiffWriteChunkBegin(riff, chunk.id);
        data->AddBytes(chunk.bytes.data(), Count(chunk.bytes));
        RiffWriteChunkEnd(riff, chunk.id);
    }
    TArray<uint8_t> saved;
    RiffSave(riff, &saved);
    // Closed only after saving; the result is copied from the separate array and no longer needs
    // the handle.
    HandleClose(riff);
    return FixtureBytes(saved.Ptr(), saved.Ptr() + saved.Count());
}

// The expanded model file without its collision data, which FixtureExpandedCollision puts in a
// container of its own. The texture, sound, material and model path tables are written even when
// empty; the skeleton file list only when it has names.
FixtureBytes FixtureExpandedMain(const FixtureModel& m) {
    std::vector<FixtureChunk> chunks;
    if (m.hasGeometry) chunks.push_back({MODEL_CHUNK_GEOMETRY, FixtureGeometryChunk(m.geometry)});
    if (m.hasSkeleton) chunks.push_back({MODEL_CHUNK_SKELETON, FixtureSkeletonChunk(m.skeleton)});
    chunks.push_back({MODEL_CHUNK_TEXTURE_PATHS, FixtureStringTable(m.texPaths, false)});
    chunks.push_back({MODEL_CHUNK_SOUND_PATHS, FixtureStringTable(m.soundPaths, false)});
    if (!m.skelFiles.empty()) chunks.push_back({MODEL_CHUNK_SKELETON_FILES, FixtureSkeletonFiles(m.skelFiles, false)});
    chunks.push_back({MODEL_CHUNK_MATERIAL_PATHS, FixtureStringTable(m.mtlPaths, false)});
    chunks.push_back({MODEL_CHUNK_MODEL_PATHS, FixtureStringTable(m.modelPaths, false)});
    return FixtureContainer(m.type, chunks);
}

// The container type is fixed here and does not follow m.type. Class flags are written in every
// case, with 0 for a half the model lacks, so the container is never empty.
FixtureBytes FixtureExpandedCollision(const FixtureModel& m) {
    std::vector<FixtureChunk> chunks;
    if (m.collisionShapes) chunks.push_back({MODEL_CHUNK_COLLISION_SHAPES, FixtureCollisionShapes(m.collisionShapes)});
    if (m.hasSkeleton) chunks.push_back({MODEL_CHUNK_BOUNDING_CYLINDERS, FixtureCylinders(m.skeleton.cylinders)});
    if (!m.solids.empty()) chunks.push_back({MODEL_CHUNK_SOLIDS, FixtureSolids(m.solids)});
    chunks.push_back({MODEL_CHUNK_CLASS_FLAGS, FixtureClassFlags(m.hasGeometry ? m.geometry.classFlags : 0,
                                                                 m.hasSkeleton ? m.skeleton.classFlags : 0)});
    return FixtureContainer(MODEL_FILE_TYPE, chunks);
}

// The packed counterpart is a single container that also takes in the collision shapes and solids.
// The encoded pieces in parts must fit the counts in m, as the geometry and skeleton writers do
// not compare them.
FixtureBytes FixturePacked(const FixtureModel& m, const FixturePackedParts& parts) {
    std::vector<FixtureChunk> chunks;
    if (m.hasGeometry)
        chunks.push_back(
            {MODEL_CHUNK_PACKED_GEOMETRY, FixturePackedGeometryChunk(m.geometry, parts.geosets, parts.cloths)});
    if (m.hasSkeleton)
        chunks.push_back(
            {MODEL_CHUNK_PACKED_SKELETON, FixturePackedSkeletonChunk(m.skeleton, parts.boneKeys, parts.texAnimKeys)});
    if (m.collisionShapes)
        chunks.push_back({MODEL_CHUNK_PACKED_COLLISION_SHAPES, FixtureCollisionShapes(m.collisionShapes)});
    chunks.push_back({MODEL_CHUNK_PACKED_TEXTURE_PATHS, FixtureStringTable(m.texPaths, true)});
    chunks.push_back({MODEL_CHUNK_PACKED_SOUND_PATHS, FixtureStringTable(m.soundPaths, true)});
    if (!m.skelFiles.empty())
        chunks.push_back({MODEL_CHUNK_PACKED_SKELETON_FILES, FixtureSkeletonFiles(m.skelFiles, true)});
    if (!m.solids.empty()) chunks.push_back({MODEL_CHUNK_PACKED_SOLIDS, FixtureSolids(m.solids)});
    chunks.push_back({MODEL_CHUNK_PACKED_MATERIAL_PATHS, FixtureStringTable(m.mtlPaths, true)});
    chunks.push_back({MODEL_CHUNK_PACKED_MODEL_PATHS, FixtureStringTable(m.modelPaths, true)});
    // The type alone decides: both image chunks are written for this type even if the images are
    // empty, and for other types the images are ignored.
    if (m.type == MODEL_FILE_TYPE_UI_IMPOSTOR) {
        chunks.push_back({MODEL_CHUNK_UI_IMPOSTOR, FixtureUiImpostor(m.uiImpostor)});
        chunks.push_back({MODEL_CHUNK_UI_IMPOSTOR_2, FixtureUiImpostor(m.uiImpostor2)});
    }
    return FixtureContainer(m.type, chunks);
}
