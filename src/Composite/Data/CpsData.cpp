/*
 * Reads the binary composite catalogue into memory and answers lookups on it. Parsing fills three
 * arrays: item records, whose index is their id, rows of list counts and offsets, and one pool of
 * 16-bit entries those offsets point into. CompositeInit has to run before the lookups are of use;
 * a failed load leaves the catalogue empty. CpsDataGetItem asserts that an id is valid, while the
 * Composite functions taking ids tolerate unknown ones. Returned pointers lead into the arrays, so
 * they must not be kept across another load.
 */
#include "Composite/Data/CpsData.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Types.h"
#include "Composite/Composite.h"
#include "Const/ConstChar.h"

namespace {
constexpr unsigned LISTS_PER_ROW = CPS_PROFESSIONS * CPS_LIST_TYPES;

struct CpsDataRow {
    uint16_t count[CPS_PROFESSIONS][CPS_LIST_TYPES];
    uint16_t start[CPS_PROFESSIONS][CPS_LIST_TYPES]; // into the pool
};

struct CpsDataCatalogue {
    TArray<CpsDataItem> items;
    TArray<CpsDataRow> rows; // one per appearance race
    TArray<uint16_t> pool;
};

CpsDataCatalogue s_data;

constexpr uint32_t FILE_ID_RESERVED_BIT = 0x80000000u;
// For slots marked true, CompositeEnumAllFiles also lists the file id that follows the stored one.
constexpr bool s_fileFlags[CPS_FILE_SLOTS] = {false, true, true, true, true, false, true, true, true, true, false};
// The file stores no list count per row, so changing either factor would make Parse misread
// everything after the first row.
static_assert(LISTS_PER_ROW == 220);

void Clear() {
    s_data.items.Trunc(0);
    s_data.rows.Trunc(0);
    s_data.pool.Trunc(0);
}

// Layout, little-endian: one byte with the row count; for each row, profession and type a 16-bit
// count and that many 16-bit entries; then item records up to the end. A false return can leave
// the arrays partly filled, which CpsDataParse cleans up.
bool Parse(const uint8_t* bytes, unsigned size) {
    const uint8_t* at = bytes;
    const uint8_t* end = bytes + size;
    if (at == end) return false;
    unsigned rows = *at++;
    s_data.rows.SetCount(rows);
    for (unsigned row = 0; row < rows; ++row) {
        CpsDataRow& r = s_data.rows[row];
        for (unsigned profession = 0; profession < CPS_PROFESSIONS; ++profession) {
            for (unsigned type = 0; type < CPS_LIST_TYPES; ++type) {
                if (end - at < 2) return false;
                unsigned n = ReadLe16(at);
                at += 2;
                // Checked before anything is added: a count of 3 needs 6 more bytes.
                if ((size_t)(end - at) < 2u * n) return false;
                // A u16 offset cannot reach past 65,535 entries; such a pool is not a catalogue this client reads.
                if (s_data.pool.Count() + n > 0xffff) return false;
                r.count[profession][type] = (uint16_t)n;
                // The offset is taken before the entries are appended. If the first two lists have
                // 3 and 2 entries, they start at 0 and 3.
                r.start[profession][type] = (uint16_t)s_data.pool.Count();
                for (unsigned i = 0; i < n; ++i, at += 2)
                    s_data.pool.Add(ReadLe16(at));
            }
        }
    }
    // One to three leftover bytes are too short for a header and are ignored.
    while (end - at >= 4) {
        CpsDataItem item = {ReadLe32(at), {}};
        at += 4;
        for (unsigned slot = 0; slot < CPS_FILE_SLOTS; ++slot) {
            // Only slots whose header bit is set have an id in the file: low bits 101 mean two ids
            // follow, for slots 0 and 2. The others keep the zero from the initialiser, meaning
            // absent.
            if (!(item.header & 1u << slot)) continue;
            if (end - at < 4) return false;
            item.file[slot] = ReadLe32(at);
            at += 4;
            // Ids with the reserved bit name no archive file: the slot counts as absent.
            if (item.file[slot] & FILE_ID_RESERVED_BIT) {
                LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "Composite %u: file id %#x of slot %u left out",
                            s_data.items.Count(), item.file[slot], slot);
                item.file[slot] = 0;
            }
        }
        // Records are added even when a slot was dropped, since leaving one out would shift the
        // ids of all that follow.
        s_data.items.Add(item);
    }
    return true;
}

// Id 0 stands for no composite, although a record is stored at that index. On an empty catalogue
// every id fails.
bool InRange(unsigned id) {
    return id && id < s_data.items.Count();
}
} // namespace

// Replaces the whole catalogue or leaves it empty, so lookups never see half of a damaged file.
bool CpsDataParse(const uint8_t* bytes, unsigned size) {
    Clear();
    if (Parse(bytes, size)) return true;
    Clear();
    return false;
}

void CpsDataLoad(uint32_t fileId) {
    Clear();
    // The archive's content is the user's: a damaged file stays, and the game goes on without composites.
    HFile file = FileHasDefaultArchive() ? FileOpenId(fileId, FILE_OPEN_READ | FILE_OPEN_READONLY, nullptr) : nullptr;
    if (!file) {
        LogMsgA(LOG_TYPE_ERROR, "Failed to open composite data file");
        return;
    }
    unsigned bytes = 0;
    const void* data = FileLock(file, &bytes);
    if (!data)
        LogMsgA(LOG_TYPE_ERROR, "Failed to read composite data file");
    else if (!CpsDataParse((const uint8_t*)data, bytes))
        LogMsgA(LOG_TYPE_ERROR, "Failed to parse composite data file (corrupt)");
    if (data) FileUnlock(file, data);
    HandleClose(file);
}

