// Cluster models: the geosets and textures that ground cover draws by the thousands, taken from model files
// without making instances.
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelFileLocal.h"
#include "Engine/Model/ModelLocal.h"

namespace {

constexpr uint32_t RENDER_DISABLE_CULLING = 0x80;
constexpr uint32_t TEXFLAG_CLUSTER = 0x40000;
constexpr uint32_t TEXOP_CLUSTER = 7;
constexpr uint32_t FORMAT_CLUSTER_BITS = 0x300;
constexpr uint32_t TEXTURE_LOAD_FLAGS = 2;

// One plain geoset and one plain material: nothing else to draw, no lights and no value tracks.
bool ClusterInfo(const ModelGeometry* g) {
    // The sum is 64 bits wide so that large counts cannot wrap round to 1. With the geoset test
    // below it means one geoset and none of the other parts.
    uint64_t parts =
        (uint64_t)g->m_geoCount + g->m_cloudCount + g->m_cloths.count + g->m_lightningCount + g->m_streakSystemCount;
    if (parts != 1 || g->m_geoCount != 1 || g->m_layeredMtlCount + g->m_binaryMtlCount != 1 || g->m_lightCount ||
        g->m_valueTracks.count)
        return false;
    // The remaining tests read a layered material and its first layer, so a binary material passes
    // here.
    if (!g->m_layeredMtlCount) return true;
    const ModelLayeredMtl& mtl = g->m_layeredMtls[0];
    // The layer count is tested before the next line indexes the shader table with firstShader.
    if ((mtl.renderFlags & ~RENDER_DISABLE_CULLING) || !mtl.shaderCount) return false;
    const ModelShader& layer = g->m_shaders[mtl.firstShader];
    return !(layer.texFlags & ~TEXFLAG_CLUSTER) && layer.texOp == TEXOP_CLUSTER;
}

// A texture is its name and the folder it is found in: the name's own when absolute, else the model file's.
struct ClusterTexture {
    // Borrowed from the geometry's strings or the caller's file names, so entries hold only while
    // the geometries are loaded.
    const char16_t* name;
    const char16_t* base;
    unsigned folderChars;
};

// Compares the name, then just the folder part of the base, both without case: "a/x" and "a/y"
// with folderChars 2 are the same folder.
bool SameTexture(const ClusterTexture& a, const ClusterTexture& b) {
    return !StrCmpI(a.name, b.name) && a.folderChars == b.folderChars && !StrCmpI(a.base, b.base, a.folderChars);
}

HGrTexture LoadTexture(const ClusterTexture& texture) {
    // Without a folder the name is loaded as it stands, and an empty name gives no texture.
    if (!texture.folderChars) return *texture.name ? GrTextureLoad(texture.name, TEXTURE_LOAD_FLAGS) : nullptr;
    char16_t folder[MAX_PATH], path[MAX_PATH];
    PathRemoveFilename(folder, MAX_PATH, texture.base);
    PathAddFilename(path, MAX_PATH, folder, texture.name);
    return GrTextureLoad(path, TEXTURE_LOAD_FLAGS);
}

} // namespace

// Geosets, textureIndices and clusterFlags run parallel to fileNames. Textures needs fileNameCount
// slots as well, since every file may bring its own, and textureCount tells how many were
// distinct.
void ModelCreateCluster(unsigned fileNameCount, const char16_t* const* fileNames, HGrGeoset* geosets,
                        uint32_t* textureCount, uint32_t* textureIndices, HGrTexture* textures,
                        uint32_t* clusterFlags) {
    if (!fileNameCount) FATAL("fileNameCount");
    if (!fileNames) FATAL("fileNames");
    if (!geosets) FATAL("geosets");
    if (!textureIndices) FATAL("textureIndices");
    if (!textures) FATAL("textures");
    if (!clusterFlags) FATAL("clusterFlags");
    if (!textureCount) FATAL("textureCount");
    TArray<ModelGeometry*> geometries;
    geometries.SetCountExact(fileNameCount);
    ModelFileLoadMany(fileNameCount, fileNames, geometries.Ptr());
    TArray<ClusterTexture> distinct;
    for (unsigned i = 0; i < fileNameCount; ++i) {
        ModelGeometry* geometry = geometries[i];
        textureIndices[i] = 0;
        // A file that did not load gets a null geoset and texture index 0, and the others carry
        // on.
        if (!geometry) {
            geosets[i] = nullptr;
            continue;
        }
        char16_t shown[MAX_PATH];
        const char16_t* display = IModelFile::DisplayName(fileNames[i], shown, MAX_PATH);
        if (!ClusterInfo(geometry)) {
            LogMsgA(LOG_TYPE_ERROR, "Model: GetClusterInfo failed on '%S' %s", display, "(undefined)");
            continue;
        }
        if (geometry->m_layeredMtlCount && !(geometry->m_layeredMtls[0].renderFlags & RENDER_DISABLE_CULLING))
            LogMsgA(LOG_TYPE_PERF, "ClusterModel '%S' doesn't use GR_MATERIAL_DISABLE_CULLING", display);
        // The geosets must be built before the first one is duplicated. The caller's own handle
        // then outlasts the release of the geometry below.
        IModel::BuildGeosets(geometry);
        geosets[i] = (HGrGeoset)HandleDuplicate(geometry->m_geosets[0]);

        ClusterTexture texture = {geometry->m_texPaths.count ? geometry->m_texPaths.strings[0] : u"", nullptr, 0};
        texture.base = PathIsRelative(texture.name) ? fileNames[i] : texture.name;
        // Length up to the file name, separator included: "art/tree.mdl" gives 4.
        texture.folderChars = (unsigned)(PathFindFilename(texture.base) - texture.base);
        // A linear search that ends at Count() when nothing matches, so a new texture takes the
        // same index in distinct and in textures. Files using A, B, A get indices 0, 1, 0 and a
        // count of 2.
        unsigned index = 0;
        while (index < distinct.Count() && !SameTexture(distinct[index], texture))
            ++index;
        if (index == distinct.Count()) {
            distinct.Add(texture);
            textures[index] = LoadTexture(texture);
        }
        textureIndices[i] = index;
        clusterFlags[i] = ((geometry->m_geometryFlags & MODEL_GEOMETRY_FLAG_CLASS_0X1000) ? 0x1 : 0) |
                          ((geometry->m_geoHdrs[0].modelFlags & FORMAT_CLUSTER_BITS) ? 0x2 : 0);
    }
    *textureCount = distinct.Count();
    // The slots past the distinct textures are cleared, so the whole array is defined for the
    // caller.
    for (unsigned i = distinct.Count(); i < fileNameCount; ++i)
        textures[i] = nullptr;
    // Released only now because the entries in distinct point into the geometries' texture paths.
    for (unsigned i = 0; i < fileNameCount; ++i)
        if (geometries[i]) ModelFileDataRelease(geometries[i], true);
}
