/*
 * Answers a back end's queries about a model by DDI id, turning the engine's matrices into the
 * float layouts the callbacks return. The queries for group matrices and depth rows go through
 * IGrModelGetSubmodelTransforms, which brings the combined matrices up to date first, so they may
 * do work on the model. The perturbation and texture queries read the model's stored arrays
 * directly, with one value per stage or set choosing the matrix.
 */
#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrModel.h"

// Each callback writes its answer into a scratch array of its own, valid until that callback runs again.
namespace {

TArray<float> s_depthRows;
TArray<float> s_groupTransforms;
TArray<float> s_perturbMatrices;
TArray<float> s_textureTransforms;
TArray<float> s_groupMatrices;

// A stage or set with this value has no matrix. Its place in the output is kept but not written,
// so its floats mean nothing.
constexpr uint32_t UNUSED_STAGE = 0xFFFFFFFF;

GrModel* Lookup(unsigned modelId) {
    return static_cast<GrModel*>(IGrIdLookup(DDI_ID_MODEL, modelId));
}

// Only the low byte selects the matrix: 0x0302 reads record 2. Callers test for UNUSED_STAGE
// first, because it would otherwise mask to index 255.
const GrMatrix& Record(const TArray<GrMatrix>& records, uint32_t value) {
    unsigned index = value & 0xFF;
    unsigned transformCount = records.Count();
    ASSERT(index < transformCount);
    return records[index];
}

} // namespace

uint32_t GrDdiModelGetTag(unsigned modelId) {
    return IGrModelGetTag(Lookup(modelId));
}

void GrDdiFrustumGetModelTransform(unsigned frustumId, unsigned modelId, unsigned submodel, const float** rows) {
    CIGrFrustum* frustum = static_cast<CIGrFrustum*>(IGrIdLookup(DDI_ID_FRUSTUM, frustumId));
    unsigned count;
    const GrMatrix* groups;
    IGrModelGetSubmodelTransforms(Lookup(modelId), submodel, &count, &groups);
    s_depthRows.SetCount(4 * count);
    IGrFrustumGetDepthRows(frustum, count, groups, s_depthRows.Ptr());
    *rows = s_depthRows.Ptr();
}

// Passes on the pointer it is given without a scratch copy, and drops the group count.
void GrDdiModelGetTransform(unsigned modelId, unsigned submodel, const GrMatrix** groups) {
    unsigned count;
    IGrModelGetSubmodelTransforms(Lookup(modelId), submodel, &count, groups);
}

void GrDdiModelGetGroupTransforms(unsigned modelId, unsigned submodel, unsigned* count, const float** matrices) {
    const GrMatrix* groups;
    IGrModelGetSubmodelTransforms(Lookup(modelId), submodel, count, &groups);
    s_groupTransforms.SetCount(16 * *count);
    for (unsigned g = 0; g < *count; ++g)
        GrMatrixToRowVector4(groups[g], s_groupTransforms.Ptr() + 16 * g);
    *matrices = s_groupTransforms.Ptr();
}

void GrDdiModelGetPerturbMatrices(unsigned modelId, unsigned count, const uint32_t* stageValues,
                                  const float** matrices) {
    const GrModel* model = Lookup(modelId);
    s_perturbMatrices.SetCount(4 * count);
    for (unsigned stage = 0; stage < count; ++stage) {
        if (stageValues[stage] == UNUSED_STAGE) continue;
        const GrMatrix& m = Record(model->m_perturbMatrices, stageValues[stage]);
        float* out = s_perturbMatrices.Ptr() + 4 * stage;
        // The upper-left 2x2 goes out column by column: rows (1, 2) and (3, 4) become 1, 3, 2, 4.
        out[0] = m.m[0][0];
        out[1] = m.m[1][0];
        out[2] = m.m[0][1];
        out[3] = m.m[1][1];
    }
    *matrices = s_perturbMatrices.Ptr();
}

void GrDdiModelGetTextureTransforms(unsigned modelId, unsigned count, const uint32_t* setValues,
                                    const uint32_t* flags3d, const float** matrices) {
    const GrModel* model = Lookup(modelId);
    s_textureTransforms.SetCount(16 * count);
    for (unsigned set = 0; set < count; ++set) {
        if (setValues[set] == UNUSED_STAGE) continue;
        const GrMatrix& m = Record(model->m_localTransforms, setValues[set]);
        float* out = s_textureTransforms.Ptr() + 16 * set;
        if (flags3d[set]) {
            GrMatrixToRowVector4(m, out);
        } else {
            // The translation moves from column 3 to the third row, so a row vector (u, v, 1, 0)
            // picks it up: with scale 2 and translation 0.5 in u, 0.25 becomes 1.
            const float rows[16] = {m.m[0][0], m.m[1][0], 0, 0, m.m[0][1], m.m[1][1], 0, 0,
                                    m.m[0][3], m.m[1][3], 1, 0, 0,         0,         0, 1};
            MemCopy(out, rows, sizeof rows);
        }
    }
    *matrices = s_textureTransforms.Ptr();
}

void GrDdiModelGetGroupMatrices(unsigned modelId, unsigned submodel, unsigned* count, const float** matrices) {
    const GrMatrix* groups;
    IGrModelGetSubmodelTransforms(Lookup(modelId), submodel, count, &groups);
    // The stride of 12 must match the size of GrMatrix::m, which is copied whole and untransposed.
    s_groupMatrices.SetCount(12 * *count);
    for (unsigned g = 0; g < *count; ++g)
        MemCopy(s_groupMatrices.Ptr() + 12 * g, groups[g].m, sizeof groups[g].m);
    *matrices = s_groupMatrices.Ptr();
}