const CpsDataItem* CpsDataGetItem(unsigned id) {
    ASSERT(id != 0);
    ASSERT(id < s_data.items.Count());
    return &s_data.items[id];
}

// The array includes record 0, so an index into it equals the id.
const CpsDataItem* CpsDataGetItems(unsigned* count) {
    ASSERT(count);
    *count = s_data.items.Count();
    return s_data.items.Ptr();
}

// If the row has no entries for this profession and type, the row of the profession's chapter is
// used instead: chapter 3 reads row 2, chapter 0 reads row 0. A null return comes with a count of
// 0.
const uint16_t* CpsDataGetList(unsigned type, unsigned row, unsigned profession, unsigned* count) {
    ASSERT(profession < CPS_PROFESSIONS);
    ASSERT(type < CPS_LIST_TYPES);
    ASSERT(count);
    *count = 0;
    unsigned rows = s_data.rows.Count();
    if (row >= rows) return nullptr;
    if (!s_data.rows[row].count[profession][type]) {
        unsigned chapter = ConstCharGetProfessionChapter(profession);
        row = chapter ? chapter - 1 : 0;
        // Row 0 exists here, because the check above has already returned when there are no rows.
        if (row >= rows) row = 0;
    }
    const CpsDataRow& r = s_data.rows[row];
    *count = r.count[profession][type];
    return *count ? s_data.pool.Ptr() + r.start[profession][type] : nullptr;
}

bool CpsDataIsTextureFile(unsigned slot) {
    ASSERT(slot < arrsize(s_fileFlags));
    return s_fileFlags[slot];
}

void CpsDataGetPath(uint32_t fileId, char16_t* path, unsigned pathLength) {
    ASSERT(fileId);
    ASSERT(!(fileId & FILE_ID_RESERVED_BIT));
    // FileIdToPath is given no length, so the buffer size has to be checked here.
    ASSERT(pathLength >= FILE_ID_PATH_CHARS);
    FileIdToPath(fileId, path);
}

void CompositeInit() {
    CpsDataLoad(CPS_DATA_FILE_ID);
}

const uint16_t* CompositeDataGetList(unsigned type, unsigned row, unsigned profession, unsigned* count) {
    return CpsDataGetList(type, row, profession, count);
}

// Counts what CpsDataGetList would return, including its fallback to the chapter's row.
unsigned CompositeGetChoiceCount(unsigned kind, unsigned race, unsigned profession) {
    unsigned count;
    CpsDataGetList(kind, race, profession, &count);
    return count;
}

unsigned CompositeDataGetType(unsigned id) {
    return InRange(id) ? s_data.items[id].header >> CPS_TYPE_SHIFT : CPS_LIST_TYPES;
}

bool CompositeDataIsItem(unsigned id) {
    // The range check cannot be dropped: for unknown ids CompositeDataGetType returns
    // CPS_LIST_TYPES, which is no real type but could pass this comparison.
    return InRange(id) && CompositeDataGetType(id) >= CPS_TYPE_FIRST_ITEM;
}

bool CompositeDataMatches(unsigned id, unsigned profession, unsigned type) {
    if (!InRange(id)) return false;
    uint32_t header = s_data.items[id].header;
    return header >> CPS_TYPE_SHIFT == type && (header >> CPS_PROFESSION_SHIFT & 0xf) == profession;
}

// Appends to the list without clearing it or removing duplicates. Dev records are skipped, while
// non-item ones are logged and still added.
void CompositeEnumManifestFiles(unsigned idCount, const uint32_t* ids, TArray<uint32_t>* files) {
    ASSERT(!idCount || ids);
    ASSERT(files);
    for (unsigned i = 0; i < idCount; ++i) {
        // Ids come from item files: one naming no record is left out.
        if (!InRange(ids[i])) {
            LogMsgA(LOG_TYPE_ERROR, "Composite %u requested for manifest is not in the catalogue", ids[i]);
            continue;
        }
        const CpsDataItem& item = s_data.items[ids[i]];
        if (item.header & CPS_FLAG_DEV) continue;
        if (item.header >> CPS_TYPE_SHIFT < CPS_TYPE_FIRST_ITEM)
            LogMsgA(LOG_TYPE_PERF, "Non-item composite %u requested for manifest", ids[i]);
        for (uint32_t file : item.file) {
            if (file) files->Add(file);
        }
    }
}

void CompositeEnumAllFiles(TArray<uint32_t>* files) {
    ASSERT(files);
    for (unsigned id = 1; id < s_data.items.Count(); ++id) {
        const CpsDataItem& item = s_data.items[id];
        if (item.header & CPS_FLAG_DEV) continue;
        for (unsigned slot = 0; slot < CPS_FILE_SLOTS; ++slot) {
            if (!item.file[slot]) continue;
            files->Add(item.file[slot]);
            // A flagged slot holding 500 adds 500 and 501, an unflagged one only 500.
            if (s_fileFlags[slot]) files->Add(item.file[slot] + 1);
        }
    }
}
