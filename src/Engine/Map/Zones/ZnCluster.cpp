// Level-0 clusters: the props of each 4 x 4 block of level-0 cells merged into one model of instances of small
// cluster geometries that share one texture atlas, lit by the terrain's light texture.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Map/Zones/ZonesLocal.h"
#include "ZoneMaterials.h"
#include "ZonePrograms.h"

using namespace IZones;

// Clusters live in a ring of slots addressed by block position modulo the ring's side, so a slot
// is reused as the window moves. ZnClusterInit sizes the ring from the level-0 grid; ZnClusterMove
// then releases blocks that left the window and builds those that entered or were incomplete. The
// first move with a device also prepares the shared atlas and the per-file records that building
// reads. ZnClusterFrame updates the fade and the light texture's transform of a built cluster.
// ZnClusterReleaseAll drops everything, and a later move prepares again.
constexpr float ZONE_CELL = 96;
constexpr int32_t BLOCK_CELLS = 4;
constexpr float LIGHT_CHUNK = 3072; // a terrain chunk: 32 tiles of 96
// Width of the band at the outer edge of the visible radius in which a cluster fades from opaque
// to nothing.
constexpr float CLUSTER_FADE = 768;
constexpr unsigned CLUSTER_LAYER = 8;
// Two bits, both of which must be present. The higher one is the same bit as CAPS_SECOND_PROGRAM.
constexpr uint32_t CAPS_TWO_TEXTURES = 0x2008000;
constexpr uint32_t CAPS_PROGRAMS = 0x200;
constexpr uint32_t CAPS_SECOND_PROGRAM = 0x2000000;
constexpr uint32_t MAP_FLAG_ALT_MATERIAL = 0x20;
// Tested on the combined flags of a cluster's files, so one such file decides the material of the
// whole cluster.
constexpr uint32_t CLUSTER_FLAG_FILE_ANIMATED = 0x1;

// Rounds towards minus infinity, where plain division rounds towards zero: FloorDiv(-1, 4) is -1
// and FloorDiv(-5, 4) is -2. Cells left of or below the origin depend on this to land in the right
// block. b must be positive.
static int32_t FloorDiv(int32_t a, int32_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The side of grid level 0 must be set before this call.
void ZnClusterInit(CZones* zones) {
    ZoneClusters& c = zones->grid.clusters;
    // Whether programs work is not known until Programmed has validated its first material.
    c.programs = ZONE_PROGRAMS_TRY;
    // One more than the blocks that fit, for a window that is not aligned to blocks: 40 cells from
    // 1 to 41 touch blocks 0 to 10, which is 11 = 40 / 4 + 1.
    c.side = zones->grid.levels[0].side / BLOCK_CELLS + 1;
    c.ring.SetCount(c.side * c.side);
    // A zeroed slot is an empty cluster, which Release can take as it is.
    MemZero(c.ring.Ptr(), c.ring.Count() * sizeof(Cluster));
}

// A file without a cluster geometry draws as an upright white 32 x 32 square.
static HGrGeoset Placeholder() {
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    static const Vertex vertices[4] = {{-16, 0, 0, 0, 0, -1, 0, 1},
                                       {-16, 0, -32, 0, 0, -1, 0, 0},
                                       {16, 0, 0, 0, 0, -1, 1, 1},
                                       {16, 0, -32, 0, 0, -1, 1, 0}};
    static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
}

static HGrTexture WhiteTexture(unsigned width, unsigned height) {
    static const uint8_t white[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0};
    uint8_t** bits = TrnTexSolidImage({width, height}, 1, white);
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_DXT3, {width, height}, 1, 0);
    // The image serves just to create the texture; the caller owns the returned handle.
    GrImageFree(bits);
    return texture;
}

