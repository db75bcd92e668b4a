// Model file loading: the file-data cache, opening (and expanding) the file, and filling the two records.
#include <cmath>
#include <type_traits>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFileLocal.h"

using namespace IModelFile;

namespace {

// Turns a model name into cached geometry and skeleton records. ModelFileLoad looks both up, puts
// missing ones into the cache empty, and opens the file only when at least one is new. The
// skeleton is read before the geometry, because its failure can trigger a new expansion and
// because the closing checks compare the geometry with it. Listed skeleton files go through
// ModelFileLoad again, with s_file.loading as the stack of skeletons in progress. Failures are
// logged, not returned, so callers look at the counts in the records.
constexpr unsigned CACHE_SLOTS = 256;
constexpr unsigned IMPOSTOR_MIN_INDICES = 300;
constexpr float IMPOSTOR_MIN_HEIGHT = 2.0f;

// The slots are set up on the first add. The hash must be the one ModelFileCacheFind uses, and
// duplicates are not looked for here: FindOrCreate searches first.
void CacheAdd(ModelFileData* record) {
    if (!s_file.cache.SlotCount()) s_file.cache.SetSlotCount(CACHE_SLOTS);
    s_file.cache.Add(record, PathKeyHash(record->m_name));
}

bool IsArchiveName(const char16_t* name) {
    return FileIdFromPath(name) != 0;
}

// Stream 2 of an archive name, else the loose file.
HFile OpenDirect(const char16_t* name, unsigned openFlags) {
    uint32_t fileId = FileIdFromPath(name);
    if (fileId) return FileOpenArchive(nullptr, fileId, MODEL_STREAM_EXPANDED, openFlags, nullptr);
    return FileOpen(name, openFlags, nullptr);
}

// An absent chunk needs no branch of its own, since ReadStringTable turns null into an empty
// table. The strings are copied, so they outlive the unlock.
void ReadStrings(HRiff riff, uint32_t chunkId, ModelStringTable* table) {
    unsigned bytes = 0;
    const void* chunk = RiffLockChunk(riff, chunkId, &bytes);
    ReadStringTable(chunk, bytes, table);
    if (chunk) RiffUnlockChunk(riff, chunkId);
}

// Parsers get only chunks that begin with the version they read.
bool VersionFits(const void* chunk, unsigned bytes) {
    // The length is tested first, so the version is not read from a chunk shorter than four bytes.
    return bytes >= 4 && ReadLe32(chunk) == MODEL_FILE_VERSION;
}

// The full name of a listed skeleton file; false when it cannot be one.
bool ListedName(const char16_t* listing, const char16_t* listed, char16_t* full) {
    // An archive name stands for itself and does not depend on the listing file's folder. The
    // buffer behind full must hold MAX_PATH characters.
    if (IsArchiveName(listed)) {
        StrCopy(full, listed, MAX_PATH);
        return true;
    }
    if (!PathIsRelative(listed)) return false;
    char16_t folder[MAX_PATH];
    PathRemoveFilename(folder, MAX_PATH, listing);
    // A listing name without a folder gives nothing to prepend, so the listed path is already
    // complete.
    if (!*folder) {
        StrCopy(full, listed, MAX_PATH);
        return true;
    }
    return PathFromStringInDir(full, listed, MAX_PATH, folder) != 0;
}

bool IsLoading(const ModelFileData* record) {
    // The list is as long as the nesting is deep. A null record, meaning a file that is not cached
    // yet, matches no entry.
    for (unsigned i = 0; i < s_file.loading.Count(); ++i)
        if (s_file.loading[i] == record) return true;
    return false;
}

// Loads the skeleton files the skeleton lists into its lineage.
unsigned LoadListed(ModelSkeleton* skeleton, const char16_t* name) {
    for (unsigned i = 0; i < skeleton->m_lineageCount; ++i) {
        const char16_t* listed = skeleton->m_skelFiles.strings[i];
        char16_t full[MAX_PATH];
        // Set again in each round, because the nested load below leaves its own name there and
        // Refuse would then log the wrong file.
        s_file.currentFileName = name;
        if (!ListedName(name, listed, full)) {
            Refuse(MODEL_LOAD_SKELETON_FILE, "listed skeleton file %u is no relative path", i);
        } else if (IsLoading(ModelFileCacheFind(MODEL_FILE_KIND_SKELETON, full))) {
            // If A lists B and B lists A, B's load arrives here with A still on the loading stack,
            // and the recursion ends.
            Refuse(MODEL_LOAD_SKELETON_FILE, "listed skeleton file %u lists this file", i);
        } else {
            ModelSkeleton* entry = nullptr;
            ModelFileLoad(full, nullptr, &entry, nullptr);
            // ReadSequences refuses a skeleton without sequences, so a count of 0 means the entry
            // was not read in full.
            if (entry->m_seqCount) {
                // The lineage holds a reference of its own on each entry.
                ModelFileDataAddRef(entry);
                skeleton->m_lineage[i] = entry;
                continue;
            }
            // A failed record that nobody holds is not kept, so the next load reads the file again.
            if (!entry->m_instanceCount) ModelFileDataDestroy(entry);
        }
        // One bad entry fails the whole skeleton. The log gets the specific code, while the caller
        // needs only a nonzero one to start the retry in ModelFileLoad.
        ModelFileLogLoadFailure(name, MODEL_LOAD_SKELETON_FILE);
        ModelSkeletonFreeData(skeleton);
        return MODEL_LOAD_TRAILING;
    }
    return MODEL_LOAD_OK;
}

unsigned LoadSkeleton(ModelSkeleton* skeleton, const char16_t* name, HRiff riff) {
    s_file.currentFileName = name;
    // The string tables come before the skeleton chunk, because its parser checks sound path,
    // model path and skeleton file indices against their counts.
    ReadStrings(riff, MODEL_CHUNK_SOUND_PATHS, &skeleton->m_soundPaths);
    ReadStrings(riff, MODEL_CHUNK_SKELETON_FILES, &skeleton->m_skelFiles);
    ReadStrings(riff, MODEL_CHUNK_MODEL_PATHS, &skeleton->m_modelPaths);
    skeleton->m_lineageCount = skeleton->m_skelFiles.count;
    // Zeroed, so that slots not reached before a failure read as null.
    if (skeleton->m_lineageCount)
        skeleton->m_lineage = (ModelSkeleton**)MemAlloc(skeleton->m_lineageCount * (unsigned)sizeof(ModelSkeleton*),
                                                        MEM_ZERO, __FILE__, __LINE__);
    unsigned bytes = 0;
    const void* chunk = RiffLockChunk(riff, MODEL_CHUNK_SKELETON, &bytes);
    // A file without this chunk is no failure here: its listed files are still loaded, and the
    // skeleton keeps no sequences.
    if (chunk) {
        unsigned code = VersionFits(chunk, bytes) ? ModelFileReadSkeleton(skeleton, chunk, bytes) : MODEL_LOAD_VERSION;
        RiffUnlockChunk(riff, MODEL_CHUNK_SKELETON);
        if (code) {
            ModelFileLogLoadFailure(name, code);
            ModelSkeletonFreeData(skeleton);
            // The parser may have overwritten the cylinders before it failed, so the default
            // bounds are put back.
            SetDefaultCylinders(skeleton);
            return code;
        }
    }
    // Pushed before the listed files load and popped after. Nested loads remove their own entries,
    // so the last one is this skeleton again.
    s_file.loading.Add(skeleton);
    unsigned code = LoadListed(skeleton, name);
    s_file.loading.Trunc(s_file.loading.Count() - 1);
    return code;
}

} // namespace

