// Model files: chunk containers of type 2 or 5 in up to five archive streams, and the two shared records a loaded
// file becomes: the geometry (what is drawn) and the skeleton (how it moves). Records are found by file name in a
// cache, counted by their holders, and kept a second after the last holder went. Interactive thread only.
// Everything a record keeps is copied out of the file and checked on the way, so a damaged file is refused with
// a load code and a log line, never by a fatal check later.
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/ModelMaterial.h"

enum : unsigned {
    MODEL_STREAM_PACKED = 0,
    MODEL_STREAM_UI_IMPOSTOR = 1,
    MODEL_STREAM_EXPANDED = 2,
    MODEL_STREAM_COLLISION = 11,
    MODEL_STREAM_UI_IMPOSTOR_2 = 12,
};

enum : unsigned {
    MODEL_FILE_TYPE = 2,
    MODEL_FILE_TYPE_UI_IMPOSTOR = 5, // also carries chunks 4003 and 4010
};

enum : uint32_t {
    MODEL_CHUNK_PACKED_GEOMETRY = 3000,
    MODEL_CHUNK_PACKED_SKELETON = 3001,
    MODEL_CHUNK_PACKED_COLLISION_SHAPES = 3002,
    MODEL_CHUNK_PACKED_TEXTURE_PATHS = 3003,
    MODEL_CHUNK_PACKED_SOUND_PATHS = 3004,
    MODEL_CHUNK_PACKED_SKELETON_FILES = 3005,
    MODEL_CHUNK_PACKED_AUX = 3006,
    MODEL_CHUNK_PACKED_SOLIDS = 3007,
    MODEL_CHUNK_PACKED_MATERIAL_PATHS = 3008,
    MODEL_CHUNK_PACKED_MODEL_PATHS = 3009,
    MODEL_CHUNK_GEOMETRY = 4000,
    MODEL_CHUNK_SKELETON = 4001,
    MODEL_CHUNK_UI_IMPOSTOR = 4003,
    MODEL_CHUNK_COLLISION_SHAPES = 4004,
    MODEL_CHUNK_TEXTURE_PATHS = 4005,
    MODEL_CHUNK_SOUND_PATHS = 4006,
    MODEL_CHUNK_BOUNDING_CYLINDERS = 4007,
    MODEL_CHUNK_SKELETON_FILES = 4008,
    MODEL_CHUNK_AUX = 4009,
    MODEL_CHUNK_UI_IMPOSTOR_2 = 4010,
    MODEL_CHUNK_SOLIDS = 4011,
    MODEL_CHUNK_CLASS_FLAGS = 4012,
    MODEL_CHUNK_MATERIAL_PATHS = 4013,
    MODEL_CHUNK_MODEL_PATHS = 4014,
};

constexpr uint32_t MODEL_FILE_VERSION = 38;
constexpr unsigned MODEL_GEOMETRY_HEADER_BYTES = 84;
constexpr unsigned MODEL_SKELETON_HEADER_BYTES = 88;

// Load codes of the chunk parsers; each names what was refused.
enum : unsigned {
    MODEL_LOAD_OK = 0,
    MODEL_LOAD_SKELETON_FILE = 2, // a listed skeleton file did not load, or lists its lister
    MODEL_LOAD_HEADER = 3,
    MODEL_LOAD_TRAILING = 4, // geometry: bytes after the last section; skeleton: a listed file failed
    MODEL_LOAD_VERSION = 6,
    MODEL_LOAD_SEQUENCES = 8,
    MODEL_LOAD_ACTION_POINTS = 9,
    MODEL_LOAD_MATERIALS = 11,
    MODEL_LOAD_TRACKS = 12,
    MODEL_LOAD_TEXTURE_TRACKS = 13,
    MODEL_LOAD_GEOSETS = 14,
    MODEL_LOAD_CLOUDS = 15, // also the skeleton's section 0x400
    MODEL_LOAD_CLOTH = 16,
    MODEL_LOAD_SECTION_0X80 = 17,
    MODEL_LOAD_SECTION_0X40 = 18,
    MODEL_LOAD_CYLINDERS = 19,
    MODEL_LOAD_LIGHTS = 20,
    MODEL_LOAD_SEQUENCE_KEYS = 23,
    MODEL_LOAD_SOUND_EVENTS = 25,
    MODEL_LOAD_LIGHTNING = 27,
    MODEL_LOAD_VALUE_TRACKS = 28,
    MODEL_LOAD_STREAKS = 29,
    MODEL_LOAD_SECTION_0X800 = 30,
    MODEL_LOAD_SECTION_0X2000 = 31,
    MODEL_LOAD_SECTION_0X1000 = 32,
    MODEL_LOAD_SECTION_0X4000 = 33,
    MODEL_LOAD_SECTION_0X8000 = 34,
    MODEL_LOAD_DEFORMERS = 35,
};

