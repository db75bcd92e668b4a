/*
 * Creates, clones, edits and destroys models, each a list of submodels that pair a geoset or
 * dynaset with a material. The handle functions resolve to a GrModel and change its submodels, its
 * matrix arrays or its combiner, which holds the world transforms and derives combined transforms
 * and bounds from them. Submodels own references to their geometry and material, so a swap
 * releases the old object and takes the new one, and is allowed only while the model is not queued
 * for render. New geometry also rebuilds the combiner, and new geometry or material releases the
 * model's id so that the back ends read it anew. Functions that return combined transforms or
 * bounds first run the combiner if it is out of date.
 */
#include "Engine/Gr/GrModel.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrFvfLocal.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTransform.h"

// Material shader flag: the material reads the model's perturbation matrices.
constexpr uint32_t GR_SHADER_PERTURB = 0x4000;
// Indices are 16 bits, so a merged geoset holds at most this many vertices.
constexpr unsigned MERGE_VERTEX_LIMIT = 65536;

namespace {

// Copies bytes without running constructors, so T must be plain data that owns nothing.
template <typename T> void CopyArray(TArray<T>& dest, const TArray<T>& source) {
    dest.SetCountExact(source.Count());
    // The count test keeps an empty source, which may have no storage, away from the copy.
    if (source.Count()) MemCopy(dest.Ptr(), source.Ptr(), (size_t)source.Count() * sizeof(T));
}

// Grows a matrix array to count entries, new entries zero.
void GrowZero(TArray<GrMatrix>& matrices, unsigned count) {
    unsigned old = matrices.Count();
    // The arrays do not shrink here, so matrices set earlier survive a change to a material that
    // needs fewer.
    if (count <= old) return;
    matrices.SetCount(count);
    // Ptr is read after SetCount, since growing may move the storage. Going from 2 to 5 entries
    // clears three, starting at index 2.
    MemZero(matrices.Ptr() + old, (size_t)(count - old) * sizeof(GrMatrix));
}

// A geometry handle may stand for a geoset or a dynaset; SetGeometry tells them apart by the
// object's type. Callers assert that the result is not null.
GrIdObject* ResolveGeometry(HGrGeoset geometry) {
    return static_cast<GrIdObject*>(HandleGetObject(geometry, GR_GEOMETRY_KEY));
}

// Fills the geometry fields, taking the references: two for a geoset (the hit test reads the second), one for a
// dynaset.
void SetGeometry(GrSubmodel* submodel, GrIdObject* geometry) {
    // Nothing old is released or cleared here, so a submodel already in use must go through
    // ReleaseGeometry first. A dynaset pointer left beside a new geoset would still win in
    // IGrModelGetSubmodelGeometry.
    if (geometry->GetType() == DDI_ID_GEOSET) {
        GrGeoset* geoset = static_cast<GrGeoset*>(geometry);
        geoset->AddRef();
        geoset->AddRef();
        submodel->geoset = geoset;
        submodel->hitGeoset = geoset;
        submodel->geosetId = geoset->GetId();
        submodel->dynasetId = DDI_INVALID_ID;
    } else {
        // Whatever is not a geoset has to pass the check as a dynaset.
        CIGrDynaset* dynaset = static_cast<CIGrDynaset*>(IGrIdCheck(geometry, DDI_ID_DYNASET));
        dynaset->AddRef();
        submodel->dynaset = dynaset;
        submodel->dynasetId = dynaset->GetId();
        submodel->geosetId = DDI_INVALID_ID;
    }
}

// Gives back what SetGeometry took, including both references on a geoset. Clearing the pointers
// matters because SetGeometry fills in only those of the new kind.
void ReleaseGeometry(GrSubmodel* submodel) {
    if (submodel->dynaset) submodel->dynaset->Release();
    if (submodel->geoset) submodel->geoset->Release();
    if (submodel->hitGeoset) submodel->hitGeoset->Release();
    submodel->dynaset = nullptr;
    submodel->geoset = nullptr;
    submodel->hitGeoset = nullptr;
}

// Keeps the material's draw values in the submodel beside the pointer, so the two must be set
// together. The previous material is not released here; ReplaceMaterial does that first.
void SetMaterial(GrSubmodel* submodel, CIGrMaterial* material) {
    material->AddRef();
    submodel->material = material;
    GrMaterialGetDrawInfo(material, &submodel->shaderId, &submodel->shaderFlags, &submodel->textureSetId,
                          &submodel->materialFlags, &submodel->sortOrder);
}

unsigned TexTransformCount(CIGrMaterial* material) {
    // The range can be zero or negative, which counts as no transforms; cast directly, a negative
    // one would become a huge size.
    int32_t range = GrMaterialGetTexTransformRange(material);
    return range > 0 ? (unsigned)range : 0;
}

// Both matrix arrays reach the largest texture transform count of the materials, the perturbation matrices only
// for materials that read them.
void SizeMatrixArrays(GrModel* model) {
    // With materials of 2 and 3 transforms where only the first has GR_SHADER_PERTURB, local ends
    // at 3 and perturb at 2.
    unsigned local = 0;
    unsigned perturb = 0;
    for (unsigned i = 0; i < model->m_submodel.Count(); ++i) {
        const GrSubmodel& submodel = model->m_submodel[i];
        unsigned count = TexTransformCount(submodel.material);
        if (count > local) local = count;
        if ((submodel.shaderFlags & GR_SHADER_PERTURB) && count > perturb) perturb = count;
    }
    GrowZero(model->m_localTransforms, local);
    GrowZero(model->m_perturbMatrices, perturb);
}

GrSubmodel* NewSubmodel(GrModel* model, GrIdObject* geometry, CIGrMaterial* material, uint32_t visible,
                        uint32_t color) {
    // Read before the push, so it is the position the new entry will get.
    unsigned index = model->m_submodel.Count();
    // Push hands back storage for the entry, and the object is constructed in place there; the
    // model's destructor ends it by hand. The pointer holds only until the array next grows.
    GrSubmodel* submodel = new (model->m_submodel.Push()) GrSubmodel();
    submodel->modelId = model->GetId();
    submodel->index = index;
    submodel->frustumId = DDI_INVALID_ID;
    submodel->constants.SetGrowthStep(12);
    submodel->visible = visible;
    submodel->color = color;
    SetGeometry(submodel, geometry);
    SetMaterial(submodel, material);
    return submodel;
}

// GrModelCreate drops its own reference right after this call and still returns the handle, so
// from then on the handle is what keeps the model alive.
HGrModel NewHandle(GrModel* model) {
    return (HGrModel)HandleCreate(model, "HGrModel", GR_MODEL_KEY, nullptr, nullptr);
}

GrSubmodel& Submodel(GrModel* model, unsigned index) {
    ASSERT(index < model->m_submodel.Count());
    return model->m_submodel[index];
}

// Called before geometry, material, frustum or light zone is swapped: those setters release what
// the model held, which a queued draw may still rely on. Colour, visibility and transforms are not
// guarded this way.
void AssertNotQueued(const GrModel* model) {
    ASSERT(model->m_renderRefCount == 0);
}

// The world transforms of a rebuild, kept for the next one.
TArray<GrMatrix> s_savedWorld;

// A new combiner for new geometry keeps the world transforms the new geometry still has, and the back ends read
// the model anew.
void RebuildCombiner(GrModel* model) {
    // The save has to come before the build, which replaces the combiner's contents. The buffer is
    // shared by all models, so rebuilds must not overlap.
    GrCombinerSaveWorldTransforms(&model->m_combiner, &s_savedWorld);
    GrCombinerBuild(&model->m_combiner, model->m_submodel.Count(), model->m_submodel.Ptr());
    GrCombinerRestoreWorldTransforms(&model->m_combiner, s_savedWorld);
    GrIdRelease(DDI_ID_MODEL, model->GetId());
}

void ReplaceMaterial(GrModel* model, unsigned index, CIGrMaterial* material) {
    GrSubmodel& submodel = Submodel(model, index);
    submodel.material->Release();
    SetMaterial(&submodel, material);
    // Both arrays grow to the new count here whatever the shader flags say, while SizeMatrixArrays
    // looks at the perturb flag.
    unsigned count = TexTransformCount(material);
    GrowZero(model->m_localTransforms, count);
    GrowZero(model->m_perturbMatrices, count);
}

CIGrMaterial* ResolveMaterial(HGrMaterial material) {
    CIGrMaterial* materialPtr = IGrMaterialResolve(material);
    ASSERT(materialPtr);
    return materialPtr;
}

void SetFrustum(GrModel* model, CIGrFrustum* frustum) {
    AssertNotQueued(model);
    // The new reference is taken before the old one is dropped, so setting the frustum the model
    // already has cannot free it in between.
    frustum->AddRef();
    if (model->m_frustum) GrFrustumRelease(model->m_frustum);
    model->m_frustum = frustum;
}

void SetLightZone(GrModel* model, CIGrLightZone* zone) {
    AssertNotQueued(model);
    // Same order as in SetFrustum. A null zone is allowed and leaves the model without one.
    if (zone) zone->AddRef();
    if (model->m_lightZone) model->m_lightZone->Release();
    model->m_lightZone = zone;
}

} // namespace

