// Debug views of an instance: the display modes that replace its materials, and the effect model drawn with it
// that shows collision hulls and paths, normals, skinning, bounds, lights and markers. The geometry keeps what
// it built for them.
#include <cmath>
#include <initializer_list>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelMaterialLocal.h"

using namespace IModel;
using namespace IModelMaterial;

// Makes an instance's hidden data visible, either by recolouring it or by a second graphics model
// drawn with it. ModelSetEffectModel drops the old effect model, stores the type and lets
// ModelBuildEffectModel choose a builder. The builders for types 1 to 6 keep derived geosets in
// this cache, which hangs on the geometry and so outlives a single effect model;
// ModelDebugCacheFree closes them. Display modes take another path: ModelDisplayModeApply acquires
// a new opaque material set and, for mode 2, colours submodels by how many parts the geometry has.
struct ModelDebugCache {
    // The built flags record the attempt, not success: a file without collision data leaves the
    // list empty and is not opened again for it.
    bool hullsBuilt;
    TArray<HGrGeoset> hulls;
    // Runs parallel to hulls: entry i is the colour of hull i.
    TArray<uint32_t> hullColors;
    bool pathsBuilt;
    HGrGeoset paths[2]; // kind 0, other kinds
    bool flatPathsBuilt;
    HGrGeoset flatPaths[3]; // kind 0, other kinds, nodes
    bool normalsBuilt;
    TArray<HGrGeoset> normals; // per geoset, null for none
    bool skinsBuilt;
    // One entry per geoset in geoset order, null where the geoset has no positions.
    TArray<HGrGeoset> skins;
};

