// Composite content for tests, benchmarks and the content kit: catalogues in their file format, solid-colour
// textures, a skeleton with the links' action points and parts drawn on it, written through the owner's archive.
#pragma once
#include <cstdint>
#include <vector>

#include "Composite/Data/CpsData.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/ModelFixtureChunks.h"

struct CompositeFileList {
    unsigned row, profession, type;
    std::vector<uint16_t> ids;
};

// The header's file mask follows the non-zero file ids.
struct CompositeFileRecord {
    unsigned type, profession;
    uint32_t files[CPS_FILE_SLOTS];
    uint32_t flags = 0; // CPS_FLAG_*
};

// The skeleton that composite parts draw on, with the links' action points: its description, and the signatures a
// part names it by.
constexpr uint32_t COMPOSITE_SKELETON_SIGNATURE = 0xC0, COMPOSITE_SKELETON_VIS_SIGNATURE = 0xC1;
FixtureSkeleton CompositeSkeleton(float height);

// An untextured square seen from both sides, lying in the model's x-y plane about (x, y).
FixtureGeoset CompositeSquare(float x, float y, float half);

std::vector<uint8_t> CompositeDataBytes(unsigned rows, const std::vector<CompositeFileList>& lists,
                                        const std::vector<CompositeFileRecord>& records);

// A player's content: its catalogue records 1 to 8 and lists (skeleton, face, hair, the four body parts, the
// emblem part) for race 0 and one profession, each part with a geometry and colour and mask layers.
struct CompositePlayerContent {
    unsigned profession;
    std::vector<CompositeFileList> lists;
    std::vector<CompositeFileRecord> records;
};

class CompositeContent {
public:
    static constexpr uint32_t SKELETON_FILE = 0x30000;
    static constexpr float SKELETON_HEIGHT = 72; // a link scale of 1

    // Writes the catalogue as the archive's file; the caller loads it (CompositeInit).
    void WriteData(const std::vector<uint8_t>& bytes, uint32_t fileId = CPS_DATA_FILE_ID);
    // A texture of one colour 0xAARRGGBB with levels from size down (DXT5 in a DDS file), in the stream (1 and 12
    // hold a model file's interface picture and its dye mask).
    void WriteTexture(uint32_t fileId, uint32_t color, ImgDims size = {64, 64}, unsigned levels = 1,
                      unsigned stream = 0);
    // An image of levels given as ARGB 8888, stored in a block format as the game's textures are, so that every
    // copy mode has its block path.
    void WriteImage(uint32_t fileId, uint8_t* const* argb, ImgDims size, unsigned levels, GrFormat format,
                    unsigned stream = 0);
    void WriteSkeleton(uint32_t fileId = SKELETON_FILE, float height = SKELETON_HEIGHT);
    // A part of the skeleton (or a model of its own) with geometry class flags; its shape a small fan unless given.
    void WritePart(uint32_t fileId, uint32_t classFlags = 0, bool ownSkeleton = false,
                   const FixtureGeoset* shape = nullptr);
    // The player content of a profession with its files; the caller adds items and writes the catalogue.
    CompositePlayerContent PlayerContent(unsigned profession);
    // Record by record (index = composite id) and with lists, the catalogue written and loaded.
    void Load(const CompositePlayerContent& content);

    virtual void WriteStream(uint32_t fileId, unsigned stream, const FixtureBytes& bytes) = 0;

protected:
    ~CompositeContent() = default;

private:
    void WriteExpanded(uint32_t fileId, const FixtureModel& model);
};
