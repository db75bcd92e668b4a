// Model files written field by field, for tests and the content kit: descriptions of the geometry and skeleton
// chunks and of the side chunks, each written in its expanded (4000-4014) or packed (3000-3009) form through the
// chunk-container writer. A description that is left as it is gives the smallest valid chunk; tests change what
// they look at.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelVertex.h"

using FixtureBytes = std::vector<uint8_t>;

void FixturePut8(FixtureBytes* out, uint32_t value);
void FixturePut16(FixtureBytes* out, uint32_t value);
void FixturePut32(FixtureBytes* out, uint32_t value);
void FixturePutF32(FixtureBytes* out, float value);
void FixturePutBytes(FixtureBytes* out, const FixtureBytes& bytes);
void FixturePutString(FixtureBytes* out, const std::u16string& text); // UTF-16 and its 0 word
// Overwrites 4 bytes at offset.
void FixturePatch32(FixtureBytes* bytes, size_t offset, uint32_t value);

// Geometry.

struct FixtureShader {
    uint16_t texFlags = 0x1; // as stored
    int8_t transform = 0;
    uint32_t hash = 0;
    uint8_t op = 0;
    uint8_t path = 0; // low 7 bits: texture path index; 0x80: cube texture
    uint8_t blit = 0; // written when the geometry's blit-slot flag is set
};

struct FixtureLayeredMtl {
    uint8_t state = 0;
    uint8_t sort = 0;
    uint32_t word = 0;
    uint8_t pixelShaderId = 0;
    std::vector<FixtureShader> shaders = {FixtureShader{}};
};

struct FixtureConstant {
    uint32_t first = 0;
    uint32_t second = 0;
    std::string name = "c";
};

struct FixtureBinaryMtl {
    uint8_t state = 0, mtlPath = 0, texCount = 0, uvAnimCount = 0;
    uint32_t word = 0;
    std::vector<FixtureConstant> constants;
};

struct FixtureBinaryTex {
    uint16_t flags = 0x1;
    uint8_t path = 0;
    uint8_t blit = 0;
};

struct FixtureUvAnim {
    uint32_t first = 0;
    uint32_t second = 1;
};

// A light animation: four key lists (colour of 3 bytes, then three of 4 bytes) with times in seconds.
struct FixtureLightAnim {
    uint32_t light = 1;
    std::vector<float> times[4];
};

// An expanded geoset. Level lists left empty are the level above them and are not stored.
struct FixtureGeoset {
    uint16_t material = 0;
    uint16_t marked = 0;
    std::vector<uint16_t> indices[3];
    uint32_t format = MODEL_VERTEX_POSITION; // model vertex flags
    uint32_t vertexCount = 0;
    FixtureBytes vertices; // vertexCount times the format's stride
    std::vector<uint32_t> bonesPerGroup = {1};
    std::vector<uint32_t> bones = {0};
    unsigned tailRecords = 0;
};
// A fan of triangles over triangles + 2 vertices in the format, positions distinct and every other component 0.
FixtureGeoset FixtureFan(unsigned triangles, uint32_t format = MODEL_VERTEX_POSITION);
// A square of 100 x 100 units lying flat in the model's x-y plane about its origin, seen from both sides.
FixtureGeoset FixtureFlatSquare();

// Vertex v lies at (v, v % 2, z).
struct FixtureCollision {
    std::vector<uint16_t> indices = {0, 1, 2};
    uint32_t vertexCount = 3;
    float z = 0;
};

// A record of the section of bit 0x400 (index and vertex counts; the data is zero).
struct FixtureRecord0x400 {
    uint32_t indices = 3;
    uint32_t vertices = 3;
};

// A lightning whose sources and targets sit on action point 0 and fire at every target.
struct FixtureLightning {
    uint32_t sources = 1;
    uint32_t targets = 1;
    uint32_t flags = 0;
    uint32_t material = 0;
};

