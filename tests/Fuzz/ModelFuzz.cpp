// Model chunks: whatever the bytes, the geometry and skeleton parsers stay inside them and never end the
// program, and what they accept holds the rules the later model code relies on.
#include <cstdint>
#include <cstdlib>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/ModelFileLocal.h"

namespace {

// abort rather than assert, so a broken rule stops the run even in a build with asserts compiled
// out.
void Check(bool rule) {
    if (!rule) abort();
}

// Reads the last byte of a block, so the address checker sees the block is as long as its counts say.
volatile uint8_t s_sink;
// The volatile store keeps the compiler from dropping the read. A zero length returns untouched,
// since bytes - 1 would wrap.
void Touch(const uint8_t* block, size_t bytes) {
    if (bytes) s_sink = block[bytes - 1];
}

// Small tables for the indices the chunks name: four strings each.
void GiveTable(ModelStringTable* table) {
    static const uint8_t s_table[] = {4, 0, 0, 0, 'a', 0, 0, 0, 'b', 0, 0, 0, 'c', 0, 0, 0, 'd', 0, 0, 0};
    IModelFile::ReadStringTable(s_table, sizeof s_table, table);
}

// Runs on an accepted geometry and follows each index to the count that bounds it.
void CheckGeometry(const ModelGeometry& g) {
    // One index covers both material kinds, so its bound is their sum: 2 layered and 3 binary
    // allow 0 to 4.
    uint32_t materials = g.m_layeredMtlCount + g.m_binaryMtlCount;
    for (uint32_t i = 0; i < g.m_geoCount; ++i) {
        const ModelGeoHdr& hdr = g.m_geoHdrs[i];
        Check(hdr.materialIndex < materials);
        for (unsigned level = 0; level < 3; ++level)
            for (uint32_t k = 0; k < hdr.indexCount[level]; ++k)
                Check(hdr.indices[level][k] < hdr.vertexCount);
        // The groups' bone counts must fit in the one bone list: groups of 3 and 2 need a
        // boneCount of at least 5.
        uint32_t transforms = 0;
        for (uint32_t group = 0; group < hdr.groupCount; ++group)
            transforms += hdr.bonesPerGroup[group];
        Check(transforms <= hdr.boneCount);
        for (uint32_t k = 0; k < hdr.boneCount; ++k)
            Check(hdr.bones[k] < g.m_groupCount);
        Check(hdr.groupCount == 1 || (hdr.fvf & GR_FVF_GROUP));
        // Widened before multiplying, so a large count cannot wrap to a small length and hide a
        // short block.
        Touch(hdr.vertices, (size_t)hdr.vertexCount * hdr.stride);
        Touch(hdr.tail, 12 * (size_t)hdr.tailCount);
    }
    for (uint32_t i = 0; i < g.m_collisionCount; ++i)
        for (uint32_t k = 0; k < g.m_collisionGeos[i].indexCount; ++k)
            Check(g.m_collisionGeos[i].indices[k] < g.m_collisionGeos[i].vertexCount);
    // A range may end exactly at the count: first 3 with 2 shaders needs 5.
    for (uint32_t i = 0; i < g.m_layeredMtlCount; ++i)
        Check(g.m_layeredMtls[i].firstShader + g.m_layeredMtls[i].shaderCount <= g.m_shaderCount &&
              g.m_layeredMtls[i].pixelShaderId <= 2);
    for (uint32_t i = 0; i < g.m_binaryMtlCount; ++i)
        Check(g.m_binaryMtls[i].constEnd <= g.m_constCount);
    for (uint32_t i = 0; i < g.m_emitterCount; ++i)
        Check(g.m_emitterCloud[i] < g.m_cloudCount);
    for (uint32_t i = 0; i < g.m_streakCount; ++i)
        Check(ReadLe32(g.m_streakEmitters + 84 * i + 4) < g.m_streakSystemCount);
}

// A list is empty or has at least two keys; equal neighbouring times pass, falling ones do not.
void CheckKeys(const ModelKeyList& list) {
    Check(list.count != 1);
    for (uint32_t k = 1; k < list.count; ++k)
        Check(list.times[k] >= list.times[k - 1]);
}

void CheckSkeleton(const ModelSkeleton& s) {
    Check(s.m_seqCount && s.m_geoAnimCount);
    for (uint32_t i = 0; i < s.m_seqCount; ++i) {
        const ModelSequence& sequence = s.m_sequences[i];
        // The bound is inclusive: with the lineage of 2 set up below, 0, 1 and 2 pass.
        Check(sequence.fileIndex <= s.m_lineageCount);
        // A sequence's keys point into the skeleton's shared key array; without keys the pointer
        // is not looked at.
        Check(!sequence.keyCount ||
              (sequence.keys >= s.m_seqKeys && sequence.keys + sequence.keyCount <= s.m_seqKeys + s.m_seqKeyCount));
        // Compared in 64 bits so that end - start cannot wrap. From 100 to 400, a nonzero offset
        // must stay below 300.
        Check(!sequence.loopOffset || (int64_t)sequence.loopOffset < (int64_t)sequence.end - sequence.start);
    }
    for (uint32_t i = 0; i < s.m_geoAnimCount; ++i)
        for (const ModelKeyList& list : s.m_bones[i].keys)
            CheckKeys(list);
    for (uint32_t i = 0; i < s.m_texAnimCount; ++i)
        for (const ModelKeyList& list : s.m_texAnims[i].keys)
            CheckKeys(list);
    // Records are 18 bytes apart, so the second one's index sits at byte 22, off a four-byte
    // boundary; ReadLe32 takes it from bytes.
    for (uint32_t i = 0; i < s.m_soundEventCount; ++i)
        Check(ReadLe32(s.m_soundEvents + 18 * i + 4) < s.m_soundPaths.count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One byte is enough: it picks the parser, which then gets an empty chunk.
    if (!size || size > (1u << 20)) return 0;
    // The first byte chooses the parser; the chunk starts at an odd address on purpose.
    const uint8_t* chunk = data + 1;
    auto bytes = (unsigned)size - 1;
    if (data[0] & 1) {
        ModelSkeleton* skeleton = ModelSkeletonCreate(u"fuzz");
        GiveTable(&skeleton->m_soundPaths);
        GiveTable(&skeleton->m_modelPaths);
        skeleton->m_lineageCount = 2;
        skeleton->m_lineage = (ModelSkeleton**)MemAlloc(2 * sizeof(ModelSkeleton*), MEM_ZERO, __FILE__, __LINE__);
        // Zero means the chunk was accepted; a refused one skips the checks but is still
        // destroyed, however far the parse got.
        if (!ModelFileReadSkeleton(skeleton, chunk, bytes)) CheckSkeleton(*skeleton);
        ModelFileDataDestroy(skeleton);
    } else {
        ModelGeometry* geometry = ModelGeometryCreate(u"fuzz");
        GiveTable(&geometry->m_texPaths);
        if (!ModelFileReadGeometry(geometry, chunk, bytes)) CheckGeometry(*geometry);
        ModelFileDataDestroy(geometry);
    }
    return 0;
}