enum : uint32_t {
    MODEL_GEOMETRY_FLAG_DEFAULT_GROUP = 0x1, // some part names bone -1, or there is lightning
    MODEL_GEOMETRY_FLAG_EFFECTS = 0x2,       // clouds, cloths or lightning
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM = 0x4,
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM = 0x8,
    MODEL_GEOMETRY_FLAG_COMPOSITED = 0x10,
    MODEL_GEOMETRY_FLAG_CLASS_0X1000 = 0x20,
    MODEL_GEOMETRY_FLAG_LOOSE_FILE = 0x40,
};

enum : uint32_t {
    MODEL_SKELETON_FLAG_IMPOSTOR = 0x1,
    MODEL_SKELETON_FLAG_ANIMATED = 0x2,
    MODEL_SKELETON_FLAG_COMPOSITED = 0x4,
};

enum : uint32_t {
    MODEL_FILE_KIND_SKELETON = 0,
    MODEL_FILE_KIND_GEOMETRY = 1,
};

// Kinds of the objects a visibility track shows and hides.
enum : uint32_t {
    MODEL_VIS_GEOSET = 0,
    MODEL_VIS_LIGHT = 1,
    MODEL_VIS_CLOUD = 2,
    MODEL_VIS_ACTION_POINT = 3,
    MODEL_VIS_CLOTH = 4,
    MODEL_VIS_GEOSET_ALSO = 5, // a geoset as well
};

// Records kept as the file stores them, each reached by its own pointer (read them with ReadLe32 and its kin).
struct ModelRecordTable {
    uint32_t count;
    const uint8_t** records;
};

struct ModelStringTable {
    uint32_t count;
    const char16_t** strings;
};

// Common head of the geometry and the skeleton. Allocated zeroed with the name behind the record.
class ModelFileData {
public:
    virtual ~ModelFileData(); // unlinks from the cache and the unused list

    uint32_t m_kind;
    const char16_t* m_name;   // as given to ModelFileLoad; empty for private records
    uint32_t m_instanceCount; // holders: instances, composite copies, lineage arrays, combines
    unsigned m_releaseTime;   // TimeGetMs tick after which an unused record may go
    TLink<ModelFileData> m_unusedLink;
    THashLink<ModelFileData> m_cacheLink;
};

// One texture layer of a layered material, with the stored codes converted.
struct ModelShader {
    uint32_t blitSlot; // 0-5 a blit slot, 6 none; 0x20 a companion texture follows
    uint32_t texFlags;
    int32_t transform; // 0 or more kept; -1 to -3: through a texture transform
    uint32_t texTransformHash;
    int32_t texTransform; // the texture transform a negative transform word goes through; the build sets it
    uint32_t texOp;
    uint32_t pathByte; // low 7 bits: texture path index; 0x80: cube texture
};

struct ModelLayeredMtl {
    uint32_t renderFlags;
    uint32_t blendFlags;
    uint32_t shaderCount;
    uint32_t sortOrder;
    uint32_t firstShader;   // its layers' place among all layers
    uint32_t materialWord;  // its animation hash
    uint32_t colorTrack;    // from 1 into the material animation table; the build resolves it
    uint32_t pixelShaderId; // 0, 1 or 2
};

