/*
 * Builds a small set of composite files in memory and passes each finished stream to WriteStream,
 * which the deriving class supplies. PlayerContent writes a skeleton, seven parts and their
 * textures, and returns the records and lists that refer to them. Load then turns those into
 * catalogue bytes, writes them and calls CompositeInit. Models take their path through
 * WriteExpanded, pictures through WriteImage. Parts fit the skeleton because both are given the
 * same signature constants.
 */
#include "Composite/CompositeContent.h"

#include <cstdio>
#include <cstdlib>

#include "Base/Rtl/Handle.h"
#include "Composite/Composite.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Model/ModelFile.h"

namespace {
constexpr uint32_t LINK_POINTS[] = {0x0932B878, 0x5F19EA9B, 0x00009A20, 0x002AE38F};
constexpr uint32_t PART_FILE_BASE = 0x30100, TEXTURE_FILE_BASE = 0x31000;

// Low byte first; bits above 16 are dropped, so 0x12345 is stored as 45 23.
void Put16(std::vector<uint8_t>* out, unsigned value) {
    out->push_back((uint8_t)value);
    out->push_back((uint8_t)(value >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t value) {
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}
} // namespace

// Both streams are made from the same model, so the collision data matches the drawn geometry.
void CompositeContent::WriteExpanded(uint32_t fileId, const FixtureModel& model) {
    WriteStream(fileId, MODEL_STREAM_EXPANDED, FixtureExpandedMain(model));
    WriteStream(fileId, MODEL_STREAM_COLLISION, FixtureExpandedCollision(model));
}

// The layout is a row byte, then a counted id list for each row, profession and type in that
// nesting order, then the records up to the end of the data. Neither lists nor records carry a
// key: position alone identifies them, so a missing list must still write its zero count.
std::vector<uint8_t> CompositeDataBytes(unsigned rows, const std::vector<CompositeFileList>& lists,
                                        const std::vector<CompositeFileRecord>& records) {
    // The row count is stored in one byte, so rows has to stay within 255 to agree with the loop
    // below.
    std::vector<uint8_t> out{(uint8_t)rows};
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned profession = 0; profession < CPS_PROFESSIONS; ++profession) {
            for (unsigned type = 0; type < CPS_LIST_TYPES; ++type) {
                const CompositeFileList* found = nullptr;
                // The search runs on after a match, so of several lists with the same key the last
                // one is written.
                for (const CompositeFileList& list : lists)
                    if (list.row == row && list.profession == profession && list.type == type) found = &list;
                Put16(&out, found ? (unsigned)found->ids.size() : 0);
                for (unsigned i = 0; found && i < found->ids.size(); ++i)
                    Put16(&out, found->ids[i]);
            }
        }
    }
    for (const CompositeFileRecord& record : records) {
        // Type and profession are shifted in unmasked and must fit their fields. The low bits mark
        // the used slots: files in slots 0 to 4 set 0x1F, a lone file in slot 0 sets 1.
        uint32_t header = record.flags | record.profession << CPS_PROFESSION_SHIFT | record.type << CPS_TYPE_SHIFT;
        for (unsigned slot = 0; slot < CPS_FILE_SLOTS; ++slot)
            if (record.files[slot]) header |= 1u << slot;
        Put32(&out, header);
        // Ids are packed in slot order without gaps; the mask in the header tells which slot each
        // belongs to.
        for (uint32_t file : record.files)
            if (file) Put32(&out, file);
    }
    return out;
}

void CompositeContent::WriteData(const std::vector<uint8_t>& bytes, uint32_t fileId) {
    WriteStream(fileId, 0, FixtureBytes(bytes.begin(), bytes.end()));
}

void CompositeContent::WriteTexture(uint32_t fileId, uint32_t color, ImgDims size, unsigned levels, unsigned stream) {
    uint8_t** argb = GrImageAlloc(GR_FORMAT_ARGB8888, size, levels, nullptr);
    for (unsigned level = 0; level < levels; ++level) {
        // Each side halves per level but stops at 1: 64 x 16 at level 5 is 2 x 1 texels.
        const unsigned texels = std::max(size.x >> level, 1u) * std::max(size.y >> level, 1u);
        // The colour is stored low byte first, so 0xAARRGGBB lies in memory as blue, green, red,
        // alpha.
        for (unsigned i = 0; i < texels; ++i)
            for (unsigned byte = 0; byte < 4; ++byte)
                argb[level][4 * i + byte] = (uint8_t)(color >> 8 * byte);
    }
    WriteImage(fileId, argb, size, levels, GR_FORMAT_DXT5, stream);
    GrImageFree(argb);
}

void CompositeContent::WriteImage(uint32_t fileId, uint8_t* const* argb, ImgDims size, unsigned levels, GrFormat format,
                                  unsigned stream) {
    uint8_t** dxt = GrImageAlloc(format, size, levels, nullptr);
    GrImageBlt(dxt, nullptr, format, argb, nullptr, GR_FORMAT_ARGB8888, size, levels, 0);
    ImgFileBytes file;
    // A failed save ends the program here, before any stream is written for this texture.
    if (!GrImageSave(&file, u"t.dds", dxt, nullptr, format, size, levels)) {
        std::fprintf(stderr, "composite content: texture %x not saved\n", fileId);
        std::abort();
    }
    GrImageFree(dxt);
    WriteStream(fileId, stream, FixtureBytes(file.Ptr(), file.Term()));
}

