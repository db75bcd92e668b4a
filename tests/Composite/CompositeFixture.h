// Composite catalogues in their file format, written into a temporary content archive.
#pragma once
#include <cstdint>
#include <vector>

#include "Composite/Data/CpsData.h"
#include "Support/ContentArchive.h"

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

std::vector<uint8_t> CompositeDataBytes(unsigned rows, const std::vector<CompositeFileList>& lists,
                                        const std::vector<CompositeFileRecord>& records);

struct CompositeFixture {
    // Writes the catalogue as the archive's file; the caller loads it (CompositeInit).
    void WriteData(const std::vector<uint8_t>& bytes, uint32_t fileId = CPS_DATA_FILE_ID);
    ContentArchive content;
};