struct FixtureStreakSystem {
    uint32_t material = 0;
    int32_t bone = -1;
};

// Numbered within its system in the order given.
struct FixtureStreakEmitter {
    uint32_t system = 0;
    uint32_t startPoint = 0;
    uint32_t endPoint = 0;
    uint32_t colorHash = 0;
    uint8_t flags = 0;
    float vectors[2][3] = {};
};

// A particle cloud with one emitter per draw order key, which is also the action point the emitter sits on.
struct FixtureCloud {
    int32_t bone = -1;
    uint32_t material = 0;
    std::vector<uint8_t> emitterKeys = {0};
    uint32_t emitterShape = 0; // as the file stores it
    uint32_t obstacles = 0;    // taken from the geometry's list in cloud order
    uint32_t scaleHash = 0;
    uint32_t flipbook[4] = {}; // cells across, down, start, count
    float fps = 0;
    uint32_t emitterSource = 0; // 2: the parent's surface
};

struct FixtureObstacle {
    float plane[4] = {0, 0, 1, 0};
    uint32_t drag = 0;
    uint32_t type = 0;
};

struct FixtureGeometry {
    uint32_t version = 38;
    uint32_t extraFlags = 0; // section bits beyond those the contents set; 0x1 forces a group component
    uint32_t skeletonSignature = 0, visSignature = 0, classFlags = 0;
    uint32_t blitSlotFlag = 0;
    float reduction[2] = {0.5f, 0.25f};
    unsigned lights = 0;
    std::vector<FixtureLightAnim> lightAnims;
    std::vector<FixtureLayeredMtl> layered;
    std::vector<FixtureBinaryMtl> binary;
    std::vector<FixtureBinaryTex> binaryTexs;
    std::vector<FixtureUvAnim> uvAnims;
    std::vector<FixtureBytes> cloths; // records in the form of the chunk written
    std::vector<FixtureLightning> lightnings;
    std::vector<FixtureGeoset> geosets;
    std::vector<FixtureCollision> collisions;
    std::vector<FixtureRecord0x400> records0x400;
    std::vector<FixtureStreakSystem> streakSystems;
    std::vector<FixtureStreakEmitter> streakEmitters;
    std::vector<unsigned> valueTracks; // key count of each
    std::vector<FixtureCloud> clouds;
    std::vector<FixtureObstacle> obstacles;
};

// An expanded cloth of vertexCount vertices, the first locked of them, with no constraints: single level, or a
// second level without the last vertex.
FixtureBytes FixtureCloth(uint16_t vertexCount, uint32_t locked, bool twoLevels = false, uint8_t rigidness = 1);

// A packed geoset, whose coded streams (normals, texture coordinate runs) are given as stored.
struct FixturePackedGeoset {
    uint32_t flags = 0;
    uint16_t material = 0;
    std::vector<uint16_t> indices = {0, 1, 2};
    std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<uint32_t> normals = {0, 0, 0};
    std::vector<uint32_t> tangents, bitangents; // with flags 0x8 and 0x10
    uint32_t texCoordSets = 0;
    std::vector<uint16_t> uRuns, vRuns;        // run lengths
    std::vector<int16_t> uIntegers, vIntegers; // per run
    std::vector<uint16_t> fractions;           // u and v per vertex and set
    std::vector<uint16_t> groupSizes = {3};
    std::vector<uint8_t> bonesPerGroup = {1};
    std::vector<uint8_t> bones = {0};
    unsigned tailRecords = 0;
};
FixtureBytes FixturePackedGeosetBytes(const FixturePackedGeoset& geoset);

FixtureBytes FixtureGeometryChunk(const FixtureGeometry& geometry);
// The packed form: geosets and cloths come as packed records.
FixtureBytes FixturePackedGeometryChunk(const FixtureGeometry& geometry, const std::vector<FixtureBytes>& geosets,
                                        const std::vector<FixtureBytes>& cloths);