struct ModelBinaryMtl {
    uint32_t renderFlags;
    uint32_t blendFlags;
    uint32_t mtlPathIndex; // its material file among the material paths
    uint32_t texCount;
    uint32_t materialWord; // its animation hash
    uint32_t colorTrack;   // from 1 into the material animation table; the build resolves it
    uint32_t constFirst;   // half-open range of its constants
    uint32_t constEnd;
    uint32_t uvAnimCount;
    // Where its texture references and texture transforms begin: the counts of the materials before it.
    uint32_t texFirst;
    uint32_t uvAnimFirst;
};

struct ModelBinaryTex {
    uint32_t texFlags;
    uint32_t pathByte;
    uint32_t blitSlot;
};

struct ModelConstant {
    uint32_t firstWord;  // kind bits of its track
    uint32_t secondWord; // its track's hash
    uint32_t id;         // GrMaterialConstantRegister of its name
    uint32_t track;      // from 1 into the table of its kind; the build resolves it
};

struct ModelUvAnim {
    uint32_t firstWord;
    uint32_t secondWord;
    int32_t texTransform; // the texture transform it names; the build sets it
};

// A drawable submesh: three index lists (level 1 and 2 may be the list above them), interleaved vertices and
// the transform groups that bend it.
struct ModelGeoHdr {
    uint32_t materialIndex;
    uint32_t marked;
    uint32_t indexCount[3];
    const uint16_t* indices[3];
    uint32_t vertexCount;
    uint32_t modelFlags; // model vertex flags
    uint32_t fvf;
    uint32_t stride;
    const uint8_t* vertices;
    uint32_t groupCount;
    const uint32_t* bonesPerGroup; // each 1 to 4, together at most boneCount
    uint32_t boneCount;
    const uint32_t* bones; // the bone palette
    uint32_t tailCount;
    const uint8_t* tail; // tailCount records of 12 bytes
};

struct ModelCollisionGeo {
    uint32_t indexCount;
    uint32_t vertexCount;
    const uint16_t* indices;
    const float* positions; // 3 per vertex
    HGrGeoset geoset;
};

struct ModelGeometryData {
    uint32_t m_geometryFlags;
    uint32_t m_skeletonSignature;
    uint32_t m_visSignature;
    uint32_t m_classFlags;
    float m_reduction[2]; // targets of detail levels 1 and 2
    uint32_t m_blitSlotFlag;
    uint32_t m_groupCount; // largest bone index used, plus one

    ModelStringTable m_texPaths;
    ModelStringTable m_mtlPaths;

    uint32_t m_lightCount;
    const uint8_t* m_lights;       // 28 bytes each
    ModelRecordTable m_lightAnims; // key times in ticks

    uint32_t m_layeredMtlCount;
    ModelLayeredMtl* m_layeredMtls;
    uint32_t m_shaderCount;
    ModelShader* m_shaders;
    uint32_t m_binaryMtlCount;
    ModelBinaryMtl* m_binaryMtls;
    uint32_t m_binaryTexCount;
    ModelBinaryTex* m_binaryTexs;
    uint32_t m_constCount;
    ModelConstant* m_constants;
    uint32_t m_uvAnimCount;
    ModelUvAnim* m_uvAnims;

    ModelRecordTable m_cloths;

    uint32_t m_lightningCount;
    uint32_t m_lightningSourceCount;
    uint32_t m_lightningTargetCount;
    const uint8_t* m_lightnings;       // 48 bytes each
    const uint8_t* m_lightningSources; // 24 bytes each
    const uint8_t* m_lightningTargets; // 16 bytes each

    uint32_t m_geoCount;
    ModelGeoHdr* m_geoHdrs;
    HGrGeoset* m_geosets; // three per geoset: all full-detail ones, then level 1, then level 2

    uint32_t m_collisionCount;
    ModelCollisionGeo* m_collisionGeos;

    uint32_t m_streakSystemCount;
    const uint8_t* m_streakSystems; // 16 bytes each
    uint32_t m_streakCount;
    const uint8_t* m_streakEmitters; // 84 bytes each

    ModelRecordTable m_valueTracks;
    // Per visibility track of the skeleton (in its order): u32 count, then count pairs {u32 kind, u32 index}.
    // Combining writes them; no chunk of a file carries them.
    ModelRecordTable m_visObjects;

