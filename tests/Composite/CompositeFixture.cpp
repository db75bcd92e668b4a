/*
 * Builds the bytes of a composite data file and writes such bytes into the content archive. The
 * little-endian layout is a one-byte row count, a table of id lists, then the records without a
 * count.
 */
#include "Composite/CompositeFixture.h"

#include "Base/Rtl/Handle.h"

static void Put16(std::vector<uint8_t>* out, unsigned value) {
    out->push_back((uint8_t)value);
    out->push_back((uint8_t)(value >> 8));
}

// Low half first: 0x00012345 becomes 45 23 01 00.
static void Put32(std::vector<uint8_t>* out, uint32_t value) {
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

std::vector<uint8_t> CompositeDataBytes(unsigned rows, const std::vector<CompositeFileList>& lists,
                                        const std::vector<CompositeFileRecord>& records) {
    std::vector<uint8_t> out{(uint8_t)rows};
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned profession = 0; profession < CPS_PROFESSIONS; ++profession) {
            for (unsigned type = 0; type < CPS_LIST_TYPES; ++type) {
                const CompositeFileList* found = nullptr;
                // The last list matching a cell wins; one with a row outside the table is dropped.
                for (const CompositeFileList& list : lists)
                    if (list.row == row && list.profession == profession && list.type == type) found = &list;
                // A cell without a list still writes a zero count, because only order identifies
                // cells.
                Put16(&out, found ? (unsigned)found->ids.size() : 0);
                for (unsigned i = 0; found && i < found->ids.size(); ++i)
                    Put16(&out, found->ids[i]);
            }
        }
    }
    for (const CompositeFileRecord& record : records) {
        uint32_t header = record.flags | record.profession << CPS_PROFESSION_SHIFT | record.type << CPS_TYPE_SHIFT;
        // Slot bits tell which files follow: slots 1 and 2 alone give 0x6 and two values.
        for (unsigned slot = 0; slot < CPS_FILE_SLOTS; ++slot)
            if (record.files[slot]) header |= 1u << slot;
        Put32(&out, header);
        for (uint32_t file : record.files)
            if (file) Put32(&out, file);
    }
    return out;
}

void CompositeFixture::WriteData(const std::vector<uint8_t>& bytes, uint32_t fileId) {
    HFile file = FileOpenArchive(content.archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
    // A failed open leaves only this function; the caller runs on.
    ASSERT_TRUE(file);
    FileWrite(file, bytes.data(), (unsigned)bytes.size());
    HandleClose(file);
}