// Skeleton.

struct FixtureCylinder {
    uint32_t slot = 0;
    float radius = 10, upper = 20, lower = 0;
};

// A bone and its key lists; values are zero unless given (3, 4 and 3 floats per key).
struct FixtureBone {
    float pivot[3] = {0, 0, 0};
    uint32_t flags = 0;
    std::vector<int32_t> times[3];
    std::vector<float> values[3];
};

struct FixtureSeqKey {
    int32_t time = 0;
    uint8_t value = 0;
};

struct FixtureSequence {
    uint32_t id = 1;
    uint8_t fileIndex = 0;
    int32_t start = 0, end = 100000, loopOffset = 0;
    float value = 0;
    uint8_t firstKey = 0, endKey = 0;
};

struct FixtureSoundEvent {
    uint32_t sequenceIndex = 0; // expanded
    uint32_t sequenceId = 1;    // packed
    uint16_t occurrence = 0;    // packed
    uint32_t time = 0;
    uint8_t path = 0;
    float distance = 1;
    uint16_t offset[3] = {0, 0, 0};
};

struct FixtureSoundRef {
    uint32_t path = 0, word = 0, key = 0;
};

struct FixtureTexAnim {
    uint8_t data[20] = {};
    std::vector<int32_t> times[2];
};

struct FixtureSpawnKey {
    int32_t time = 0;
    uint8_t kind = 0, index = 0;
};

struct FixtureSkeleton {
    uint32_t version = 38;
    uint32_t extraFlags = 0; // 0x1 composited, 0x2 or 0x4 an impostor
    uint32_t modelSignature = 0, visSignature = 0, classFlags = 0;
    float impostorDistance = 0;
    uint32_t linkPoint = 0;
    float scale = 1;
    uint32_t sectionWord = 0;
    std::vector<FixtureCylinder> cylinders = {FixtureCylinder{}};
    unsigned actionPoints = 0;
    std::vector<uint32_t> actionPointIds; // of the first action points; the others' records are zero
    std::vector<uint32_t> actionPointTransforms, actionPointTracks; // the last two words, likewise
    std::vector<FixtureBone> bones = {FixtureBone{}};
    std::vector<FixtureSeqKey> seqKeys;
    std::vector<FixtureSequence> sequences = {FixtureSequence{}};
    std::vector<FixtureSoundEvent> soundEvents;
    std::vector<FixtureSoundRef> soundRefs;
    std::vector<FixtureTexAnim> texAnims;
    uint32_t texAnimWord = 0;
    std::vector<FixtureBytes> tables[MODEL_SKEL_TABLES]; // records in the order of MODEL_SKEL_TABLE_
    std::vector<FixtureSpawnKey> spawnKeys;
};

// A record of the skeleton table: a head with the count at countOffset, then count times, then the values.
FixtureBytes FixtureKeyTrack(unsigned headBytes, unsigned countOffset, const std::vector<int32_t>& times,
                             unsigned valueBytes);

// A deformer record of the skeleton: the bones, counted from 1, that the sequence moves as a layer.
FixtureBytes FixtureDeformer(uint32_t sequenceId, uint32_t subIndex, const std::vector<uint32_t>& bones);

FixtureBytes FixtureSkeletonChunk(const FixtureSkeleton& skeleton);
// The packed form: each bone's and texture track's coded keys come as stored, after the head written here.
FixtureBytes FixturePackedSkeletonChunk(const FixtureSkeleton& skeleton, const std::vector<FixtureBytes>& boneKeys,
                                        const std::vector<FixtureBytes>& texAnimKeys);