GrModel::GrModel() : GrIdObject(DDI_ID_MODEL) {
    m_perturbMatrices.SetGrowthStep(4);
    m_localTransforms.SetGrowthStep(4);
}

GrModel::~GrModel() {
    // Destroying a model that is still queued or cached is fatal; the tag is logged first to tell
    // which model it was.
    if (m_renderRefCount) {
        LogMsgA(LOG_TYPE_ERROR, "Model 0x%x closed while queued for render.\n", m_tag);
        FATAL("Model closed while in render queue");
    }
    if (m_cachedCount) {
        LogMsgA(LOG_TYPE_ERROR, "Model 0x%x closed while cached.\n", m_tag);
        FATAL("Model closed while cached");
    }
    for (unsigned i = m_submodel.Count(); i-- > 0;) {
        // The submodel's references are dropped while its pointers are still readable, and its
        // destructor runs afterwards to end the constants array.
        GrSubmodel& submodel = m_submodel[i];
        submodel.material->Release();
        ReleaseGeometry(&submodel);
        submodel.~GrSubmodel();
    }
    if (m_frustum) GrFrustumRelease(m_frustum);
    if (m_lightZone) m_lightZone->Release();
    if (m_extraZone) m_extraZone->Release();
}

GrModel* IGrModelResolve(HGrModel model) {
    // The handle has to match the model key, and the object behind it has to carry the model type
    // id.
    GrIdObject* ptr = static_cast<GrIdObject*>(HandleGetObject(model, GR_MODEL_KEY));
    return static_cast<GrModel*>(IGrIdCheck(ptr, DDI_ID_MODEL));
}

