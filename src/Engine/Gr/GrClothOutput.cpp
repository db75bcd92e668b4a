/*
 * Produces the vertices and indices of a cloth for drawing, at a moment between its last two
 * steps. Free vertices are blended between the two stored positions, taken out of the blended
 * anchor's space and put through the current group matrix; locked ones are skinned directly. The
 * results go through scratch arrays shared by all cloths to a writer picked by set count and side
 * from a registry that fills itself during static initialization. The simulation state is only
 * read here.
 */
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrClothLocal.h"

using namespace IGrCloth;

namespace {

// The back side shares the hash of a front writer with twice its sets; a lookup compares both fields.
unsigned WriterHash(unsigned setCount, unsigned back) {
    return back ? setCount << 1 : setCount;
}

// The registry is a local static so that it is built on first use. The registrations below run as
// constructors of global objects and would otherwise depend on it being initialized before them.
THashTable<ClothVertexWriter>& Writers() {
    static struct Registry : THashTableDeclare<ClothVertexWriter, &ClothVertexWriter::link> {
        Registry() { SetSlotCount(8); }
    } s_registry;
    return s_registry;
}

template <unsigned SETS, unsigned BACK>
uint8_t* ClothWriteVertices(uint8_t* dest, const Vec3* positions, const Vec3* normals, const float* texCoords,
                            unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        Vec3 normal = BACK ? Vec3{0 - normals[i].x, 0 - normals[i].y, 0 - normals[i].z} : normals[i];
        memcpy(dest, &positions[i], sizeof(Vec3));
        memcpy(dest + 12, &normal, sizeof(Vec3));
        // A vertex takes 24 + 8 * SETS bytes, 40 for two sets. The returned end is where the back
        // side continues.
        memcpy(dest + 24, texCoords + i * 2 * SETS, 8 * SETS);
        dest += 24 + 8 * SETS;
    }
    return dest;
}

template <unsigned SETS, unsigned BACK> struct ClothWriterRegistration {
    ClothVertexWriter writer = {ClothWriteVertices<SETS, BACK>, SETS, BACK, {}};
    ClothWriterRegistration() { Writers().Add(&writer, WriterHash(SETS, BACK)); }
};

// One writer for each set count that creation accepts and each side. Raising GR_CLOTH_MAX_SETS
// needs further entries here, or the lookup in OutputVertices fails its assertion.
ClothWriterRegistration<1, 0> s_clothWriteFront1;
ClothWriterRegistration<2, 0> s_clothWriteFront2;
ClothWriterRegistration<3, 0> s_clothWriteFront3;
ClothWriterRegistration<4, 0> s_clothWriteFront4;
ClothWriterRegistration<1, 1> s_clothWriteBack1;
ClothWriterRegistration<2, 1> s_clothWriteBack2;
ClothWriterRegistration<3, 1> s_clothWriteBack3;
ClothWriterRegistration<4, 1> s_clothWriteBack4;

// The anchor of the moment between the last two steps: all twelve numbers blended.
GrMatrix Lerp(const GrMatrix& from, const GrMatrix& to, float f) {
    // Positions are blended linearly by the same factor, so the matrix must be too. A point x
    // fixed to the anchor is stored as A0 x and A1 x; their blend is the blended matrix times x,
    // and its inverse gives x back unchanged.
    GrMatrix out;
    for (unsigned row = 0; row < 3; ++row)
        for (unsigned column = 0; column < 4; ++column)
            out.m[row][column] = from.m[row][column] + f * (to.m[row][column] - from.m[row][column]);
    out.flags = from.flags | to.flags;
    return out;
}

Vec3 Blend(const Vec3& from, const Vec3& to, float f) {
    return {from.x + f * (to.x - from.x), from.y + f * (to.y - from.y), from.z + f * (to.z - from.z)};
}

void Grow(TArray<Vec3>* array, unsigned count) {
    if (array->Count() < count) array->SetCount(count);
}

} // namespace