ModelFileData* ModelFileCacheFind(uint32_t kind, const char16_t* name) {
    return s_file.cache.FindIf(PathKeyHash(name), [kind, name](const ModelFileData* record) {
        // The kind must match too, since the geometry and the skeleton of one file have the same
        // name and hash.
        return record->m_kind == kind && PathKeyEqual(record->m_name, name);
    });
}

bool ModelFileCacheContains(uint32_t kind, const char16_t* name) {
    return ModelFileCacheFind(kind, name) != nullptr;
}

void ModelFileLogLoadFailure(const char16_t* name, unsigned code) {
    char16_t shown[MAX_PATH];
    LogMsgA(LOG_TYPE_ERROR, "Model: load failed on '%S' (%u)", DisplayName(name, shown, MAX_PATH), code);
}

HFile ModelFileOpenExpanded(const char16_t* name, unsigned openFlags) {
    HFile file = OpenDirect(name, openFlags);
    // Only a failed read of an archive name leads to an expansion, followed by one more open.
    // Loose files and opens for writing return as they are.
    if (file || (openFlags & FILE_OPEN_WRITE) || !IsArchiveName(name)) return file;
    return BloatFile(FileIdFromPath(name), MODEL_STREAM_EXPANDED) ? OpenDirect(name, openFlags) : nullptr;
}