// Builds a model from resolved objects and returns it with one reference, which the caller must
// release. The model takes its own references on geometry and materials. Without a visible array
// each submodel is shown, and without colours each gets 0xFFFFFFFF.
GrModel* IGrModelCreate(unsigned count, GrIdObject* const* geometry, CIGrMaterial* const* materials,
                        const uint32_t* visible, const uint32_t* colors) {
    ASSERT(PropIsInteractive());
    GrModel* model = new (__FILE__, __LINE__) GrModel;
    // Reserving the full count up front spares the pushes below from regrowing the array.
    model->m_submodel.SetAllocExact(count, 0);
    for (unsigned i = 0; i < count; ++i)
        NewSubmodel(model, geometry[i], materials[i], visible ? visible[i] : 1, colors ? colors[i] : 0xFFFFFFFF);
    // This and the combiner build read the submodels' materials and geometry, so they follow the
    // loop.
    SizeMatrixArrays(model);
    GrCombinerBuild(&model->m_combiner, count, model->m_submodel.Ptr());
    model->AddRef();
    return model;
}

HGrModel GrModelCreate(unsigned count, const HGrGeoset* geosets, const HGrMaterial* materials, const uint32_t* visible,
                       const uint32_t* colors) {
    ASSERT(geosets);
    ASSERT(materials);
    TArray<GrIdObject*> geometry;
    TArray<CIGrMaterial*> materialPtrs;
    geometry.SetCountExact(count);
    materialPtrs.SetCountExact(count);
    // All handles are resolved before a model exists, so a bad one stops the call with nothing
    // half built. The two arrays borrow their pointers and hold no references.
    for (unsigned i = 0; i < count; ++i) {
        GrIdObject* result = ResolveGeometry(geosets[i]);
        ASSERT(result);
        geometry[i] = result;
    }
    for (unsigned i = 0; i < count; ++i) {
        CIGrMaterial* result = IGrMaterialResolve(materials[i]);
        ASSERT(result);
        materialPtrs[i] = result;
    }
    GrModel* model = IGrModelCreate(count, geometry.Ptr(), materialPtrs.Ptr(), visible, colors);
    HGrModel handle = NewHandle(model);
    // Drops the reference that came with IGrModelCreate; the handle carries on alone.
    model->Release();
    return handle;
}