    uint32_t m_cloudCount;
    const uint8_t* m_sClouds; // 88 bytes each
    uint32_t m_emitterCount;
    const uint8_t* m_emitters;      // 80 bytes each, by draw order key
    const uint32_t* m_emitterCloud; // per emitter: its cloud
    const uint32_t* m_emitterRank;  // per emitter: its number within the cloud
    uint32_t m_obstacleCount;
    const uint8_t* m_obstaclePlanes; // 16 bytes each
    const uint32_t* m_obstacleDrags;
    const uint32_t* m_obstacleTypes;

    uint32_t m_resolved;    // the first instance build resolved its references into the skeleton
    HGrTexture* m_baseTexs; // one per texture path once built
    HGrTexture m_blitTexs[2][MODEL_NUM_TEX_BLITIDS]; // the slot textures, then their companions
    HGrTexture* m_mipTexs;                           // one per texture path, made for display mode 1
};

struct ModelDebugCache;
void ModelDebugCacheFree(ModelDebugCache* cache);

class ModelGeometry : public ModelFileData, public ModelGeometryData {
public:
    ~ModelGeometry() override;

    // Its material sets, those built or released last at the tail.
    TListDeclare<ModelMaterialSet, &ModelMaterialSet::geometryLink> m_lMtls;
    ModelDebugCache* m_debug = nullptr; // what the debug views built
};

struct ModelKeyList {
    uint32_t count; // 0, or at least 2
    const int32_t* times;
    const float* values; // 3 or 4 per key
};

struct ModelBone {
    float pivot[3];
    uint32_t flags;       // pop count in bits 0-7, action points in bits 8-12
    ModelKeyList keys[3]; // positions, rotations (x, y, z, w), scales
};

struct ModelTexAnim {
    uint8_t data[20]; // as stored
    ModelKeyList keys[2];
};

struct ModelSeqKey {
    uint32_t value;
    float time; // seconds
};

struct ModelSequence {
    uint32_t id;
    uint32_t fileIndex; // 0 the file's own, k the k-th lineage skeleton
    int32_t start;
    int32_t end;
    float value;
    int32_t loopOffset; // below end - start
    uint32_t keyCount;
    const ModelSeqKey* keys;
};

struct ModelSpawnKey {
    int32_t time;
    uint32_t kind;
    uint32_t index; // into the model path table
};

// Skeleton sections of records with a count word in their head, in the expanded order.
enum : unsigned {
    MODEL_SKEL_TABLE_VIS_TRACKS = 0, // section 0x80
    MODEL_SKEL_TABLE_0X4000 = 1,
    MODEL_SKEL_TABLE_0X40 = 2,
    MODEL_SKEL_TABLE_0X400 = 3,
    MODEL_SKEL_TABLE_0X800 = 4,
    MODEL_SKEL_TABLE_0X2000 = 5,
    MODEL_SKEL_TABLE_0X1000 = 6,
    // The deformers: the bones a sequence moves when it plays as a layer. Present when bit 0x10000 of the
    // header's section flags (offset 8) is set, in the packed and the expanded chunk alike, as the chunk's last
    // section: u32 n, then n records {u32 sequence id, u32 sub-index, u32 bone count m, m bones counted from 1},
    // sorted by sequence id and then by sub-index. Its count is its own first word, not a header field.
    MODEL_SKEL_TABLE_DEFORMERS = 7,
    MODEL_SKEL_TABLES = 8,
};
constexpr uint32_t MODEL_SKEL_SECTION_DEFORMERS = 0x10000;

class ModelSkeleton;

// The part of a skeleton that a composite copy takes over whole, sharing its arrays.
struct ModelSkeletonData {
    uint32_t m_skeletonFlags;
    float m_cylinders[3][3]; // radius, upper value, lower value
    uint32_t m_modelSignature;
    uint32_t m_visSignature;
    uint32_t m_classFlags;
    float m_impostorDistance;
    uint32_t m_defaultLinkPoint;
    float m_defaultScale;
    uint32_t m_lastPopCount;

