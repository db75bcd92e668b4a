// The coded parts of packed model files and their expansion: key times as variable-length second differences,
// rotations as three delta-coded angle words, normals as two words, texture coordinates as runs of integer parts
// plus fractions; geosets rebuilt with two reduced detail levels, and cloths with their constraints and a second
// level of detail. Every decoder reads through a cursor bounded by the chunk's end and fails rather than read
// past it. A failure is logged and returns 0; damaged content never reaches a fatal check. Any thread: a call
// keeps its state to itself.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/ModelFileLocal.h"

using IModelFile::Reader;

// previous ± a magnitude of up to 16 bits in one to three bytes, modulo 65536.
unsigned ExpandSignedDeltaVLEToWord(Reader* reader, uint16_t* out, uint16_t previous);
// count never decreasing values from their second differences; *out advances by count.
unsigned ExpandUnsignedDeltaDeltaVLEToDword(uint32_t** out, Reader* reader, unsigned count);

// M = M x N for 3 x 3 row-major matrices.
void MatrixMultiply3(float m[9], const float n[9]);
// The unit quaternion (x, y, z, w) of a 3 x 3 row-major rotation.
void MatrixToQuaternion(const float m[9], float q[4]);

// Appends count key times (u32) and then count unit quaternions (x, y, z, w), neighbours in one hemisphere.
unsigned ModelExpandRotationKeys(TArray<uint8_t>* out, Reader* reader, unsigned count);
// count normals of two little-endian words each into three floats each.
void ModelExpandNormals(unsigned count, const uint8_t* packed, float* out);
// Skeleton sections: the bone tracks (count and section word to header offsets 44 and 48) and the texture
// transform tracks (offsets 72 and 76), expanded into the work array.
unsigned ModelExpandAnimations(Reader* reader, TArray<uint8_t>* work, uint8_t* header);
unsigned ModelExpandTextureTransformTracks(Reader* reader, TArray<uint8_t>* work, uint8_t* header);

// One packed geoset appended in its expanded form, with the detail levels that the two cost thresholds keep (a
// threshold of 0 keeps none). forceGroup: every vertex carries a group index.
unsigned ModelExpandGeoset(Reader* reader, TArray<uint8_t>* output, bool forceGroup, float target1, float target2);
// The cloth section (head {byte length, cloth count}, then the packed cloths) appended in its expanded form.
unsigned ModelExpandCloths(Reader* reader, TArray<uint8_t>* output);

// Logs the failed source chunk (its size, the class flags given and the checksum of its bytes) of the file named
// name and empties the output chunk.
void ModelExpandReportFailure(const char16_t* name, uint32_t chunkId, HRiff output, uint32_t outputId, unsigned bytes,
                              const uint8_t* data, uint32_t flags);

// Chunk 3000 appended as chunk 4000; the class flags out of its header (0 for an empty chunk).
unsigned ModelExpandGeometry(const uint8_t* data, unsigned bytes, TArray<uint8_t>* out, uint32_t* classFlags);

// What the skeleton expansion hands to the chunks beside 4001.
struct ModelExpandSkeletonResult {
    uint32_t classFlags;
    TArray<uint8_t> cylinders; // 16-byte records
    uint32_t cylinderCount;
    TArray<uint8_t> skeletonFiles; // names of the combined files, each ended by a 0 unit
    uint32_t fileCount;
};
// Chunk 3001 of the model named name (an archive name) appended as chunk 4001, combined with the skeletons of
// the files that source's chunk 3005 lists.
unsigned ModelExpandSkeleton(const char16_t* name, HRiff source, const uint8_t* data, unsigned bytes,
                             TArray<uint8_t>* out, ModelExpandSkeletonResult* result);

// True when every edge of the triangle list is joined through edges to one of the first lockedCount vertices;
// false, silently, when a locked vertex has no triangle.
bool MdlClothValidate(unsigned vertexCount, unsigned indexCount, const uint16_t* indices, unsigned lockedCount);