// Merges count geosets into one geoset and makes a model with a single submodel and a single
// material from it. A first pass resolves, classifies and counts the sources, a second appends
// them to shared buffers, and the merged geoset takes those buffers over. Returns null when the
// vertices exceed what 16-bit indices can reach.
HGrModel GrModelCreateEx(unsigned count, const HGrGeoset* geosets, HGrMaterial material,
                         const float (*xWorldTransform)[4], const float (*yWorldTransform)[4],
                         const float (*zWorldTransform)[4], const float (*xTextureTransform)[3],
                         const float (*yTextureTransform)[3], uint32_t texCoordGen) {
    ASSERT(geosets);
    ASSERT(xWorldTransform);
    ASSERT(yWorldTransform);
    ASSERT(zWorldTransform);
    ASSERT(xTextureTransform);
    ASSERT(yTextureTransform);
    CIGrMaterial* materialPtr = IGrMaterialResolve(material);
    ASSERT(materialPtr);
    TArray<GrGeoset*> sources;
    TArray<GrMatrix> world;
    TArray<GrMatrix> texture;
    sources.SetCountExact(count);
    world.SetCountExact(count);
    texture.SetCountExact(count);
    // The sums are 64 bits wide so that many large geosets cannot wrap below the vertex limit and
    // slip past the test.
    uint64_t vertexCount = 0;
    uint64_t indexCount = 0;
    for (unsigned i = 0; i < count; ++i) {
        GrGeoset* result = IGrGeosetResolve(geosets[i]);
        ASSERT(result);
        sources[i] = result;
        // The matrix arrives as three separate arrays, one per output axis; entry i of each forms
        // the rows for geoset i.
        const float rows[3][4] = {
            {xWorldTransform[i][0], xWorldTransform[i][1], xWorldTransform[i][2], xWorldTransform[i][3]},
            {yWorldTransform[i][0], yWorldTransform[i][1], yWorldTransform[i][2], yWorldTransform[i][3]},
            {zWorldTransform[i][0], zWorldTransform[i][1], zWorldTransform[i][2], zWorldTransform[i][3]}};
        GrMatrixSetRows(&world[i], rows);
        GrMatrixSet2d(&texture[i], xTextureTransform[i], yTextureTransform[i]);
        // The merged geoset is created from vertices and indices alone, so a source may have at
        // most one group.
        ASSERT(IGrGeosetGetGroupCount(result) <= 1);
        vertexCount += IGrGeosetGetVertexCount(result);
        indexCount += IGrGeosetGetIndexCount(result);
    }
    // The merged indices are offset in 16 bits: a larger merge would wrap them onto other vertices.
    if (vertexCount > MERGE_VERTEX_LIMIT) {
        // The limit is tested before the vertex and index buffers are allocated, so this return
        // has neither to free.
        LogMsgA(LOG_TYPE_ERROR, "GrModelCreateEx: %llu vertices in %u geosets; at most %u fit one geoset\n",
                (unsigned long long)vertexCount, count, MERGE_VERTEX_LIMIT);
        return nullptr;
    }

    int32_t texArrayRange = GrMaterialGetTexArrayRange(materialPtr);
    unsigned texCount = texArrayRange > 0 ? (unsigned)texArrayRange : 0;
    // texCoordGen holds four bits per texture set, and the highest one in use decides how many
    // sets the format needs. For 0x200 the high bit is at position 9, and 9 / 4 + 1 = 3 sets. Zero
    // has no high bit and is handled apart.
    unsigned genSets = texCoordGen ? MathHighBitPos(texCoordGen) / 4 + 1 : 0;
    if (genSets > texCount) texCount = genSets;
    uint32_t fvf;
    unsigned stride;
    GrFvfCompose(1, texCount, 1, &fvf, &stride);

    uint8_t* vertices =
        vertexCount ? (uint8_t*)MemAlloc(IGrFvf::ArrayBytes((unsigned)vertexCount, stride), 0, __FILE__, __LINE__)
                    : nullptr;
    uint16_t* indices =
        indexCount ? (uint16_t*)MemAlloc((unsigned)indexCount * sizeof(uint16_t), 0, __FILE__, __LINE__) : nullptr;
    unsigned vertexOffset = 0;
    unsigned indexOffset = 0;
    for (unsigned i = 0; i < count; ++i) {
        // Marks where this source's vertices begin; the append below advances vertexOffset past
        // them.
        uint8_t* first = vertices + (size_t)vertexOffset * stride;
        IGrGeosetAppend(sources[i], vertices, fvf, indices, &vertexOffset, &indexOffset, world[i], texture[i]);
        // Eight sets of four bits fill the 32-bit word. 0x21 asks for mode 1 on set 0 and mode 2
        // on set 1; other modes leave the set as it was appended.
        for (unsigned set = 0; set < 8; ++set) {
            switch ((texCoordGen >> (4 * set)) & 0xF) {
            case 1:
                // Mode 1 passes the x and y translation of this source's world transform. It runs
                // after the append so that its result is not overwritten.
                IGrGeosetSetTexCoord(sources[i], set, first, fvf, stride, world[i].m[0][3], world[i].m[1][3]);
                break;
            case 2: IGrGeosetClearTexCoord(sources[i], set, first, fvf, stride); break;
            default: break;
            }
        }
    }
    // The offsets must end exactly on the counts of the first pass, which sized the buffers.
    ASSERT(vertexOffset == vertexCount);
    ASSERT(indexOffset == indexCount);

    // The take flags hand both buffers to the geoset, so they are not freed here.
    GrGeoset* merged = IGrGeosetCreate(vertexOffset, fvf, vertices, indexOffset, indices,
                                       GR_GEOSET_TAKE_VERTICES | GR_GEOSET_TAKE_INDICES);
    // A GrGeoset** does not convert to the GrIdObject** that IGrModelCreate expects, so the
    // pointer goes through a variable of the base type.
    GrIdObject* geometry = merged;
    GrModel* model = IGrModelCreate(1, &geometry, &materialPtr, nullptr, nullptr);
    // The model's submodel holds its own references by now, so the one from creation can go.
    merged->Release();
    HGrModel handle = NewHandle(model);
    model->Release();
    return handle;
}