    ModelStringTable m_soundPaths;
    ModelStringTable m_modelPaths;
    ModelStringTable m_skelFiles;

    uint32_t m_actionPointCount;
    const uint8_t* m_actionPoints; // 24 bytes each
    uint32_t m_geoAnimCount;
    ModelBone* m_bones;
    uint32_t m_seqKeyCount;
    ModelSeqKey* m_seqKeys;
    uint32_t m_seqCount;
    ModelSequence* m_sequences; // by ascending id
    uint32_t m_soundEventCount;
    uint32_t* m_soundEventSeqs;   // sequence index per event, ascending
    const uint8_t* m_soundEvents; // 18 bytes each
    uint32_t m_soundRefCount;
    const uint8_t* m_soundRefs; // 12 bytes each
    uint32_t m_texAnimCount;
    uint32_t m_texAnimWord;
    ModelTexAnim* m_texAnims;
    uint32_t m_spawnKeyCount;
    ModelSpawnKey* m_spawnKeys;
    ModelRecordTable m_tables[MODEL_SKEL_TABLES];

    uint32_t m_lineageCount; // the listed skeleton files, each holding a reference
    ModelSkeleton** m_lineage;
};

class ModelSkeleton : public ModelFileData, public ModelSkeletonData {
public:
    ~ModelSkeleton() override;

    ModelSkeleton* m_parent; // the loaded skeleton of a private copy, holding a reference
};

// Records. Created records are not cached; ModelFileLoad caches those it makes.
ModelGeometry* ModelGeometryCreate(const char16_t* name);
ModelSkeleton* ModelSkeletonCreate(const char16_t* name);
void ModelFileDataAddRef(ModelFileData* node);
// The last release puts the record on the unused list for a second, or destroys it with destroyNow.
void ModelFileDataRelease(ModelFileData* record, bool destroyNow);
void ModelFileDataDestroy(ModelFileData* record);
void ModelPurgeUnusedFiles();
// Destroys the unused records now; with all, also those the cache holds (no holder may be left).
void ModelDestroyFiles(bool all);
bool ModelKeepsFileCache();
void ModelGeometryFreeData(ModelGeometry* geometry);
// Arrays shared with the parent stay with it.
void ModelSkeletonFreeData(ModelSkeleton* skeleton);
// A private skeleton for a composite model that shares the loaded one's arrays; its lineage gets private copies.
ModelSkeleton* ModelSkeletonCopy(ModelSkeleton* loaded);
void ModelSkeletonResetToParent(ModelSkeleton* copy);

// Loading. Each output may be null; a kind asked for always gets a record, empty when the file did not load.
// With openFile the caller receives the open expanded file (or null) and closes it.
void ModelFileLoad(const char16_t* name, ModelGeometry** geometry, ModelSkeleton** skeleton, HFile* openFile);
HFile ModelFileOpenExpanded(const char16_t* name, unsigned openFlags);
// A slot stays null when its file did not open or holds nothing to draw; the others hold one reference.
void ModelFileLoadMany(unsigned count, const char16_t* const* names, ModelGeometry** geometries);
bool ModelFileCacheContains(uint32_t kind, const char16_t* name);
ModelFileData* ModelFileCacheFind(uint32_t kind, const char16_t* name);
void ModelFileLogLoadFailure(const char16_t* name, unsigned code);
// The chunk parsers: the chunk's bytes (version included) into a fresh record; a load code.
unsigned ModelFileReadGeometry(ModelGeometry* geometry, const void* chunk, unsigned bytes);
unsigned ModelFileReadSkeleton(ModelSkeleton* skeleton, const void* chunk, unsigned bytes);

// Stored codes to the graphics core's.
void ModelFileMapShaderFlags(uint32_t fileFlags, uint32_t* renderFlags, uint32_t* blendFlags);
uint32_t ModelFileMapTextureFlags(uint32_t fileFlags);
uint32_t ModelFileMapSortOrder(uint32_t fileSort);
uint32_t ModelFileMapTextureOp(uint32_t fileOp);
uint32_t ModelFileMapBlitSlot(uint32_t fileSlot, uint32_t pathByte, uint32_t blitSlotFlag);