FixtureSkeleton CompositeSkeleton(float height) {
    FixtureSkeleton s;
    s.extraFlags = 0x1;
    s.modelSignature = COMPOSITE_SKELETON_SIGNATURE;
    s.visSignature = COMPOSITE_SKELETON_VIS_SIGNATURE;
    s.cylinders = {{0, 10, height, 0}};
    s.bones.resize(2);
    s.bones[1].flags = 1;
    // This count has to match the lengths of the id, transform and track arrays below.
    s.actionPoints = 4;
    s.actionPointIds.assign(std::begin(LINK_POINTS), std::end(LINK_POINTS));
    s.actionPointTransforms = {1, 1, 1, 1};
    s.actionPointTracks = {0, 0, 0, 0};
    return s;
}

void CompositeContent::WriteSkeleton(uint32_t fileId, float height) {
    FixtureModel model;
    model.hasGeometry = false;
    model.skeleton = CompositeSkeleton(height);
    WriteExpanded(fileId, model);
}

FixtureGeoset CompositeSquare(float x, float y, float half) {
    FixtureGeoset square;
    // Skinned to the root transform, as parts must be to be combined.
    square.format = MODEL_VERTEX_POSITION | MODEL_VERTEX_GROUP | MODEL_VERTEX_NORMAL | MODEL_VERTEX_TEXCOORD0;
    square.vertexCount = 4;
    // Two triangles, then the same two with reversed winding, which makes both sides visible.
    square.indices[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : corners) {
        // Position, group, normal and texture coordinate, in step with the format flags above. The
        // group word is 0.0f, whose bits are also integer 0. With x = 10 and half = 2 the first
        // corner lies at x = 8 with u = 0, the second at x = 12 with u = 1.
        const float words[9] = {x + corner[0] * half, y + corner[1] * half, 0, 0, 0, 0, 1,
                                (corner[0] + 1) / 2,  (corner[1] + 1) / 2};
        const uint8_t* bytes = (const uint8_t*)words;
        square.vertices.insert(square.vertices.end(), bytes, bytes + sizeof words);
    }
    return square;
}

void CompositeContent::WritePart(uint32_t fileId, uint32_t classFlags, bool ownSkeleton, const FixtureGeoset* shape) {
    FixtureModel model;
    model.hasSkeleton = ownSkeleton;
    FixtureGeometry& g = model.geometry;
    // A part without its own skeleton names the shared one by the signatures CompositeSkeleton
    // sets; both must change together.
    g.skeletonSignature = ownSkeleton ? 0 : COMPOSITE_SKELETON_SIGNATURE;
    g.visSignature = ownSkeleton ? 0 : COMPOSITE_SKELETON_VIS_SIGNATURE;
    g.classFlags = classFlags;
    g.layered = {FixtureLayeredMtl{}};
    g.layered[0].shaders.clear();
    g.geosets = {shape ? *shape : FixtureFan(1)};
    WriteExpanded(fileId, model);
    // What the archive's file list shows (the download's stream); its expansion is there already.
    WriteStream(fileId, 0, {0});
}

CompositePlayerContent CompositeContent::PlayerContent(unsigned profession) {
    // Record 0 is an empty placeholder, because a record's index is its composite id and the real
    // ones start at 1.
    CompositePlayerContent content{profession, {}, {{0, 0, {}}}};
    WriteSkeleton();
    // Record 1 the skeleton; 2 face, 3 hair, 4 to 7 the body parts, 8 the emblem part.
    content.records.push_back({1, profession, {SKELETON_FILE}});
    // The order fixes the record ids: type 11 becomes record 2 and type 9 record 8. The lists
    // below repeat this pairing.
    const unsigned types[] = {11, 13, 3, 5, 6, 4, 9};
    uint32_t part = PART_FILE_BASE, texture = TEXTURE_FILE_BASE;
    for (unsigned i = 0; i < 7; ++i) {
        CompositeFileRecord record = {types[i], profession, {part}};
        WritePart(part++);
        // Four textures per part in steps of 2: the first part takes 0x31000 to 0x31006, the next
        // starts at 0x31008.
        for (unsigned k = 1; k <= 4; ++k, texture += 2) {
            record.files[k] = texture;
            // Odd slots get an opaque grey whose blue rises with the part number, 0xFF808082 for i
            // = 2; even slots get half-transparent white.
            WriteTexture(texture, k % 2 ? 0xFF808080u + i : 0x80FFFFFFu);
        }
        content.records.push_back(record);
    }
    content.lists = {{0, profession, 1, {1}}, {0, profession, 11, {2}}, {0, profession, 13, {3}},
                     {0, profession, 3, {4}}, {0, profession, 5, {5}},  {0, profession, 6, {6}},
                     {0, profession, 4, {7}}, {0, profession, 9, {8}}};
    return content;
}

void CompositeContent::Load(const CompositePlayerContent& content) {
    // One row is written, so only lists with row 0 reach the catalogue. It has to be in place
    // before CompositeInit loads it.
    WriteData(CompositeDataBytes(1, content.lists, content.records));
    CompositeInit();
}