HGrModel GrModelClone(HGrModel model) {
    GrModel* source = IGrModelResolve(model);
    ASSERT(PropIsInteractive());
    GrModel* clone = new (__FILE__, __LINE__) GrModel;
    const GrCombiner& from = source->m_combiner;
    GrCombiner& to = clone->m_combiner;
    // The combiner's arrays are copied rather than rebuilt, so the clone starts with the source's
    // transforms and bounds, and with its dirty flag in case those were out of date. The queue and
    // cache counts are not copied, as they belong to uses of the source.
    CopyArray(to.m_dynasetToBound, from.m_dynasetToBound);
    CopyArray(to.m_combinedBound, from.m_combinedBound);
    to.m_combinedDirty = from.m_combinedDirty;
    CopyArray(to.m_groupOffset, from.m_groupOffset);
    CopyArray(to.m_combinedTransform, from.m_combinedTransform);
    CopyArray(to.m_combinedTransformedBound, from.m_combinedTransformedBound);
    CopyArray(to.m_instructions, from.m_instructions);
    CopyArray(to.m_worldToCombined, from.m_worldToCombined);
    CopyArray(to.m_world, from.m_world);
    CopyArray(clone->m_perturbMatrices, source->m_perturbMatrices);
    CopyArray(clone->m_localTransforms, source->m_localTransforms);

    clone->m_submodel.SetAllocExact(source->m_submodel.Count(), 0);
    for (unsigned i = 0; i < source->m_submodel.Count(); ++i) {
        const GrSubmodel& from = source->m_submodel[i];
        // The values as they are; the constants, references and model id anew.
        GrSubmodel* to = clone->m_submodel.Push();
        MemCopy(to, &from, sizeof *to);
        // The byte copy also duplicated the source's array object, storage pointer included.
        // Constructing a fresh one over it without destroying it keeps the two submodels from
        // owning the same storage; it must happen before CopyArray writes to it.
        new (&to->constants) TArray<GrModelConstant>();
        to->constants.SetGrowthStep(12);
        CopyArray(to->constants, from.constants);
        to->modelId = clone->GetId();
        // The copied pointers carry no references of their own; this call and SetMaterial take
        // them for the clone.
        SetGeometry(to, from.dynaset ? static_cast<GrIdObject*>(from.dynaset) : from.geoset);
        SetMaterial(to, from.material);
    }
    if (source->m_frustum) {
        // The frustum and light zone are shared by reference, while the extra zone below is cloned
        // so that each model has its own.
        source->m_frustum->AddRef();
        clone->m_frustum = source->m_frustum;
    }
    if (source->m_lightZone) {
        source->m_lightZone->AddRef();
        clone->m_lightZone = source->m_lightZone;
    }
    if (source->m_extraZone) clone->m_extraZone = IGrLightZoneClone(source->m_extraZone);
    // Unlike in GrModelCreate, no reference was added here, so there is none to drop after the
    // handle is made.
    return NewHandle(clone);
}

