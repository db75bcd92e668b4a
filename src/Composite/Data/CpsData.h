// The composite catalogue: per appearance race, profession and list type the composite ids that exist, and the
// composite records (header word and file ids), loaded once from the content archive.
#pragma once
#include <cstdint>

constexpr uint32_t CPS_DATA_FILE_ID = 13290;
constexpr unsigned CPS_PROFESSIONS = 11;
constexpr unsigned CPS_LIST_TYPES = 20;
constexpr unsigned CPS_FILE_SLOTS = 11;

// Header bits of a record.
constexpr uint32_t CPS_FILE_MASK = 0x7ff;
constexpr uint32_t CPS_FLAG_DYE_WITHOUT_MASK = 1u << 11;
constexpr uint32_t CPS_FLAG_OVERLAY = 1u << 14;
constexpr uint32_t CPS_FLAG_DEV = 1u << 17;
constexpr unsigned CPS_PROFESSION_SHIFT = 18;
constexpr unsigned CPS_TYPE_SHIFT = 22;
constexpr unsigned CPS_TYPE_FIRST_ITEM = 14; // types from here on are item components, below base parts

struct CpsDataItem {
    uint32_t header;
    uint32_t file[CPS_FILE_SLOTS]; // 0 where the slot is absent
};

// Replaces the catalogue with the file's; a missing or damaged file leaves it empty (logged).
void CpsDataLoad(uint32_t fileId);
// Replaces the catalogue with these bytes; false (and an empty catalogue) when they end inside a list or a
// record's file ids.
bool CpsDataParse(const uint8_t* bytes, unsigned size);
const CpsDataItem* CpsDataGetItem(unsigned id);
const CpsDataItem* CpsDataGetItems(unsigned* count); // record 0 included
// The composite ids of a list type, falling back to the profession's chapter row when this row's list is empty.
const uint16_t* CpsDataGetList(unsigned type, unsigned row, unsigned profession, unsigned* count);
bool CpsDataIsTextureFile(unsigned slot); // whose next file id is the reduced-resolution companion
void CpsDataGetPath(uint32_t fileId, char16_t* path, unsigned pathLength);