namespace {

constexpr uint32_t MODEL_TAG_EFFECT = 0xD0000000;
// Half the side of a plane's start square. A face that reaches further than this from the square's
// centre is cut off at the square's edge.
constexpr float HULL_EXTENT = 1e5f;
constexpr float NORMAL_LENGTH = 4.0f;
constexpr unsigned SHAPE_RINGS = 30;
constexpr uint32_t COLLISION_NODE = 0x1;
constexpr uint32_t MODEL_FLAG_COLLISION_END = 0x2;
constexpr uint32_t LIGHT_MARKER_COLOR = 0xA8FFFF00;
constexpr uint32_t LIGHT_MARKER_FLAGS = 0x100;
constexpr uint32_t BOUNDS_COLOR = 0x80808080;
constexpr uint32_t BOUNDS_TEXOP = 7;
constexpr uint32_t WHITE = 0xFFFFFFFF;
// A plane's start polygon: its corners in order around the square.
constexpr float SQUARE[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

// The braces zero the flags and the fixed handle arrays, which both the first build and
// ModelDebugCacheFree depend on.
ModelDebugCache* Cache(ModelGeometry* geometry) {
    if (!geometry->m_debug) geometry->m_debug = new ModelDebugCache{};
    return geometry->m_debug;
}

float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The vector must not be zero, since its length is a divisor.
Vec3 Unit(const Vec3& v) {
    float length = std::sqrt(Dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

// The first match wins, so the exact test for 12 has to stand before the tests of bits 4 and 8.
// Flags 12 give 0x60CF6060, flags 6 give 0x600000FF because bit 2 comes before bit 4, and flags 0
// give opaque black.
uint32_t HullColor(uint32_t flags) {
    uint32_t alpha = flags ? 0x60000000 : 0xFF000000;
    uint32_t rgb = (flags & 1)   ? 0x00FF00
                   : (flags & 2) ? 0x0000FF
                   : flags == 12 ? 0xCF6060
                   : (flags & 4) ? 0xFFFF00
                   : (flags & 8) ? 0x00FFFF
                                 : 0x000000;
    return alpha | rgb;
}

// Whether the model file has collision data to read; the caller closes the handle.
HFile OpenCollision(const ModelSkeleton* skeleton) {
    if (!skeleton->m_name || !*skeleton->m_name) return nullptr;
    unsigned error;
    return ModelFileOpenCollision(skeleton->m_name, &error);
}

void LogCollision(const ModelSkeleton* skeleton, const char* text, unsigned index) {
    // The display name is a buffer of its own that must go back through MemFree after the log
    // call.
    char16_t* shown = FileDisplayName(skeleton->m_name);
    LogMsgA(LOG_TYPE_ERROR, "Model %S: %s %u", shown, text, index);
    MemFree(shown);
}

// Turns the file's solids into hull geosets. The planes of the solids lie in one run, and first
// marks where the current solid begins: with counts 6 and 4, solid 1 takes planes 6 to 9.
void BuildHulls(ModelDebugCache* cache, const ModelSkeleton* skeleton) {
    cache->hullsBuilt = true;
    HFile file = OpenCollision(skeleton);
    if (!file) return;
    TArray<uint32_t> flags, counts;
    TArray<ModelFileRecord> planes;
    ModelFileReadSolids(file, &flags, &counts, &planes);
    HandleClose(file);
    unsigned first = 0;
    for (unsigned s = 0; s < flags.Count(); ++s) {
        TArray<float> words;
        for (unsigned p = 0; p < counts[s]; ++p)
            for (uint32_t word : planes[first + p].words)
                words.Add(std::bit_cast<float>(word));
        HGrGeoset hull = ModelHullFromPlanes(counts[s], (const float(*)[4])words.Ptr());
        // Advances before the null test, so that a solid without a hull does not shift the planes
        // of those after it.
        first += counts[s];
        if (!hull) {
            LogCollision(skeleton, "bounds no hull: solid", s);
            continue;
        }
        cache->hulls.Add(hull);
        cache->hullColors.Add(HullColor(flags[s]));
    }
}

struct PathPoint {
    uint32_t flags, kind;
    Vec3 position;
};

// Returns false when no collision file opens; a file that opens without points gives true and an
// empty list.
bool ReadPathPoints(const ModelSkeleton* skeleton, TArray<PathPoint>* points) {
    HFile file = OpenCollision(skeleton);
    if (!file) return false;
    TArray<ModelFileRecord> records;
    ModelFileReadCollisionInfo(file, nullptr, nullptr, &records, nullptr);
    HandleClose(file);
    for (unsigned i = 0; i < records.Count(); ++i) {
        const uint32_t* w = records[i].words;
        // Bytes 1 and 2 of the first word are the flags and the kind, so 0x00010200 gives flags 2
        // and kind 1. The next three words are float bits.
        points->Add({(w[0] >> 8) & 0xFF,
                     (w[0] >> 16) & 0xFF,
                     {std::bit_cast<float>(w[1]), std::bit_cast<float>(w[2]), std::bit_cast<float>(w[3])}});
    }
    return true;
}

struct LineSet {
    TArray<Vec3> vertices;
    TArray<uint16_t> indices;
    // The corners come as two opposite edges, a-b and c-d, not in order around the quad. The
    // triangles are 0 1 2 and 2 1 3, so a second quad, with base 4, adds 4 5 6 6 5 7.
    void Quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
        auto base = (uint16_t)vertices.Count();
        for (const Vec3* v : {&a, &b, &c, &d})
            vertices.Add(*v);
        for (unsigned k : {0u, 1u, 2u, 2u, 1u, 3u})
            indices.Add((uint16_t)(base + k));
    }
    // Null for an empty set, which the model builders skip.
    HGrGeoset Make() const {
        if (!indices.Count()) return nullptr;
        return GrGeosetCreate(vertices.Count(), GR_FVF_POSITION, vertices.Ptr(), indices.Count(), indices.Ptr(), 0);
    }
};

// The arrays run parallel, one material and one optional colour for each geoset. Without geosets
// there is no model and the result is null.
HGrModel MakeModel(const TArray<HGrGeoset>& geosets, const TArray<HGrMaterial>& materials,
                   const TArray<uint32_t>* colors) {
    if (!geosets.Count()) return nullptr;
    return GrModelCreate(geosets.Count(), geosets.Ptr(), materials.Ptr(), nullptr, colors ? colors->Ptr() : nullptr);
}

void CloseAll(TArray<HGrMaterial>* materials) {
    for (unsigned i = 0; i < materials->Count(); ++i)
        HandleClose((*materials)[i]);
}

// The instance's own submodels past its geosets, with their opaque-set materials.
void AddEffectParts(CModel* model, TArray<HGrGeoset>* geosets, TArray<HGrMaterial>* materials) {
    auto add = [&](void* part, unsigned submodel) {
        geosets->Add((HGrGeoset)part);
        // The handle is duplicated because CloseAll closes every entry of the list, and the
        // material set must keep its own.
        materials->Add((HGrMaterial)HandleDuplicate(model->m_mtls[0]->mtls[model->m_submodelMtls[submodel]]));
    };
    // The order of the loops below has to match the submodel numbering used by m_submodelMtls:
    // with 3 geosets and 2 clouds the first cloth is submodel 5.
    unsigned submodel = model->m_geom->m_geoCount;
    for (unsigned i = 0; i < model->m_clouds.Count(); ++i)
        add(model->m_clouds[i].cloud, submodel++);
    for (unsigned i = 0; i < model->m_iCloths.Count(); ++i)
        add(model->m_iCloths[i], submodel++);
    for (unsigned i = 0; i < model->m_iLightnings.Count(); ++i)
        add(model->m_iLightnings[i], submodel++);
    for (unsigned i = 0; i < model->m_streaks.Count(); ++i)
        add(model->m_streaks[i], submodel++);
}

// Geosets derived per geoset (normals or skin colours) in place of the geosets, then the other parts.
HGrModel PerGeosetModel(CModel* model, const TArray<HGrGeoset>& derived, unsigned builtin) {
    const ModelGeometry* geometry = model->m_geom;
    TArray<HGrGeoset> geosets;
    TArray<HGrMaterial> materials;
    for (uint32_t g = 0; g < geometry->m_geoCount; ++g) {
        if (derived[g]) {
            geosets.Add(derived[g]);
            materials.Add(Builtin(builtin));
        } else {
            geosets.Add(geometry->m_geosets[g]);
            materials.Add((HGrMaterial)HandleDuplicate(model->m_mtls[0]->mtls[model->m_submodelMtls[g]]));
        }
    }
    AddEffectParts(model, &geosets, &materials);
    HGrModel result = MakeModel(geosets, materials, nullptr);
    CloseAll(&materials);
    return result;
}

// Builds a short line from every vertex along its normal and, where the format has them, its
// tangent and bitangent. Null when there are no positions or too many line vertices.
HGrGeoset NormalLines(const ModelGeoHdr& header) {
    uint32_t fvf = header.fvf;
    if (!(fvf & GR_FVF_POSITION)) return nullptr;
    // The normal set counts even without normals in the format. Each set takes two vertices per
    // source vertex, so with two sets 16384 vertices make exactly 65536 and still pass.
    unsigned sets = 1 + ((fvf & GR_FVF_TANGENT) ? 1 : 0) + ((fvf & GR_FVF_BITANGENT) ? 1 : 0);
    // The lines index 16 bits.
    if ((uint64_t)header.vertexCount * 2 * sets > 0x10000) return nullptr;
    // The lines keep the bone group of their source vertex, so they can follow the skinning of the
    // geoset they describe.
    bool grouped = fvf & GR_FVF_GROUP;
    uint32_t lineFvf = GR_FVF_POSITION | (grouped ? (uint32_t)GR_FVF_GROUP : 0u);
    unsigned stride = GrFvfGetStride(lineFvf);
    TArray<uint8_t> vertices;
    vertices.SetCountExact(header.vertexCount * 2 * sets * stride);
    TArray<uint16_t> indices;
    uint8_t* out = vertices.Ptr();
    for (uint32_t bit : {(uint32_t)GR_FVF_NORMAL, (uint32_t)GR_FVF_TANGENT, (uint32_t)GR_FVF_BITANGENT}) {
        // The normal pass runs regardless and uses the default direction, straight down, when the
        // format lacks normals; the other two are skipped when absent.
        if (bit != GR_FVF_NORMAL && !(fvf & bit)) continue;
        for (uint32_t v = 0; v < header.vertexCount; ++v) {
            const uint8_t* in = header.vertices + (size_t)v * header.stride;
            Vec3 p, d = {0, 0, -1};
            MemCopy(&p, in, sizeof p);
            if (fvf & bit) MemCopy(&d, in + GrFvfGetOffset(fvf, bit), sizeof d);
            const Vec3 tip = {p.x + NORMAL_LENGTH * d.x, p.y + NORMAL_LENGTH * d.y, p.z + NORMAL_LENGTH * d.z};
            auto first = (uint16_t)((out - vertices.Ptr()) / stride);
            for (const Vec3* q : {(const Vec3*)&p, &tip}) {
                MemCopy(out, q, sizeof *q);
                // The group word follows the 12 bytes of the position.
                if (grouped) MemCopy(out + 12, in + GrFvfGetOffset(fvf, GR_FVF_GROUP), 4);
                out += stride;
            }
            // A triangle with its last corner doubled is flat, and drawn as wire it shows as a
            // line.
            for (unsigned k : {0u, 1u, 1u})
                indices.Add((uint16_t)(first + k));
        }
    }
    return GrGeosetCreateEx(vertices.Count() / stride, lineFvf, vertices.Ptr(), indices.Count(), indices.Ptr(),
                            header.groupCount, header.bonesPerGroup, header.boneCount, header.bones, 0);
}

HGrModel BoundsModel(const float bounds[3]) {
    if (!bounds) FATAL("bounds");
    // Picks the two heights of the shape, which are negated when passed on. Bounds of 30, -80, 0
    // give radius 30 and heights 0 and 80; bounds of 30, 10, 80 give heights -10 and -80. A z that
    // is not positive counts as 0 in the second case.
    float y = bounds[1], z = bounds[2];
    float a = 0, b = y;
    if (!(y < 0)) {
        a = y;
        b = z > 0 ? z : 0;
    }
    const uint32_t color = BOUNDS_COLOR;
    HGrTexture texture = GrTextureCreateSolid(&color);
    const uint32_t op = BOUNDS_TEXOP;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT);
    HandleClose(texture);
    HGrModel result = GrBuildShapeModel({0, 0, 0}, bounds[0], {-a, -b}, SHAPE_RINGS, material);
    HandleClose(material);
    // The transform is taken under an identity world matrix, so whatever matrix the caller had
    // loaded does not move the shape; the pop restores it.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(result, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return result;
}

// One marker stands for the lights as a group: a shape of radius 100 at the origin, from -5000 to
// 5000. Null when the geometry has no lights.
HGrModel LightsModel(const ModelGeometry* geometry) {
    if (!geometry->m_lightCount) return nullptr;
    const uint32_t color = LIGHT_MARKER_COLOR;
    HGrMaterial material = GrMaterialCreateSolid(&color, LIGHT_MARKER_FLAGS, 0);
    HGrModel result = GrBuildShapeModel({0, 0, 0}, 100, {-5000, 5000}, SHAPE_RINGS, material);
    HandleClose(material);
    return result;
}

// Type 1 shows the hulls, type 2 the collision geosets and upright paths, type 3 both.
HGrModel CollisionModel(CModel* model, unsigned type) {
    ModelGeometry* geometry = model->m_geom;
    ModelDebugCache* cache = Cache(geometry);
    TArray<HGrGeoset> geosets;
    TArray<HGrMaterial> materials;
    TArray<uint32_t> colors;
    if (type == 2 || type == 3) {
        for (uint32_t c = 0; c < geometry->m_collisionCount; ++c) {
            if (!geometry->m_collisionGeos[c].geoset) continue;
            geosets.Add(geometry->m_collisionGeos[c].geoset);
            materials.Add(Builtin(MTL_BLUE_TRANSLUCENT));
        }
        // When no collision file opens, the call leaves the array alone, so the entries stay null
        // from the cache's creation and are skipped below.
        if (!cache->pathsBuilt) ModelCollisionPathGeosets(model->m_skel, false, cache->paths);
        cache->pathsBuilt = true;
        for (unsigned k = 0; k < 2; ++k) {
            if (!cache->paths[k]) continue;
            geosets.Add(cache->paths[k]);
            materials.Add(Builtin(k ? MTL_GREEN_TRANSLUCENT : MTL_RED_TRANSLUCENT));
        }
    }
    // The colours must line up with the geosets. Those added so far get white, and every hull then
    // appends its own: 2 collision geosets and 1 path give three whites before the first hull
    // colour.
    colors.SetCount(geosets.Count());
    for (unsigned i = 0; i < colors.Count(); ++i)
        colors[i] = WHITE;
    if (type == 1 || type == 3) {
        if (!cache->hullsBuilt) BuildHulls(cache, model->m_skel);
        for (unsigned h = 0; h < cache->hulls.Count(); ++h) {
            geosets.Add(cache->hulls[h]);
            materials.Add(Builtin(MTL_FLAT));
            colors.Add(cache->hullColors[h]);
        }
    }
    HGrModel result = MakeModel(geosets, materials, &colors);
    CloseAll(&materials);
    return result;
}

HGrModel FlatPathModel(CModel* model) {
    ModelDebugCache* cache = Cache(model->m_geom);
    if (!cache->flatPathsBuilt) ModelCollisionPathGeosets(model->m_skel, true, cache->flatPaths);
    cache->flatPathsBuilt = true;
    TArray<HGrGeoset> geosets;
    TArray<HGrMaterial> materials;
    // In the order of flatPaths: kind 0, other kinds, nodes.
    const unsigned builtins[3] = {MTL_RED, MTL_GREEN, MTL_WHITE};
    for (unsigned k = 0; k < 3; ++k) {
        if (!cache->flatPaths[k]) continue;
        geosets.Add(cache->flatPaths[k]);
        materials.Add(Builtin(builtins[k]));
    }
    HGrModel result = MakeModel(geosets, materials, nullptr);
    CloseAll(&materials);
    return result;
}

HGrModel EffectModelNormals(CModel* model) {
    ModelDebugCache* cache = Cache(model->m_geom);
    // Null results are stored too, so that the index in the list stays the geoset index
    // PerGeosetModel looks up.
    if (!cache->normalsBuilt)
        for (uint32_t g = 0; g < model->m_geom->m_geoCount; ++g)
            cache->normals.Add(NormalLines(model->m_geom->m_geoHdrs[g]));
    cache->normalsBuilt = true;
    return PerGeosetModel(model, cache->normals, MTL_WHITE_WIRE);
}

HGrModel EffectModelSkinColours(CModel* model) {
    ModelDebugCache* cache = Cache(model->m_geom);
    if (!cache->skinsBuilt)
        for (uint32_t g = 0; g < model->m_geom->m_geoCount; ++g)
            cache->skins.Add(ModelSkinColourGeoset(model->m_geom->m_geoHdrs[g]));
    cache->skinsBuilt = true;
    return PerGeosetModel(model, cache->skins, MTL_ERROR);
}

} // namespace

void ModelDebugCacheFree(ModelDebugCache* cache) {
    if (!cache) return;
    // BuildHulls stores no null hull, so a plain close will do here; the other lists can hold
    // nulls and need the checked close.
    for (unsigned i = 0; i < cache->hulls.Count(); ++i)
        HandleClose(cache->hulls[i]);
    for (HGrGeoset geoset : cache->paths)
        HandleCloseSafe(geoset);
    for (HGrGeoset geoset : cache->flatPaths)
        HandleCloseSafe(geoset);
    for (const TArray<HGrGeoset>* list : {&cache->normals, &cache->skins})
        for (unsigned i = 0; i < list->Count(); ++i)
            HandleCloseSafe((*list)[i]);
    delete cache;
}

// Copies positions and groups and colours each vertex by the number of bones in its group. The
// vertex order is unchanged, so the source indices and bone tables are reused. Null when there are
// no positions.
HGrGeoset IModel::ModelSkinColourGeoset(const ModelGeoHdr& header) {
    uint32_t fvf = header.fvf;
    if (!(fvf & GR_FVF_POSITION)) return nullptr;
    constexpr uint32_t SKIN_FVF = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE;
    struct Vertex {
        Vec3 position;
        uint32_t group;
        uint32_t color;
    };
    // The array goes to the graphics layer as raw vertices, so the struct must match the format
    // byte for byte.
    static_assert(sizeof(Vertex) == GrFvfGetStride(SKIN_FVF));
    TArray<Vertex> vertices;
    vertices.SetCountExact(header.vertexCount);
    for (uint32_t v = 0; v < header.vertexCount; ++v) {
        const uint8_t* in = header.vertices + (size_t)v * header.stride;
        Vertex& out = vertices[v];
        MemCopy(&out.position, in, sizeof out.position);
        out.group = (fvf & GR_FVF_GROUP) ? ReadLe32(in + GrFvfGetOffset(fvf, GR_FVF_GROUP)) & 0xFF : 0;
        // A group outside the table, or a missing table, counts as one bone.
        uint32_t count = out.group < header.groupCount && header.bonesPerGroup ? header.bonesPerGroup[out.group] : 1;
        // The full byte moves down 8 bits per bone after the first: 2 bones give red, 3 green, 4
        // blue. One bone leaves just the alpha byte, which the next line turns white; 5 bones wrap
        // round to white as well.
        out.color = (0xFF000000u >> ((8 * count - 8) % 32)) | 0xFF000000u;
        if (out.color == 0xFF000000u) out.color = WHITE;
    }
    return GrGeosetCreateEx(header.vertexCount, SKIN_FVF, vertices.Ptr(), header.indexCount[0], header.indices[0],
                            header.groupCount, header.bonesPerGroup, header.boneCount, header.bones, 0);
}

// Keeps the part of a convex polygon where the dot product with the normal plus the distance is
// not negative. The corner order is kept.
void IModel::ModelClipPolygon(TArray<Vec3>* points, const Vec3& normal, float distance) {
    unsigned n = points->Count();
    TArray<float> d;
    TArray<unsigned> kind;
    bool below = false, above = false;
    for (unsigned i = 0; i < n; ++i) {
        d.Add(Dot(normal, (*points)[i]) + distance);
        // Kind 0 is above the plane, 1 on it and 2 below. The small band around zero keeps corners
        // that lie on the plane from being cut again by rounding.
        kind.Add(d[i] > 1e-8f ? 0 : d[i] < -1e-8f ? 2 : 1);
        above |= kind[i] == 0;
        below |= kind[i] == 2;
    }
    if (!below) return;
    // Nothing above and something below: at most an edge or corner touches the plane, so the
    // polygon is emptied.
    if (!above) {
        points->Trunc(0);
        return;
    }
    TArray<Vec3> out;
    for (unsigned i = 0; i < n; ++i) {
        unsigned j = (i + 1) % n;
        const Vec3 &p = (*points)[i], &q = (*points)[j];
        if (kind[i] != 2) out.Add(p);
        // A new corner is needed just where an edge runs from above to below or back; a corner on
        // the plane has already been kept itself. With distances 3 and -1, t is 0.75, three
        // quarters of the way to q.
        if (kind[j] != 1 && kind[j] != kind[i] && kind[i] != 1) {
            float t = d[i] / (d[i] - d[j]);
            out.Add({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t});
        }
    }
    points->Trunc(0);
    for (unsigned i = 0; i < out.Count(); ++i)
        points->Add(out[i]);
}

// Every plane starts as a large square that the other planes cut down to the hull's face. The
// normals point outwards: inside, the dot product plus d is not positive. Null for a bad plane,
// for too many vertices or when no face survives.
HGrGeoset IModel::ModelHullFromPlanes(unsigned count, const float (*planes)[4]) {
    struct Vertex {
        Vec3 position, normal;
        float uv[2];
    };
    constexpr uint32_t HULL_FVF = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;
    static_assert(sizeof(Vertex) == GrFvfGetStride(HULL_FVF));
    TArray<Vertex> vertices;
    TArray<uint16_t> indices;
    const Vec3 down = {0, 0, -1};
    for (unsigned i = 0; i < count; ++i) {
        const Vec3 n = {planes[i][0], planes[i][1], planes[i][2]};
        float d = planes[i][3];
        // The point of the plane closest to the origin if the normal is unit: normal 0 0 1 with d
        // -10 gives 0 0 10. With normal 0 0 2 the point is 0 0 20, the check yields 30 and the
        // hull is refused.
        const Vec3 p = {-d * n.x, -d * n.y, -d * n.z};
        // A plane whose own point misses it (a normal that is not unit) is damaged data.
        if (!(std::fabs(Dot(n, p) + d) < 1e-2f) || !(Dot(n, n) > 0)) return nullptr;
        // A normal close to the vertical would make the cross product with down nearly zero, so
        // the x axis takes its place.
        const Vec3 reference = std::fabs(Dot(n, down)) > 0.95f ? Vec3{1, 0, 0} : down;
        Vec3 across, up;
        const Vec3 a = Unit(*Vec3Cross(&across, reference, n)), b = Unit(*Vec3Cross(&up, n, a));
        TArray<Vec3> polygon;
        for (const auto& s : SQUARE)
            polygon.Add({p.x + HULL_EXTENT * (s[0] * a.x + s[1] * b.x), p.y + HULL_EXTENT * (s[0] * a.y + s[1] * b.y),
                         p.z + HULL_EXTENT * (s[0] * a.z + s[1] * b.z)});
        // The planes are negated because the clip keeps the positive side and the hull lies on the
        // negative one. The loop ends early once the face is gone.
        for (unsigned k = 0; k < count && polygon.Count(); ++k)
            if (k != i) ModelClipPolygon(&polygon, {-planes[k][0], -planes[k][1], -planes[k][2]}, -planes[k][3]);
        // Checked before the base is taken, as the indices have 16 bits.
        if (vertices.Count() + polygon.Count() > 0x10000) return nullptr;
        auto base = (uint16_t)vertices.Count();
        for (unsigned j = 0; j < polygon.Count(); ++j)
            vertices.Add({polygon[j], n, {0, 0}});
        // A fan from corner 0: five corners give the triangles 0 1 2, 0 2 3 and 0 3 4.
        for (unsigned j = 2; j < polygon.Count(); ++j)
            for (unsigned k : {0u, j - 1, j})
                indices.Add((uint16_t)(base + k));
    }
    if (!indices.Count()) return nullptr;
    return GrGeosetCreate(vertices.Count(), HULL_FVF, vertices.Ptr(), indices.Count(), indices.Ptr(), 0);
}

// Writes two geosets, or three when flat, with null for an empty set. If no collision file opens,
// out is left untouched, so the caller has to clear it beforehand. A null name is fatal.
void IModel::ModelCollisionPathGeosets(const ModelSkeleton* skeleton, bool flat, HGrGeoset* out) {
    if (!skeleton->m_name) FATAL("fileName");
    if (!out) FATAL(flat ? "pathFlatGeosets" : "pathGeosets");
    TArray<PathPoint> points;
    if (!ReadPathPoints(skeleton, &points)) return;
    LineSet sets[3];
    for (unsigned i = 0; i < points.Count();) {
        const PathPoint& curr = points[i];
        // A node is a single point, outside the polylines. It shows as a square 40 units wide in
        // the flat view and is left out of the upright one.
        if (curr.flags & COLLISION_NODE) {
            if (flat) {
                const Vec3& c = curr.position;
                sets[2].Quad({c.x - 20, c.y - 20, c.z}, {c.x + 20, c.y - 20, c.z}, {c.x - 20, c.y + 20, c.z},
                             {c.x + 20, c.y + 20, c.z});
            }
            ++i;
            continue;
        }
        // Damaged content: a polyline that runs past the last point or goes on from its end.
        if (i + 1 >= points.Count() || (curr.flags & MODEL_FLAG_COLLISION_END)) {
            LogCollision(skeleton, "collision path broken at point", i);
            // The segments gathered so far are still made into geosets.
            break;
        }
        const PathPoint& next = points[i + 1];
        const Vec3 &a = curr.position, &b = next.position;
        LineSet& set = sets[curr.kind ? 1 : 0];
        if (flat) {
            float dx = b.x - a.x, dy = b.y - a.y, length = std::sqrt(dx * dx + dy * dy);
            // Half the width of the strip, 10 for kind 0 and 5 for others, divided by the length.
            // From 0 0 to 100 0 in kind 0, k is 0.1 and the edges lie at y -10 and 10. A segment
            // without horizontal length gets no width instead of a division by zero.
            float k = (length > 0 ? 1 / length : 0) * (curr.kind ? 5.0f : 10.0f);
            float ox = -dy * k, oy = dx * k;
            set.Quad({a.x - ox, a.y - oy, a.z}, {a.x + ox, a.y + oy, a.z}, {b.x - ox, b.y - oy, b.z},
                     {b.x + ox, b.y + oy, b.z});
        } else {
            float low = curr.kind ? -25.0f : -100.0f, high = curr.kind ? 0.0f : 100.0f;
            set.Quad({a.x, a.y, a.z + low}, {a.x, a.y, a.z + high}, {b.x, b.y, b.z + low}, {b.x, b.y, b.z + high});
        }
        // The end point belongs to the segment just made, so both points are passed. For A, B, C
        // with C as the end, the steps make A-B and B-C and go on after C.
        i += (next.flags & MODEL_FLAG_COLLISION_END) ? 2 : 1;
    }
    for (unsigned k = 0; k < (flat ? 3u : 2u); ++k)
        out[k] = sets[k].Make();
}

// Returns false for a mode above 2 and changes nothing then.
bool IModel::ModelDisplayModeApply(CModel* model, unsigned mode) {
    if (mode > 2) return false;
    // Read before the mode is overwritten below.
    bool leavingFlat = model->m_displayMode == 2 && mode != 2;
    model->m_displayMode = mode;
    ModelMaterialSetAcquire(model->m_geom, model->EffectKey(), model->m_blitTexs, model->m_skel->m_texAnimCount,
                            &model->m_mtls[0], &model->m_flags);
    if (mode == 2) {
        const ModelGeometry* geometry = model->m_geom;
        uint32_t n = geometry->m_geoCount + geometry->m_cloudCount + geometry->m_cloths.count +
                     geometry->m_lightningCount + geometry->m_streakCount;
        // The colour runs from white at 0 parts through green at 5 and yellow at 10 to red at 15
        // and above. Three parts give 102, 255, 102 and twelve give 255, 153, 0.
        if (n > 15) n = 15;
        uint32_t r, g, b;
        if (n <= 5) {
            r = b = 255 - 51 * n;
            g = 255;
        } else if (n <= 10) {
            r = 51 * (n - 5);
            g = 255;
            b = 0;
        } else {
            r = 255;
            g = 255 - 51 * (n - 10);
            b = 0;
        }
        const uint32_t color = 0xFF000000 | r << 16 | g << 8 | b;
        for (uint32_t i = 0; i < geometry->m_geoCount; ++i)
            GrModelSetSubmodelColor(model->m_grModel, i, &color);
        // Cloth submodels follow the geosets and clouds, hence the sum as the first index.
        for (unsigned c = 0; c < model->m_iCloths.Count(); ++c)
            GrModelSetSubmodelColor(model->m_grModel, geometry->m_geoCount + geometry->m_cloudCount + c, &color);
        model->m_flags |= MODEL_FLAG_EFFECT_COLOUR;
    } else if (leavingFlat && !(model->m_mtls[0]->setFlags & MODEL_SET_FLAG_EFFECT_COLOUR)) {
        // The flat colours go and the colour update writes the tint again.
        model->m_flags = (model->m_flags & ~MODEL_FLAG_EFFECT_COLOUR) | MODEL_FLAG_COLOURS_DIRTY;
    }
    ApplyMaterials(model);
    return true;
}

// A mode set before the instance is loaded is ignored, not stored, unlike the effect model type.
void ModelSetDisplayMode(HModel handle, unsigned mode) {
    CModel* model = Resolve(handle);
    if (!model->Loaded()) return;
    if (ModelDisplayModeApply(model, mode)) model->m_flags |= MODEL_FLAG_CHANGED;
}

// Needs an empty effect slot. The result says whether the type is known, not whether there is a
// model: type 9 without lights returns true and leaves the slot null.
bool IModel::ModelBuildEffectModel(CModel* model, unsigned type) {
    if (model->m_grModel2) FATAL("!m_grEffectModel");
    const ModelSkeleton* skeleton = model->m_skel;
    HGrModel result = nullptr;
    switch (type) {
    case 1:
    case 2:
    case 3: result = CollisionModel(model, type); break;
    case 4: result = FlatPathModel(model); break;
    case 5:
    case 6:
        result = type == 5 ? EffectModelNormals(model) : EffectModelSkinColours(model);
        // These two models carry bone groups of their geosets; the flag marks them as needing
        // bones.
        if (result) model->m_flags |= MODEL_FLAG_EFFECT_BONES;
        break;
    case 7:
    case 8:
        // Types 7 and 8 take cylinders 1 and 2.
        result = BoundsModel(skeleton->m_cylinders[type - 6]);
        if (!result) FATAL("m_grEffectModel");
        break;
    case 9: result = LightsModel(model->m_geom); break;
    default: return false;
    }
    model->m_grModel2 = result;
    if (result) {
        model->m_flags |= MODEL_FLAG_CHANGED;
        GrModelSetTag(result, FileIdFromPath(skeleton->m_name) | MODEL_TAG_EFFECT);
    }
    return true;
}

// The type is stored even when the instance is not loaded, in which case nothing is built here.
// Type 0 just removes the old model.
void IModel::ModelSetEffectModel(CModel* model, unsigned type) {
    if (model->m_effectModelType) {
        // The slot must be empty before the build, which treats an occupied one as fatal.
        HandleCloseSafe(model->m_grModel2);
        model->m_grModel2 = nullptr;
        model->m_flags &= ~MODEL_FLAG_EFFECT_BONES;
    }
    model->m_effectModelType = type;
    if (type && model->Loaded()) ModelBuildEffectModel(model, type);
}

void ModelSetDebugEffectModel(HModel handle, unsigned type) {
    ModelSetEffectModel(Resolve(handle), type);
}

// Builds the effect model again with the stored type, reusing geosets still in the cache. False
// when no type is set.
bool IModel::ModelRefreshEffectModel(CModel* model) {
    if (!model->m_effectModelType) return false;
    ModelSetEffectModel(model, model->m_effectModelType);
    return true;
}

void ModelToggleDebugDraw() {
    static bool s_debugDraw;
    s_debugDraw = !s_debugDraw;
    LogMsgA(LOG_TYPE_DEBUG, "Model debug drawing %s", s_debugDraw ? "on" : "off");
}