void GrModelSetTransform(HGrModel model, unsigned index) {
    GrModel* ptr = IGrModelResolve(model);
    GrCombinerSetTransform(&ptr->m_combiner, index, ptr->m_tag);
}

void GrModelLoadTransform(HGrModel model, unsigned index) {
    GrModel* ptr = IGrModelResolve(model);
    // Goes the other way from a setter: the model's stored matrix becomes the current world
    // transform.
    GrTransformLoadMatrix(GR_TRANSFORM_WORLD, *IGrModelGetWorldTransform(ptr, index));
}

void GrModelSetPerturbMatrix(HGrModel model, unsigned index) {
    GrModel* ptr = IGrModelResolve(model);
    // Growing first makes any index writable: index 3 on an array of one entry gives four, with
    // entries 1 and 2 all zero until they are set.
    GrowZero(ptr->m_perturbMatrices, index + 1);
    ptr->m_perturbMatrices[index] = *GrTransformGetMatrix(GR_TRANSFORM_PERTURB);
}

void GrModelSetLocalTransform(HGrModel model, unsigned index) {
    GrModel* ptr = IGrModelResolve(model);
    GrowZero(ptr->m_localTransforms, index + 1);
    // Takes the current texture transform as it is at this moment; later changes to it do not
    // reach the model.
    ptr->m_localTransforms[index] = *GrTransformGetMatrix(GR_TRANSFORM_TEXTURE);
}

void GrModelSetColor(HGrModel model, const uint32_t* color) {
    GrModel* ptr = IGrModelResolve(model);
    for (unsigned i = 0; i < ptr->m_submodel.Count(); ++i)
        ptr->m_submodel[i].color = *color;
}

void GrModelSetSubmodelColor(HGrModel model, unsigned index, const uint32_t* color) {
    Submodel(IGrModelResolve(model), index).color = *color;
}

void GrModelSetAlpha(HGrModel model, unsigned alpha) {
    GrModel* ptr = IGrModelResolve(model);
    for (unsigned i = 0; i < ptr->m_submodel.Count(); ++i) {
        uint32_t& color = ptr->m_submodel[i].color;
        // Replaces the top byte and keeps the colour below it: alpha 0x80 turns 0xFF102030 into
        // 0x80102030. Only the low eight bits of alpha count, so 0x180 acts like 0x80.
        color = (color & 0x00FFFFFF) | (uint32_t)(alpha & 0xFF) << 24;
    }
}

void GrModelSetVisible(HGrModel model, uint32_t visible) {
    GrModel* ptr = IGrModelResolve(model);
    for (unsigned i = 0; i < ptr->m_submodel.Count(); ++i)
        ptr->m_submodel[i].visible = visible;
}

void GrModelSetSubmodelVisible(HGrModel model, unsigned index, uint32_t visible) {
    Submodel(IGrModelResolve(model), index).visible = visible;
}

void GrModelSetSubmodelConstant(HGrModel model, unsigned index, uint32_t key, const void* value) {
    TArray<GrModelConstant>& constants = Submodel(IGrModelResolve(model), index).constants;
    unsigned at;
    // The constants stay sorted by key. A miss leaves in at the place where the key belongs, and
    // inserting there keeps the order the next search depends on.
    GrModelConstant* constant = constants.FindSorted(key, &at);
    if (!constant) {
        constant = constants.InsertAt(at);
        constant->key = key;
    }
    // Copies the full fixed size of the value, so the caller must supply that many bytes even for
    // a smaller constant. An existing key is simply overwritten.
    MemCopy(constant->value, value, sizeof constant->value);
}

void GrModelSetTag(HGrModel model, uint32_t tag) {
    IGrModelResolve(model)->m_tag = tag;
}

void GrModelSetLayer(HGrModel model, unsigned layer) {
    IGrModelSetLayer(IGrModelResolve(model), layer);
}