namespace {

template <typename Record> Record* FindOrCreate(uint32_t kind, const char16_t* name, Record** made) {
    auto* record = static_cast<Record*>(ModelFileCacheFind(kind, name));
    // On a hit made stays untouched, which is how ModelFileLoad knows there is nothing to fill.
    if (record) return record;
    if constexpr (std::is_same_v<Record, ModelGeometry>)
        record = ModelGeometryCreate(name);
    else
        record = ModelSkeletonCreate(name);
    // Cached before its data are read. Later loads of the name find this record, even if it stayed
    // empty, and do not read the file again.
    CacheAdd(record);
    *made = record;
    return record;
}

HRiff OpenContainer(const char16_t* name, const void* data, unsigned bytes) {
    unsigned type = RiffGetType(bytes, data);
    // The container is opened without a copy, so the file data must stay locked until it is
    // closed.
    HRiff riff = type == MODEL_FILE_TYPE || type == MODEL_FILE_TYPE_UI_IMPOSTOR
                     ? RiffOpen(RIFF_OPEN_NO_COPY, bytes, data)
                     : nullptr;
    if (!riff) {
        char16_t shown[MAX_PATH];
        LogMsgA(LOG_TYPE_ERROR, "Model: invalid model file '%S'", DisplayName(name, shown, MAX_PATH));
    }
    return riff;
}

void LoadGeometry(ModelGeometry* geometry, const char16_t* name, HRiff riff) {
    s_file.currentFileName = name;
    ReadStrings(riff, MODEL_CHUNK_TEXTURE_PATHS, &geometry->m_texPaths);
    ReadStrings(riff, MODEL_CHUNK_MATERIAL_PATHS, &geometry->m_mtlPaths);
    unsigned bytes = 0;
    const void* chunk = RiffLockChunk(riff, MODEL_CHUNK_GEOMETRY, &bytes);
    // A chunk of length 0 fails VersionFits and is logged as a wrong version, whereas LoadSkeleton
    // lets an absent chunk pass.
    unsigned code = VersionFits(chunk, bytes) ? ModelFileReadGeometry(geometry, chunk, bytes) : MODEL_LOAD_VERSION;
    if (chunk) RiffUnlockChunk(riff, MODEL_CHUNK_GEOMETRY);
    if (code) {
        ModelFileLogLoadFailure(name, code);
        ModelGeometryFreeData(geometry);
    }
    // Set after the failure branch, so that freeing the data does not take the flag along.
    if (!IsArchiveName(name)) geometry->m_geometryFlags |= MODEL_GEOMETRY_FLAG_LOOSE_FILE;
}

// Emitters and streak emitters are visited while the bone pass walks the bones' action points, so each must
// sit on one of them.
void CheckActionPoints(ModelGeometry* geometry, const char16_t* name, const ModelSkeleton* skeleton) {
    // Adds up the action points the bones carry, bits 8 to 12 of their flags. Flags 0x201 and
    // 0x300 give 2 + 3 = 5, so emitters may name points 0 to 4.
    uint32_t visited = 0;
    for (unsigned i = 0; i < skeleton->m_geoAnimCount; ++i)
        visited += (skeleton->m_bones[i].flags >> 8) & 0x1F;
    s_file.currentFileName = name;
    unsigned code = MODEL_LOAD_OK;
    for (unsigned i = 0; i < geometry->m_emitterCount && !code; ++i) {
        uint32_t point = ReadLe32(geometry->m_emitters + 80 * i + 16);
        if (point >= visited)
            code = Refuse(MODEL_LOAD_CLOUDS, "emitter %u on action point %u of %u (emitterIndex == m_emitterCount)", i,
                          point, visited);
    }
    for (unsigned i = 0; i < geometry->m_streakCount && !code; ++i) {
        const uint8_t* emitter = geometry->m_streakEmitters + 84 * i;
        uint32_t start = ReadLe32(emitter + 12), end = ReadLe32(emitter + 16);
        if (start >= visited || end >= visited)
            code = Refuse(MODEL_LOAD_STREAKS,
                          "streak emitter %u on action points %u, %u of %u (streakEmitterIndex == m_streakCount)", i,
                          start, end, visited);
    }
    if (!code) return;
    ModelFileLogLoadFailure(name, code);
    // The loose-file flag describes where the record came from, not its data, so it is carried
    // over the freeing.
    uint32_t flags = geometry->m_geometryFlags & MODEL_GEOMETRY_FLAG_LOOSE_FILE;
    ModelGeometryFreeData(geometry);
    geometry->m_geometryFlags = flags;
}

// A simple model, or one too flat for a picture from the side, draws no impostor.
void CheckImpostor(const ModelGeometry* geometry, ModelSkeleton* skeleton) {
    // Geometry that failed or was just freed has no headers and gives no ground to change the
    // flag.
    if (!geometry->m_geoHdrs || !(skeleton->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR)) return;
    uint64_t parts = (uint64_t)geometry->m_geoCount + geometry->m_cloudCount + geometry->m_cloths.count +
                     geometry->m_lightningCount + geometry->m_streakSystemCount;
    uint64_t indices = 0;
    for (unsigned i = 0; i < geometry->m_geoCount; ++i)
        indices += geometry->m_geoHdrs[i].indexCount[2];
    // One part with 299 indices is simple. One part with 300, or two parts with ten each, is not.
    bool simple = indices < IMPOSTOR_MIN_INDICES && parts < 2;
    const float* cylinder = skeleton->m_cylinders[0];
    if (simple || std::fabs(cylinder[1] - cylinder[2]) < IMPOSTOR_MIN_HEIGHT)
        skeleton->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_IMPOSTOR;
}

} // namespace