// The model files of every level-0 layer of the definitions in use, each once, in definition and layer order.
static void CollectFiles(CZones* zones, TArray<const ClusterFile*>* files) {
    const TArray<CZoneDef*>& defs = zones->defs.defs;
    for (unsigned d = 0; d < defs.Count(); ++d) {
        const CZoneDef* def = defs[d];
        // The table can have empty entries, and a definition that nothing refers to would just
        // take up atlas space.
        if (!def || !def->refCount) continue;
        for (unsigned l = 0; l < def->layerCount; ++l) {
            const Layer& layer = def->layers[l];
            if (layer.level != 0) continue;
            for (unsigned m = 0; m < layer.modelCount; ++m) {
                const ClusterFile* file = ZnFindClusterFile(&zones->models, layer.names[m]);
                // The chunk's model list names every cluster file; one it left out makes no instances.
                if (!file) continue;
                bool seen = false;
                // Files are told apart by the address of their record. The order of first sight
                // becomes the index that the parallel arrays in Prepare share.
                for (unsigned i = 0; i < files->Count() && !seen; ++i)
                    seen = (*files)[i] == file;
                if (!seen) files->Add(file);
            }
        }
    }
}

// Cluster geometries, the atlas and the records; nothing when no level-0 layer names a cluster file.
static void Prepare(CZones* zones) {
    ZoneClusters& c = zones->grid.clusters;
    // Set before the early return, so that a map without cluster files is not searched again on
    // each move.
    c.prepared = true;
    TArray<const ClusterFile*> files;
    CollectFiles(zones, &files);
    unsigned n = files.Count();
    if (!n) return;
    TArray<const char16_t*> names;
    TArray<HGrGeoset> geosets;
    TArray<uint32_t> indices, flags;
    TArray<HGrTexture> textures;
    // Twice as many texture slots as files, to leave room for a white texture per file after those
    // the model code returns.
    geosets.SetCount(n), indices.SetCount(n), flags.SetCount(n), textures.SetCount(2 * n);
    for (unsigned i = 0; i < n; ++i) {
        names.Add(files[i]->name);
        geosets[i] = nullptr, flags[i] = 0;
    }
    uint32_t textureCount = 0;
    ModelCreateCluster(n, names.Ptr(), geosets.Ptr(), &textureCount, indices.Ptr(), textures.Ptr(), flags.Ptr());
    // Each texture keeps the atlas size of the first file that uses it.
    TArray<unsigned> sizeWords, placeWords; // width and height, x and y per texture
    sizeWords.SetCount(4 * n), placeWords.SetCount(4 * n);
    // A zero width marks a texture whose size has not been chosen yet.
    MemZero(sizeWords.Ptr(), sizeWords.Count() * sizeof(unsigned));
    auto* sizes = (unsigned(*)[2])sizeWords.Ptr();
    auto* places = (unsigned(*)[2])placeWords.Ptr();
    for (unsigned i = 0; i < n; ++i) {
        // A file without a geometry gets the placeholder and a white texture of its own, appended
        // after the loaded ones, so the code below needs no special case.
        if (!geosets[i]) {
            geosets[i] = Placeholder();
            textures[textureCount] = WhiteTexture(files[i]->width, files[i]->height);
            indices[i] = textureCount++;
            flags[i] = 0;
        }
        ASSERT_TEXT(indices[i] < textureCount, "texIndex[index] < texCount");
        unsigned* size = sizes[indices[i]];
        if (!size[0]) size[0] = files[i]->width, size[1] = files[i]->height;
    }
    // The copies and the coordinates use the size the texture is placed at.
    for (unsigned t = 0; t < textureCount; ++t)
        ZnAtlasNormalizeSize(sizes[t]);
    // Packing decides the atlas size, so it has to come before the atlas texture is created.
    ZnAtlasPack(textureCount, sizes, c.atlasSize, places);
    c.atlas = GrTextureCreateEmpty(GR_FORMAT_DXT3, {c.atlasSize[0], c.atlasSize[1]}, 0, GR_TEXTURE_ENABLE_MODIFICATION);
    ZnAtlasFill(c.atlas, textureCount, textures.Ptr(), sizes, places);
    // The texels have been copied into the atlas, so the source textures are no longer needed.
    for (unsigned t = 0; t < textureCount; ++t)
        HandleCloseSafe(textures[t]);
    unsigned last = 0;
    for (unsigned i = 0; i < n; ++i)
        last = files[i]->order > last ? files[i]->order : last;
    // Indexed by the file's order, the number props carry as clusterFile. Orders 2 and 5 give 6
    // records, and the four unused ones keep a null geoset, which Build passes over.
    c.records.SetCount(last + 1);
    MemZero(c.records.Ptr(), c.records.Count() * sizeof(ClusterRecord));
    float w = (float)c.atlasSize[0], h = (float)c.atlasSize[1];
    for (unsigned i = 0; i < n; ++i) {
        ClusterRecord& r = c.records[files[i]->order];
        const unsigned* size = sizes[indices[i]];
        const unsigned* place = places[indices[i]];
        // The record takes over the geoset, which stays alive until ZnClusterReleaseAll.
        r.geoset = geosets[i];
        // Two rows that carry a file's own u and v to its place in the atlas. A 128 x 64 texture
        // placed at 256, 0 in a 512 x 256 atlas gets 0.25, 0, 0.5 and 0, 0.25, 0, so u from 0 to 1
        // becomes 0.5 to 0.75.
        const float atlas[6] = {(float)size[0] / w, 0, (float)place[0] / w, 0, (float)size[1] / h, (float)place[1] / h};
        MemCopy(r.atlas, atlas, sizeof atlas);
        r.flags = flags[i];
    }
}