void GrModelSetGeoset(HGrModel model, unsigned index, HGrGeoset geometry) {
    GrModel* ptr = IGrModelResolve(model);
    AssertNotQueued(ptr);
    // The new geometry is resolved and checked before the old one is released.
    GrIdObject* geometryPtr = ResolveGeometry(geometry);
    ASSERT(geometryPtr);
    GrSubmodel& submodel = Submodel(ptr, index);
    ReleaseGeometry(&submodel);
    SetGeometry(&submodel, geometryPtr);
    RebuildCombiner(ptr);
}

void GrModelSetGeosets(HGrModel model, unsigned count, const HGrGeoset* geoset) {
    GrModel* ptr = IGrModelResolve(model);
    ASSERT(count);
    ASSERT(geoset);
    // Fewer geosets than submodels is allowed: the first count submodels change and the rest keep
    // their geometry.
    ASSERT(count <= ptr->m_submodel.Count());
    AssertNotQueued(ptr);
    for (unsigned i = 0; i < count; ++i) {
        GrIdObject* geometryPtr = ResolveGeometry(geoset[i]);
        ASSERT(geometryPtr);
        ReleaseGeometry(&ptr->m_submodel[i]);
        SetGeometry(&ptr->m_submodel[i], geometryPtr);
    }
    // Rebuilding once after the loop serves all the changes, and the combiner does not see a
    // half-changed set.
    RebuildCombiner(ptr);
}

void GrModelSetSubmodelMaterial(HGrModel model, unsigned index, HGrMaterial material) {
    GrModel* ptr = IGrModelResolve(model);
    AssertNotQueued(ptr);
    ReplaceMaterial(ptr, index, ResolveMaterial(material));
    // The combiner is built from geometry, so a new material needs no rebuild, only the release of
    // the id.
    GrIdRelease(DDI_ID_MODEL, ptr->GetId());
}

void GrModelSetMaterial(HGrModel model, HGrMaterial material) {
    GrModel* ptr = IGrModelResolve(model);
    AssertNotQueued(ptr);
    CIGrMaterial* materialPtr = ResolveMaterial(material);
    // Each submodel takes its own reference on the one material.
    for (unsigned i = ptr->m_submodel.Count(); i-- > 0;)
        ReplaceMaterial(ptr, i, materialPtr);
    GrIdRelease(DDI_ID_MODEL, ptr->GetId());
}

void GrModelSetFrustum(HGrModel model) {
    SetFrustum(IGrModelResolve(model), GrFrustumGetCurrent());
}

void GrModelsSetFrustum(unsigned count, const HGrModel* models) {
    // Fetched once, so all the models get the same frustum.
    CIGrFrustum* frustum = GrFrustumGetCurrent();
    for (unsigned i = 0; i < count; ++i)
        SetFrustum(IGrModelResolve(models[i]), frustum);
}

void GrModelsGetReach(unsigned count, const HGrModel* models, float x, float y, float* reach, float heights[2]) {
    *reach = 0;
    // With no spheres to count, reach stays 0 and the heights stay inverted, low above high, which
    // a caller can test for.
    heights[0] = INFINITY;
    heights[1] = -INFINITY;
    for (unsigned i = 0; i < count; ++i) {
        unsigned sphereCount;
        const GrSphere* spheres;
        IGrModelGetBounds(IGrModelResolve(models[i]), &sphereCount, &spheres);
        for (unsigned s = 0; s < sphereCount; ++s) {
            const GrSphere& sphere = spheres[s];
            // A sphere of radius 0 is skipped as empty; counted, it would pull the results towards
            // its centre.
            if (sphere.radius == 0) continue;
            float dx = sphere.center.x - x, dy = sphere.center.y - y;
            // Reach is measured in the xy plane to the far edge of the sphere. From (0, 0), a
            // sphere at (3, 4, 10) with radius 2 lies 5 away, giving a reach of 7 and heights 8
            // and 12.
            float distance = dx * dx + dy * dy;
            MathSqrt(&distance);
            *reach = std::max(*reach, sphere.radius + distance);
            heights[0] = std::min(heights[0], sphere.center.z - sphere.radius);
            heights[1] = std::max(heights[1], sphere.center.z + sphere.radius);
        }
    }
}

void GrModelsSetLightZone(unsigned count, const HGrModel* models, HGrLightZone zone) {
    CIGrLightZone* zonePtr = nullptr;
    // A null handle clears the zone on all the models, while a handle that does not resolve is
    // fatal.
    if (zone) {
        zonePtr = IGrLightZoneResolve(zone);
        ASSERT(zonePtr);
    }
    for (unsigned i = 0; i < count; ++i)
        SetLightZone(IGrModelResolve(models[i]), zonePtr);
}