void ModelFileLoad(const char16_t* name, ModelGeometry** geometry, ModelSkeleton** skeleton, HFile* openFile) {
    if (openFile) *openFile = nullptr;
    ModelGeometry* newGeometry = nullptr;
    ModelSkeleton* newSkeleton = nullptr;
    if (geometry) *geometry = FindOrCreate(MODEL_FILE_KIND_GEOMETRY, name, &newGeometry);
    if (skeleton) *skeleton = FindOrCreate(MODEL_FILE_KIND_SKELETON, name, &newSkeleton);
    // Records found in the cache are not read again, and openFile then stays null.
    if (!newGeometry && !newSkeleton) return;

    HFile file = ModelFileOpenExpanded(name, FILE_OPEN_READ);
    if (!file) return;
    unsigned bytes = 0;
    const void* data = FileLock(file, &bytes);
    HRiff riff = OpenContainer(name, data, bytes);
    if (riff && newSkeleton && LoadSkeleton(newSkeleton, name, riff)) {
        char16_t shown[MAX_PATH];
        LogMsgA(LOG_TYPE_PERF, "Model: rebloating '%S'", DisplayName(name, shown, MAX_PATH));
        ModelSkeletonFreeData(newSkeleton);
        // Closed before the unlock, because the container reads straight from the locked bytes.
        HandleClose(riff);
        FileUnlock(file, data);
        // The expansion rewrites stream 2, so the file is opened anew after it.
        HandleClose(file);
        if (IsArchiveName(name)) BloatFile(FileIdFromPath(name), MODEL_STREAM_PACKED);
        file = OpenDirect(name, FILE_OPEN_READ);
        if (!file) return;
        data = FileLock(file, &bytes);
        riff = OpenContainer(name, data, bytes);
        // The result is ignored: there is one retry, and a second failure leaves the skeleton
        // without data.
        if (riff) LoadSkeleton(newSkeleton, name, riff);
    }
    if (riff && newGeometry) LoadGeometry(newGeometry, name, riff);
    // The two are compared only when both were filled by this call. CheckActionPoints goes first,
    // as it may free the geometry that CheckImpostor looks at.
    if (riff && newGeometry && newSkeleton && newSkeleton->m_seqCount) {
        CheckActionPoints(newGeometry, name, newSkeleton);
        CheckImpostor(newGeometry, newSkeleton);
    }
    HandleCloseSafe(riff);
    FileUnlock(file, data);
    // The handle passes to a caller that asked for it, who must then close it.
    if (openFile)
        *openFile = file;
    else
        HandleClose(file);
}

void ModelFileLoadMany(unsigned count, const char16_t* const* names, ModelGeometry** geometries) {
    TArray<HFile> files;
    files.SetCountExact(count);
    // All files are opened first, so missing expansions are made before the first parse. The
    // handles only show that a file exists, since ModelFileLoad opens its own.
    for (unsigned i = 0; i < count; ++i)
        files[i] = ModelFileOpenExpanded(names[i], FILE_OPEN_READ);
    for (unsigned i = 0; i < count; ++i) {
        geometries[i] = nullptr;
        if (!files[i]) continue;
        ModelGeometry* geometry;
        ModelFileLoad(names[i], &geometry, nullptr, nullptr);
        // One reference per slot, so a name given twice yields the same record with two
        // references.
        ModelFileDataAddRef(geometry);
        HandleClose(files[i]);
        // Geometry without any of these parts counts as failed: its reference is given back and
        // the slot stays null.
        if (geometry->m_geoCount || geometry->m_cloudCount || geometry->m_cloths.count || geometry->m_lightningCount ||
            geometry->m_streakSystemCount)
            geometries[i] = geometry;
        else
            ModelFileDataRelease(geometry, true);
    }
}