const ClothVertexWriter* IGrCloth::FindWriter(unsigned setCount, unsigned back) {
    return Writers().FindIf(WriterHash(setCount, back), [=](const ClothVertexWriter* writer) {
        return writer->setCount == setCount && writer->back == back;
    });
}

void CIGrCloth::OutputVertices(unsigned, void* vertices, uint32_t vertexFvf, unsigned indexCount, uint16_t* indices,
                               const GrMatrix* groups, const GrMatrix&, unsigned* transformed, unsigned) {
    unsigned verts = m_vertexCount[m_lodLevel];
    ASSERT(vertexFvf == m_fvf);
    ASSERT(indexCount == m_ib[m_lodLevel].Count());
    ASSERT(verts <= m_restPositions.Count());
    ASSERT(verts == m_normals.Count() && verts == m_normalsPrev.Count());
    *transformed = 1;

    // Stored positions are in the world of the last step: back through the blended anchor, then out through
    // today's group matrix, so the cloth rides smoothly on its model between steps.
    float f = 1 - m_timeLeft / CLOTH_STEP;
    GrMatrix inverse = Lerp(m_previousTransform, m_currentTransform, f);
    GrMatrixInvert(&inverse);
    GrMatrix v;
    GrMatrixMultiply(&v, groups[0], inverse);

    Grow(&s_cloth.skinned, verts);
    Grow(&s_cloth.outPositions, verts);
    Grow(&s_cloth.outNormals, verts);
    // Pointers are taken after growing, since growth may move the storage.
    Vec3* skinned = s_cloth.skinned.Ptr();
    Vec3* out = s_cloth.outPositions.Ptr();
    Vec3* normals = s_cloth.outNormals.Ptr();
    const ClothControlPoints& cps = m_cps[m_lodLevel];

    ASSERT(m_vertGroups.Count() >= m_numLockedVerts);
    // Locked vertices use the current group matrices with no blending, so they do not lag behind
    // the model.
    for (unsigned i = 0; i < m_numLockedVerts; ++i) {
        GrMatrixTransformPoint(groups[m_vertGroups[i]], &skinned[i], m_restPositions[i]);
        out[i] = skinned[i];
    }
    bool softLock = (m_flags & GR_CLOTH_SOFT_LOCK) != 0;
    if (softLock) {
        ASSERT(m_vertGroups.Count() >= verts);
        for (unsigned i = m_numLockedVerts; i < verts; ++i)
            GrMatrixTransformPoint(groups[m_vertGroups[i]], &skinned[i], m_restPositions[i]);
        // Weights are counted against level 0 even when level 1 is drawn, which reads just their
        // first part. A cloth created with GR_CLOTH_SOFT_LOCK must therefore receive its weights
        // before it is drawn.
        ASSERT(m_softLock.Count() == m_cps[0].GetPositionCount() - m_numLockedVerts);
    }
    for (unsigned i = m_numLockedVerts; i < verts; ++i) {
        GrMatrixTransformPoint(v, &out[i], Blend(cps.m_previous[i], cps.m_positions[i], f));
        // The pull changes the drawn place alone; the stored positions and the next step do not
        // see it.
        if (softLock) out[i] = Blend(out[i], skinned[i], m_softLock[i - m_numLockedVerts]);
    }
    for (unsigned i = 0; i < verts; ++i) {
        Vec3 normal = m_lodLevel == 0 ? Blend(m_normalsPrev[i], m_normals[i], f) : m_normals[i];
        GrMatrixTransformVector(v, &normals[i], normal);
    }

    const ClothVertexWriter* output = FindWriter(m_setCount, 0);
    ASSERT(output);
    uint8_t* end = output->write((uint8_t*)vertices, out, normals, m_texCoords.Ptr(), verts);
    if (m_twoSided) {
        output = FindWriter(m_setCount, 1);
        ASSERT(output);
        output->write(end, out, normals, m_texCoords.Ptr(), verts);
    }
    if (indexCount) memcpy(indices, m_ib[m_lodLevel].Ptr(), (size_t)indexCount * sizeof(uint16_t));
}