void GrModelsSetDefaultLightZone(unsigned count, const HGrModel* models) {
    CIGrLightZone* zone = GrLightZoneGetDefault();
    for (unsigned i = 0; i < count; ++i)
        SetLightZone(IGrModelResolve(models[i]), zone);
}

void GrModelsAddCacheRef(unsigned count, const HGrModel* models) {
    // Each reference added here must be released before the model is destroyed, or its destructor
    // is fatal.
    for (unsigned i = 0; i < count; ++i)
        ++IGrModelResolve(models[i])->m_cachedCount;
}

void GrModelsReleaseCacheRef(unsigned count, const HGrModel* models) {
    for (unsigned i = 0; i < count; ++i) {
        GrModel* model = IGrModelResolve(models[i]);
        // Catches a release without a matching add, which would wrap an unsigned count.
        ASSERT(model->m_cachedCount);
        --model->m_cachedCount;
    }
}

void IGrModelSetLayer(GrModel* model, unsigned layer) {
    ASSERT(layer < 32);
    model->m_layer = layer;
}

void IGrModelSetTransformIdentity(GrModel* model, unsigned index) {
    GrCombiner& combiner = model->m_combiner;
    ASSERT(index < combiner.m_worldToCombined.Count());
    GrMatrixSetIdentity(&combiner.m_world[index]);
    // The combined slot is written along with the world matrix, so both agree at once; the dirty
    // flag then has the next run bring the derived data up to date.
    GrMatrixSetIdentity(&combiner.m_combinedTransform[combiner.m_worldToCombined[index]]);
    combiner.m_combinedDirty = 1;
}

uint32_t IGrModelGetTag(const GrModel* model) {
    return model->m_tag;
}

const GrMatrix* IGrModelGetWorldTransform(const GrModel* model, unsigned index) {
    ASSERT(index < model->m_combiner.m_worldToCombined.Count());
    // Points into the combiner's own array, so it should not be kept across a geometry change,
    // which rebuilds that array.
    return &model->m_combiner.m_world[index];
}

void IGrModelGetSubmodelTransforms(GrModel* model, unsigned submodel, unsigned* count, const GrMatrix** transforms) {
    ASSERT(submodel < model->m_submodel.Count());
    // Runs the combiner only when a change is pending; unlike IGrModelUpdate, the presence of
    // dynasets does not force a run here.
    if (model->m_combiner.m_combinedDirty)
        GrCombinerRun(&model->m_combiner, model->m_submodel.Count(), model->m_submodel.Ptr(), model->m_tag);
    GrCombinerGetGroupRange(&model->m_combiner, submodel, count, transforms);
}

GrIdObject* IGrModelGetSubmodelGeometry(const GrModel* model, unsigned index) {
    ASSERT(index < model->m_submodel.Count());
    const GrSubmodel& submodel = model->m_submodel[index];
    // A submodel has one kind of geometry set, so a null dynaset means the geoset is the one in
    // use.
    return submodel.dynaset ? static_cast<GrIdObject*>(submodel.dynaset) : submodel.geoset;
}

void IGrModelGetBounds(GrModel* model, unsigned* count, const GrSphere** spheres) {
    // Brings the bounds up to date before handing out a pointer to them. The array stays the
    // model's, and a later update may change it.
    IGrModelUpdate(model);
    *count = model->m_combiner.m_combinedTransformedBound.Count();
    *spheres = model->m_combiner.m_combinedTransformedBound.Ptr();
}

void IGrModelGetPerturbMatrices(const GrModel* model, unsigned* count, const GrMatrix** matrices) {
    *count = model->m_perturbMatrices.Count();
    *matrices = model->m_perturbMatrices.Ptr();
}

void IGrModelGetLocalTransforms(const GrModel* model, unsigned* count, const GrMatrix** matrices) {
    *count = model->m_localTransforms.Count();
    *matrices = model->m_localTransforms.Ptr();
}

void IGrModelUpdate(GrModel* model) {
    GrCombiner& combiner = model->m_combiner;
    // A model with dynasets is run on each call even when clean, since their geometry may change
    // without the model being marked dirty.
    if (combiner.m_combinedDirty || combiner.m_dynasetToBound.Count())
        GrCombinerRun(&combiner, model->m_submodel.Count(), model->m_submodel.Ptr(), model->m_tag);
}