// Does not check which block the slot holds at present: with a side of 11, blocks -1 and 10 share
// slot 10. The ring must have been set up, since a side of 0 would divide by zero.
Cluster* ZnClusterAt(CZones* zones, int32_t bx, int32_t by) {
    ZoneClusters& c = zones->grid.clusters;
    int32_t side = (int32_t)c.side;
    // The remainder of a negative number is negative in C++, so the side is added and the
    // remainder taken again: -1 with side 11 gives 10.
    unsigned x = (unsigned)(((bx % side) + side) % side), y = (unsigned)(((by % side) + side) % side);
    return &c.ring[y * c.side + x];
}

// Clearing the whole record leaves no old centre, alpha or flags for the next block in this slot,
// and makes a second release harmless.
static void Release(Cluster* cluster) {
    HandleCloseSafe(cluster->model);
    MemZero(cluster, sizeof *cluster);
}

// The block's terrain chunk: its light texture, and the offsets that carry map x, y to the chunk's corner.
static HGrTexture LightTexture(CZones* zones, const float centre[2], float offset[2]) {
    auto* terrain = (ITerrain::Terrain*)zones->set.terrain;
    if (!terrain) return nullptr;
    const float* r = zones->grid.rect;
    // Columns count from the map's low x edge, but rows count down from its high y edge.
    float tx = std::floor((centre[0] - r[0]) / ZONE_CELL), ty = std::floor((r[3] - centre[1]) / ZONE_CELL);
    // Outside the terrain there is no light texture, and offset is left unwritten.
    if (!(tx >= 0 && ty >= 0 && tx < (float)terrain->dims.x && ty < (float)terrain->dims.y)) return nullptr;
    // Rounds down to the first tile of the chunk: tile 70 gives 64.
    const unsigned coord[2] = {(unsigned)tx / 32 * 32, (unsigned)ty / 32 * 32};
    offset[0] = -(r[0] + ZONE_CELL * (float)coord[0]);
    // Rows run downwards, so the chunk's low y edge is one chunk length below its first row. With
    // a map top of 12288 and row 0, the offset is -9216, which carries y 9216..12288 to 0..3072.
    offset[1] = -(r[3] - ZONE_CELL * (float)coord[1] - LIGHT_CHUNK);
    return TrnGetLightTexture(terrain, coord, nullptr);
}