// Side chunks; packed ones begin with their version.
FixtureBytes FixtureStringTable(const std::vector<std::u16string>& strings, bool packed);
FixtureBytes FixtureSkeletonFiles(const std::vector<std::u16string>& names, bool packed);
FixtureBytes FixtureCollisionShapes(unsigned count);
FixtureBytes FixtureCylinders(const std::vector<FixtureCylinder>& cylinders);
FixtureBytes FixtureSolids(const std::vector<uint32_t>& planeCounts);
FixtureBytes FixtureClassFlags(uint32_t geometryFlags, uint32_t skeletonFlags);
// 4009 is 3006 as it stands, version included.
FixtureBytes FixtureAux(const FixtureBytes& payload);
FixtureBytes FixtureUiImpostor(const FixtureBytes& image);

struct FixtureChunk {
    uint32_t id;
    FixtureBytes bytes;
};
// A chunk container of the type, written with RiffCreate, RiffWriteChunkBegin and End, and RiffSave.
FixtureBytes FixtureContainer(unsigned type, const std::vector<FixtureChunk>& chunks);

// A whole model file: what each stream holds follows from it.
struct FixtureModel {
    unsigned type = 2; // 5 also carries the two UI impostor chunks
    bool hasGeometry = true;
    FixtureGeometry geometry;
    bool hasSkeleton = true;
    FixtureSkeleton skeleton;
    std::vector<std::u16string> texPaths, mtlPaths, soundPaths, modelPaths, skelFiles;
    unsigned collisionShapes = 0;
    std::vector<uint32_t> solids;
    FixtureBytes uiImpostor, uiImpostor2;
};
FixtureBytes FixtureExpandedMain(const FixtureModel& model);      // stream 2
FixtureBytes FixtureExpandedCollision(const FixtureModel& model); // stream 11
// Stream 0: packed geosets, cloths, bone and texture track keys as stored (one per description entry).
struct FixturePackedParts {
    std::vector<FixtureBytes> geosets, cloths, boneKeys, texAnimKeys;
};
FixtureBytes FixturePacked(const FixtureModel& model, const FixturePackedParts& parts);

// Coded parts of packed chunks, written as a packer writes them.

// previous to value as a signed delta of up to 16 bits.
void FixturePutSignedDelta(FixtureBytes* out, uint16_t previous, uint16_t value);
// Never decreasing values as second differences.
void FixturePutDeltaDeltaTimes(FixtureBytes* out, const std::vector<uint32_t>& times);
// A unit vector as two words (w0 | w1 << 16).
uint32_t FixturePackNormal(const float normal[3]);
// A bone's packed keys: its three key lists, positions and scales from values[0] and values[2] (zeros where not
// given), rotations as three angle words per key.
FixtureBytes FixtureBoneKeys(const FixtureBone& bone, const std::vector<uint16_t>& angleWords);
// A texture track's packed keys, values zero.
FixtureBytes FixtureTexAnimKeys(const FixtureTexAnim& anim);
// Unit normals (3 per vertex) and texture coordinates (sets × vertices pairs, set after set) into the geoset's
// coded streams.
void FixturePackAttributes(FixturePackedGeoset* geoset, const std::vector<float>& normals, unsigned sets,
                           const std::vector<float>& texCoords);

struct FixturePackedCloth {
    uint8_t flags = 0; // 0x2 single level, 0x40 a group word for every vertex
    uint8_t bend = 0;
    unsigned sets = 0;
    std::vector<float> vertices; // position, then sets texture pairs
    std::vector<uint16_t> indices;
    uint16_t locked = 0;
    std::vector<uint32_t> groupTable1, groupTable2;
    std::vector<uint32_t> groupWords; // one per vertex with flag 0x40, else per locked vertex; zeros when empty
    unsigned colliders = 0;
    std::vector<std::pair<uint16_t, uint8_t>> softLocks; // vertex, weight
};
FixtureBytes FixturePackedClothBytes(const FixturePackedCloth& cloth);
// The packed cloth section: {byte length, count}, then the cloths.
FixtureBytes FixturePackedClothSection(const std::vector<FixturePackedCloth>& cloths);