static HGrMaterialProgram Program(unsigned kind, unsigned size, const void* data, unsigned count,
                                  const char* const* names) {
    return GrMaterialProgramCreate(kind, size, data, count, names);
}
// A macro because the names are pasted together and sizeof needs the array itself. Kind 1 is used
// for the pixel program below and 0 for the vertex programs.
#define ZONE_PROGRAM(kind, NAME)                                                                                       \
    Program(kind, sizeof SHADER_ASM_##NAME, SHADER_ASM_##NAME, SHADER_ASM_##NAME##_CONSTANTS, SHADER_ASM_##NAME##_NAMES)

// The first success registers the wind program's constants.
static HGrMaterial Programmed(CZones* zones, const HGrTexture textures[2], bool wind) {
    ZoneClusters& c = zones->grid.clusters;
    HGrMaterialProgram pixel = ZONE_PROGRAM(1, ZN_CLUSTER_PS);
    HGrMaterialProgram vertex = wind ? ZONE_PROGRAM(0, ZN_CLUSTER_WIND_VS) : ZONE_PROGRAM(0, ZN_CLUSTER_VS);
    const unsigned textureCount = 2;
    const uint32_t texFlags[2] = {0, 0}, frameBlend = 7;
    const int32_t texArray[2] = {0, 1}, transform[2] = {0, 1};
    HGrMaterial material = GrMaterialCreateProgrammed(1, &pixel, &vertex, &textureCount, textures, texFlags, texArray,
                                                      transform, &frameBlend, 0, 10);
    // The material has been created from the programs, so the local handles can go.
    HandleClose(pixel);
    HandleClose(vertex);
    // Once a material has passed validation, later ones skip both the check and the constants
    // below.
    if (c.programs & ZONE_PROGRAMS_WORK) return material;
    // A device that rejects the first material ends the use of programs: with the state at 0,
    // Material no longer comes here. The null return makes it fall through to the plain material.
    if (!GrDeviceValidateMaterial(nullptr, material)) {
        HandleClose(material);
        c.programs = 0;
        return nullptr;
    }
    c.programs = ZONE_PROGRAMS_WORK;
    static const float constants[4][4] = {{6.2831855f, -3.1415927f, 1.0f, -0.5f},
                                          {-2.523985e-7f, 2.47609e-5f, -1.3888397e-3f, 4.1666642e-2f},
                                          {0.15915494f, 0.25f, 0.001f, 0},
                                          {0, 0, 0, 0}};
    static const char* const names[4] = {"znConst1", "znConst2", "znConst3", "znAfs"};
    for (unsigned i = 0; i < 4; ++i)
        GrDeviceSetConstant(nullptr, GrMaterialConstantRegister(names[i]), constants[i]);
    return material;
}

// The array's size is deduced from the argument, so a data table cannot be passed with the wrong
// length.
template <size_t N> static HGrMaterial Builtin(const uint8_t (&data)[N], const HGrTexture textures[2]) {
    const int32_t transforms[2] = {0, 1};
    return GrMaterialCreateFromData(N, data, 2, textures, 2, transforms, 0);
}

// The cluster's material by what the device offers; flags gets the multitexture and second-program bits.
static HGrMaterial Material(CZones* zones, HGrTexture light, bool animated, uint32_t* flags) {
    ZoneClusters& c = zones->grid.clusters;
    uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    bool twoTextures = light && (caps & CAPS_TWO_TEXTURES) == CAPS_TWO_TEXTURES;
    const HGrTexture textures[2] = {c.atlas, light};
    *flags = 0;
    if (twoTextures && !(caps & CAPS_PROGRAMS)) {
        *flags = CLUSTER_FLAG_MULTITEXTURED | (animated ? (uint32_t)CLUSTER_FLAG_SECOND_PROGRAM : 0);
        if (zones->grid.mapFlags & MAP_FLAG_ALT_MATERIAL)
            return animated ? Builtin(AMAT_ZN_CLUSTER_WIND_ALT, textures) : Builtin(AMAT_ZN_CLUSTER_ALT, textures);
        return animated ? Builtin(AMAT_ZN_CLUSTER_WIND, textures) : Builtin(AMAT_ZN_CLUSTER, textures);
    }
    if (twoTextures && c.programs) {
        // An animated cluster still gets the still-standing vertex program when the device lacks
        // the capability for wind.
        bool wind = animated && (caps & CAPS_SECOND_PROGRAM);
        if (HGrMaterial material = Programmed(zones, textures, wind)) {
            *flags = CLUSTER_FLAG_MULTITEXTURED | (wind ? (uint32_t)CLUSTER_FLAG_SECOND_PROGRAM : 0);
            return material;
        }
    }
    // The atlas alone: flags stay 0, so Build asks for no generated coordinates and ZnClusterFrame
    // sets no light transform.
    const uint32_t op = 7, texFlags = 18;
    return GrMaterialCreate(1, &c.atlas, &op, &texFlags, nullptr, nullptr, 0x10080, 10);
}

// The block of cells from (cx, cy): its level-0 props that have a cluster geometry, or no cluster.
static void Build(CZones* zones, Cluster* cluster, int32_t cx, int32_t cy) {
    ZoneClusters& c = zones->grid.clusters;
    // A list kept between calls to save allocations. It points into the grid's props, so its
    // contents are good for this call and no longer.
    TArray<Prop*>& props = c.scratch;
    props.Trunc(0);
    for (int32_t y = cy; y < cy + BLOCK_CELLS; ++y) {
        for (int32_t x = cx; x < cx + BLOCK_CELLS; ++x) {
            unsigned count, slots;
            Prop* p = (Prop*)ZnGridCellProps(zones, 0, x, y, &count, &slots);
            for (unsigned i = 0; p && i < count; ++i)
                if (p[i].clusterFile < c.records.Count() && c.records[p[i].clusterFile].geoset) props.Add(&p[i]);
        }
    }
    if (!props.Count()) return;
    // 192 is half a block, 2 * 96: a block from cell 8 has its centre at 768 + 192 = 960.
    cluster->centre[0] = (float)cx * ZONE_CELL + 192, cluster->centre[1] = (float)cy * ZONE_CELL + 192;
    float z = 0;
    TArray<HGrGeoset> geosets;
    TArray<float> rows[3], uRows, vRows; // four and three values per instance
    uint32_t fileFlags = 0;
    // One pass per prop appends to the geosets and to all the row arrays alike, so the same
    // position in each belongs to the same instance.
    for (unsigned i = 0; i < props.Count(); ++i) {
        const Prop* p = props[i];
        const ClusterRecord& r = c.records[p->clusterFile];
        z += p->position[2];
        const float* f = p->forward;
        const float* u = p->up;
        // The cross product of forward and up gives the third axis, as a prop stores just those
        // two.
        const float s[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
        const float* axes[3] = {s, f, u};
        for (unsigned k = 0; k < 3; ++k) {
            rows[k].SetCount(rows[k].Count() + 4);
            // The end is taken after the array has grown, because growing may move it.
            float* row = rows[k].Term() - 4;
            row[0] = -axes[k][0], row[1] = axes[k][1], row[2] = -axes[k][2], row[3] = p->position[k];
        }
        uRows.SetCount(uRows.Count() + 3), vRows.SetCount(vRows.Count() + 3);
        float *a = uRows.Term() - 3, *b = vRows.Term() - 3;
        a[0] = r.atlas[0], a[1] = r.atlas[1], a[2] = r.atlas[2];
        b[0] = r.atlas[3], b[1] = r.atlas[4], b[2] = r.atlas[5];
        geosets.Add(r.geoset);
        // The cluster has one material for all its instances, so the files' flags are merged.
        fileFlags |= r.flags;
    }
    // The mean height of the props; the count cannot be zero after the early return above.
    cluster->z = z / (float)props.Count();
    HGrTexture light = LightTexture(zones, cluster->centre, cluster->lightOffset);
    // Has to run before the model is created, as it fills in the cluster's flags that select
    // texCoordGen.
    HGrMaterial material = Material(zones, light, fileFlags & CLUSTER_FLAG_FILE_ANIMATED, &cluster->flags);
    HandleCloseSafe(light);
    uint32_t texCoordGen = cluster->flags & CLUSTER_FLAG_MULTITEXTURED ? 0x10 : 0;
    cluster->model = GrModelCreateEx(geosets.Count(), geosets.Ptr(), material, (const float(*)[4])rows[0].Ptr(),
                                     (const float(*)[4])rows[1].Ptr(), (const float(*)[4])rows[2].Ptr(),
                                     (const float(*)[3])uRows.Ptr(), (const float(*)[3])vRows.Ptr(), texCoordGen);
    HandleClose(material);
    if (!cluster->model) return;
    const uint32_t white = 0xFFFFFFFF;
    GrModelSetColor(cluster->model, &white);
    // The instance rows already hold map positions, so the model is placed with an identity world
    // transform; push and pop preserve the caller's.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(cluster->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetLayer(cluster->model, CLUSTER_LAYER);
    // Matches the opaque white set above, so ZnClusterFrame leaves the colour alone until the
    // cluster starts to fade.
    cluster->alpha = 255;
}

// Widens a cell window to whole blocks, with the upper bounds exclusive: cells 3 to 9 give blocks
// 0 to 3, that is 0, 1 and 2.
static void BlockWindow(const int32_t cells[4], int32_t blocks[4]) {
    blocks[0] = FloorDiv(cells[0], BLOCK_CELLS), blocks[1] = FloorDiv(cells[1], BLOCK_CELLS);
    blocks[2] = FloorDiv(cells[2] + BLOCK_CELLS - 1, BLOCK_CELLS);
    blocks[3] = FloorDiv(cells[3] + BLOCK_CELLS - 1, BLOCK_CELLS);
    // An empty window needs its own case, since rounding outwards would make a block of it: cells
    // 5 to 5 would give 1 to 2.
    if (cells[0] >= cells[2] || cells[1] >= cells[3]) blocks[0] = blocks[1] = blocks[2] = blocks[3] = 0;
}

static bool Inside(const int32_t r[4], int32_t x, int32_t y) {
    return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
}

// The cells of the new window must hold their props by now, because Build reads them from the
// grid. Releases come first, as a block that enters may use the slot of one that leaves.
void ZnClusterMove(CZones* zones, const int32_t old[4], const int32_t now[4]) {
    ZoneClusters& c = zones->grid.clusters;
    if (!c.side) return;
    int32_t from[4], to[4];
    BlockWindow(old, from);
    BlockWindow(now, to);
    for (int32_t by = from[1]; by < from[3]; ++by)
        for (int32_t bx = from[0]; bx < from[2]; ++bx)
            if (!Inside(to, bx, by)) Release(ZnClusterAt(zones, bx, by));
    // A block cut by the window's edge is rebuilt with the cells that came in.
    bool collecting = zones->grid.placements != nullptr;
    // Nothing is prepared or built while placements are being collected or before a device exists,
    // but blocks that left are still released.
    if (!collecting && !c.prepared && GrDeviceExists()) Prepare(zones);
    for (int32_t by = to[1]; by < to[3]; ++by) {
        for (int32_t bx = to[0]; bx < to[2]; ++bx) {
            // True for a block that the old window covered in part, so that its model lacks the
            // missing cells. With old x from 3 to 43, block 0 (cells 0 to 3) and block 10 (cells
            // 40 to 43) are rebuilt.
            bool edge = bx * BLOCK_CELLS < old[0] || (bx + 1) * BLOCK_CELLS > old[2] || by * BLOCK_CELLS < old[1] ||
                        (by + 1) * BLOCK_CELLS > old[3];
            // A block that was complete keeps its model, even if the new window now cuts through
            // it.
            if (Inside(from, bx, by) && !edge) continue;
            Cluster* cluster = ZnClusterAt(zones, bx, by);
            Release(cluster);
            if (!collecting && c.prepared) Build(zones, cluster, bx * BLOCK_CELLS, by * BLOCK_CELLS);
        }
    }
    // The stored window is in blocks, not cells.
    MemCopy(c.window, to, sizeof to);
}

// The models go first, then the geosets and atlas they were built from. The result of the program
// validation is kept, so it is not repeated after the next preparation.
void ZnClusterReleaseAll(CZones* zones) {
    ZoneClusters& c = zones->grid.clusters;
    for (unsigned i = 0; i < c.ring.Count(); ++i)
        Release(&c.ring[i]);
    for (unsigned i = 0; i < c.records.Count(); ++i)
        HandleCloseSafe(c.records[i].geoset);
    c.records.Free();
    HandleCloseSafe(c.atlas);
    c.atlas = nullptr;
    // Makes the next ZnClusterMove collect the files again, from the definitions in use at that
    // time.
    c.prepared = false;
    c.lists[0].Trunc(0);
    c.lists[1].Trunc(0);
    zones->grid.propsInvalid = true;
}

unsigned ZnClusterAlpha(unsigned detailScale, float distance) {
    float s = (float)detailScale;
    // The radius is the view distance in cells plus a margin of 3. Scale 1 gives (20 + 3) * 96 =
    // 2208 and scale 2 gives (80 + 3) * 96 = 7968.
    float radius = (s * (detailScale < 2 ? 1920.0f : 3840.0f) / ZONE_CELL + 3) * ZONE_CELL;
    if (distance <= radius - CLUSTER_FADE) return 255;
    if (distance > radius) return 0;
    // Falls in a straight line across the band: at scale 1 the fade starts at 1440, so distance
    // 1632 is a quarter of the way in and gives 255 * 0.75, rounded to 191.
    return (unsigned)MathRound(255 * (1 - (distance - (radius - CLUSTER_FADE)) / CLUSTER_FADE));
}

// Takes a cluster that has a model. Returns false when it has faded out completely, so the caller
// can tell that there is nothing to see.
bool ZnClusterFrame(CZones* zones, Cluster* cluster) {
    const ZoneGrid& grid = zones->grid;
    // Height is left out: the fade depends on the horizontal distance from the camera to the
    // block's centre.
    float dx = cluster->centre[0] - grid.camera[0], dy = cluster->centre[1] - grid.camera[1];
    unsigned alpha = ZnClusterAlpha(zones->detailScale, std::sqrt(dx * dx + dy * dy));
    // The model's colour is touched just when the rounded alpha has changed.
    if (alpha != cluster->alpha) {
        cluster->alpha = (uint8_t)alpha;
        const uint32_t color = alpha << 24 | 0xFFFFFF;
        GrModelSetSubmodelColor(cluster->model, 0, &color);
    }
    if (cluster->flags & CLUSTER_FLAG_MULTITEXTURED) {
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        // Texture 0 is the atlas, whose coordinates the instance rows have already placed, so it
        // gets the identity.
        GrModelSetLocalTransform(cluster->model, 0);
        // Together with the offset below this maps the terrain chunk to 0..1, with v reversed. A
        // point 768 units from the chunk's low x and low y edges gets u = 0.25 and v = 0.75.
        GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, {1 / LIGHT_CHUNK, -1 / LIGHT_CHUNK, 1}, {0, 1, 0});
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {cluster->lightOffset[0], cluster->lightOffset[1], 0});
        GrModelSetLocalTransform(cluster->model, 1);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    return alpha != 0;
}
