/*
 * Turns a model's packed stream into its expanded and collision streams, and writes the pictures
 * of a UI impostor to streams of their own. BloatFile locks the packed stream and hands its bytes
 * to ModelFileBloat, which opens the source and both outputs, runs CExpander over the chunks and
 * saves both containers. A chunk that fails is logged while the others go on. BloatFile and
 * ModelFileBloat take the lock stripe of the file id. An impostor with a caller's context slot
 * needs two calls: the first expands, the second writes the pictures.
 */
#include <atomic>

#include "Base/Os/OsLock.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelExpand.h"
#include "Engine/Model/ModelExpandLocal.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelFileLocal.h"

// State of one expansion, created by ModelFileBloat and deleted by Finish. It outlives a call only
// for a UI impostor whose caller passed a slot; the second call then finds the source still open
// here.
struct ModelExpandContext {
    unsigned type;
    HRiff source;
    HFile mainFile;
    HRiff main;
    // Saved form of main. A count other than 0 also tells ModelFileBloat that the expansion is
    // done, so a resumed context is not expanded again.
    TArray<uint8_t> mainBytes;
    HFile collisionFile;
    HRiff collision;
    TArray<uint8_t> collisionBytes;
    char16_t name[FILE_ID_STREAM_PATH_CHARS];
    bool failed;
};

namespace {

#ifdef VANDREL_TEST_HOOKS
ModelFileBloatProc s_bloatForTest;
// Atomic because the count is raised before the lock is taken, and loaders of ids in different
// stripes may do so at the same time.
std::atomic<unsigned> s_bloatCount;
#endif

// One expansion per file id at a time: ids share a lock by their low bits, so two loaders of one id never
// write its streams at once.
constexpr unsigned LOCK_STRIPES = 16;
CCritSect s_idLocks[LOCK_STRIPES];

// Serves the failure log. No bytes give the seed back; a single byte 1 mixes in 1 ^ 4 = 5, so the
// seed becomes 0xA20B56F0 and, shifted, 0x4416ADE0.
uint32_t Checksum(const uint8_t* bytes, unsigned count) {
    uint32_t s = 0xA20B56F5;
    for (unsigned i = 0; i < count; ++i)
        s = (s ^ bytes[i] ^ ((uint32_t)bytes[i] << 2)) << 1;
    return s;
}

bool VersionOne(const uint8_t* data, unsigned bytes) {
    return bytes >= 4 && ReadLe32(data) == 1;
}

// Solids {u32 flags, u32 planes, planes × 16 bytes} must fill what follows {version 1, count > 0}.
bool SolidsFit(const uint8_t* data, unsigned bytes) {
    if (bytes < 8 || ReadLe32(data) != 1 || !ReadLe32(data + 4)) return false;
    uint64_t at = 8;
    for (uint32_t i = ReadLe32(data + 4); i; --i) {
        if (at + 8 > bytes) return false;
        // A solid with 6 planes takes 8 + 96 = 104 bytes, 112 with the chunk head. The sum is 64
        // bits wide so that a huge plane count cannot wrap.
        at += 8 + 16ull * ReadLe32(data + at + 4);
    }
    // The loop tests just the head of a solid before reading it, so the planes of the last one are
    // checked here. Bytes beyond it are accepted.
    return at <= bytes;
}

class CExpander {
public:
    CExpander(const char16_t* name, HRiff source, HRiff main, HRiff collision)
        : m_name(name), m_source(source), m_main(main), m_collision(collision) {}

    // The order matters: geometry and skeleton run first because their class flags, and the
    // cylinders found in the skeleton, go into the collision container afterwards. A missing
    // source chunk is skipped and is no failure.
    bool Run() {
        Chunk(
            MODEL_CHUNK_PACKED_GEOMETRY, m_main, MODEL_CHUNK_GEOMETRY,
            [this](const uint8_t* d, unsigned n, TArray<uint8_t>* o) {
                return ModelExpandGeometry(d, n, o, &m_geometryFlags) != 0;
            },
            &m_geometryFlags);
        // pair is captured by reference below, which holds because Chunk calls the procedure
        // before it returns.
        static const uint32_t copies[][2] = {{MODEL_CHUNK_PACKED_TEXTURE_PATHS, MODEL_CHUNK_TEXTURE_PATHS},
                                             {MODEL_CHUNK_PACKED_SOUND_PATHS, MODEL_CHUNK_SOUND_PATHS},
                                             {MODEL_CHUNK_PACKED_MATERIAL_PATHS, MODEL_CHUNK_MATERIAL_PATHS},
                                             {MODEL_CHUNK_PACKED_MODEL_PATHS, MODEL_CHUNK_MODEL_PATHS},
                                             {MODEL_CHUNK_PACKED_AUX, MODEL_CHUNK_AUX}};
        for (const auto& pair : copies)
            Chunk(pair[0], m_main, pair[1], [&pair](const uint8_t* d, unsigned n, TArray<uint8_t>* o) {
                if (!VersionOne(d, n)) return false;
                // The aux chunk keeps its version word; the path lists lose theirs.
                o->AddBytes(pair[1] == MODEL_CHUNK_AUX ? d : d + 4, pair[1] == MODEL_CHUNK_AUX ? n : n - 4);
                return true;
            });
        Chunk(
            MODEL_CHUNK_PACKED_SKELETON, m_main, MODEL_CHUNK_SKELETON,
            [this](const uint8_t* d, unsigned n, TArray<uint8_t>* o) {
                // m_skeleton is used again below for the skeleton files and the cylinders. The
                // flags are copied before the return, so that a failure report can show them.
                bool ok = ModelExpandSkeleton(m_name, m_source, d, n, o, &m_skeleton) != 0;
                m_skeletonFlags = m_skeleton.classFlags;
                return ok;
            },
            &m_skeletonFlags);
        if (m_skeleton.fileCount) {
            TArray<uint8_t>* files = RiffWriteChunkBegin(m_main, MODEL_CHUNK_SKELETON_FILES);
            IModelExpand::AppendLe32(files, m_skeleton.fileCount);
            files->AddBytes(m_skeleton.skeletonFiles.Ptr(), m_skeleton.skeletonFiles.Count());
            RiffWriteChunkEnd(m_main, MODEL_CHUNK_SKELETON_FILES);
        }

        // Written even if the source has neither geometry nor skeleton: the flags then keep their
        // initial 0 and the words are 1, 0, 0.
        TArray<uint8_t>* flags = RiffWriteChunkBegin(m_collision, MODEL_CHUNK_CLASS_FLAGS);
        IModelExpand::AppendLe32(flags, 1);
        IModelExpand::AppendLe32(flags, m_geometryFlags);
        IModelExpand::AppendLe32(flags, m_skeletonFlags);
        RiffWriteChunkEnd(m_collision, MODEL_CHUNK_CLASS_FLAGS);

        Chunk(MODEL_CHUNK_PACKED_COLLISION_SHAPES, m_collision, MODEL_CHUNK_COLLISION_SHAPES,
              [](const uint8_t* d, unsigned n, TArray<uint8_t>* o) {
                  // Too short for a version and a count: this is a success that adds no bytes.
                  // Otherwise version 2 is required, and 3 records copy 8 + 48 = 56 bytes; what
                  // follows them is dropped.
                  if (n < 8) return true;
                  uint64_t records = 16ull * ReadLe32(d + 4);
                  if (ReadLe32(d) != 2 || 8 + records > n) return false;
                  o->AddBytes(d, (unsigned)(8 + records));
                  return true;
              });
        if (m_skeleton.cylinderCount) {
            TArray<uint8_t>* cylinders = RiffWriteChunkBegin(m_collision, MODEL_CHUNK_BOUNDING_CYLINDERS);
            IModelExpand::AppendLe32(cylinders, 1);
            IModelExpand::AppendLe32(cylinders, m_skeleton.cylinderCount);
            cylinders->AddBytes(m_skeleton.cylinders.Ptr(), m_skeleton.cylinders.Count());
            RiffWriteChunkEnd(m_collision, MODEL_CHUNK_BOUNDING_CYLINDERS);
        }
        Chunk(MODEL_CHUNK_PACKED_SOLIDS, m_collision, MODEL_CHUNK_SOLIDS,
              [](const uint8_t* d, unsigned n, TArray<uint8_t>* o) {
                  if (n <= 4) return true;
                  if (!SolidsFit(d, n)) return false;
                  o->AddBytes(d, n);
                  return true;
              });
        return !m_failed;
    }

private:
    // Runs proc on one source chunk and gathers its result in one output chunk. The source stays
    // locked until the report is done, since the report takes a checksum of data. flags is a
    // pointer because proc sets the value during the call and it is read afterwards.
    template <typename Proc>
    void Chunk(uint32_t sourceId, HRiff output, uint32_t outputId, Proc proc, const uint32_t* flags = nullptr) {
        unsigned bytes = 0;
        const uint8_t* data = (const uint8_t*)RiffLockChunk(m_source, sourceId, &bytes);
        if (!data) return;
        TArray<uint8_t>* out = RiffWriteChunkBegin(output, outputId);
        bool ok = proc(data, bytes, out);
        RiffWriteChunkEnd(output, outputId);
        if (!ok) {
            ModelExpandReportFailure(m_name, sourceId, output, outputId, bytes, data, flags ? *flags : 0);
            // Recorded without stopping, so the remaining chunks are still expanded and saved.
            m_failed = true;
        }
        RiffUnlockChunk(m_source, sourceId);
    }

    const char16_t* m_name;
    HRiff m_source, m_main, m_collision;
    uint32_t m_geometryFlags = 0, m_skeletonFlags = 0;
    ModelExpandSkeletonResult m_skeleton = {};
    bool m_failed = false;
};

void Close(HRiff* riff) {
    if (*riff) HandleClose(*riff);
    *riff = nullptr;
}

void Close(HFile* file) {
    if (*file) HandleClose(*file);
    *file = nullptr;
}

void SaveTo(HRiff riff, TArray<uint8_t>* bytes, HFile file) {
    RiffSave(riff, bytes);
    FileWrite(file, bytes->Ptr(), bytes->Count());
}

// The way out for a context, which must not be used after this call. Handles may be null after a
// Begin that stopped halfway. The caller's slot is cleared, so a later call with it starts a new
// expansion.
bool Finish(ModelExpandContext* context, ModelExpandContext** caller) {
    bool ok = !context->failed;
    Close(&context->source);
    Close(&context->main);
    Close(&context->collision);
    Close(&context->mainFile);
    Close(&context->collisionFile);
    delete context;
    if (caller) *caller = nullptr;
    return ok;
}

// Opens the source and both outputs; false (nothing written) when the data are no model container or a stream
// cannot be opened.
bool Begin(ModelExpandContext* context, uint32_t fileId, const void* data, unsigned bytes) {
    context->type = RiffGetType(bytes, data);
    if (context->type != MODEL_FILE_TYPE && context->type != MODEL_FILE_TYPE_UI_IMPOSTOR) return false;
    context->source = RiffOpen(RIFF_OPEN_NO_COPY, bytes, data);
    if (!context->source) return false;
    context->mainFile = FileOpenArchive(nullptr, fileId, MODEL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
    context->collisionFile = FileOpenArchive(nullptr, fileId, MODEL_STREAM_COLLISION, FILE_OPEN_WRITE, nullptr);
    if (!context->mainFile || !context->collisionFile) return false;
    FileIdToPath(fileId, context->name);
    context->main = RiffCreate(context->type);
    context->collision = RiffCreate(MODEL_FILE_TYPE);
    return true;
}

// A picture chunk may open with a head {1, unused, 1, offset of the image}, which no texture reader knows: the
// stream gets the image that follows it. A chunk without such a head is copied whole.
constexpr unsigned PICTURE_HEAD_BYTES = 16;
// Returns how many bytes to skip, 0 for no head. An offset of 16 skips exactly the head; one below
// 16 or past the end is not taken as a head, so bytes - start in the caller cannot wrap.
unsigned PictureStart(const uint8_t* data, unsigned bytes) {
    if (bytes < PICTURE_HEAD_BYTES || ReadLe32(data) != 1 || ReadLe32(data + 8) != 1) return 0;
    const uint32_t offset = ReadLe32(data + 12);
    return offset >= PICTURE_HEAD_BYTES && offset <= bytes ? offset : 0;
}

// Streams 1 and 12 from chunks 4003 and 4010; 0 when 4003 is missing.
unsigned UnpackUiImpostor(uint32_t fileId, HRiff riff) {
    bool found = false;
    static const uint32_t chunks[][2] = {{MODEL_CHUNK_UI_IMPOSTOR, MODEL_STREAM_UI_IMPOSTOR},
                                         {MODEL_CHUNK_UI_IMPOSTOR_2, MODEL_STREAM_UI_IMPOSTOR_2}};
    for (const auto& chunk : chunks) {
        unsigned bytes = 0;
        const void* data = RiffLockChunk(riff, chunk[0], &bytes);
        if (!data) continue;
        if (HFile file = FileOpenArchive(nullptr, fileId, chunk[1], FILE_OPEN_WRITE, nullptr)) {
            const unsigned start = PictureStart((const uint8_t*)data, bytes);
            FileWrite(file, (const uint8_t*)data + start, bytes - start);
            HandleClose(file);
        }
        RiffUnlockChunk(riff, chunk[0]);
        found |= chunk[0] == MODEL_CHUNK_UI_IMPOSTOR;
    }
    return found;
}

} // namespace

void ModelExpandReportFailure(const char16_t* name, uint32_t chunkId, HRiff output, uint32_t outputId, unsigned bytes,
                              const uint8_t* data, uint32_t flags) {
    char16_t display[32];
    LogMsgA(LOG_TYPE_ERROR, "Model Decomp failed on '%S' chunk %u size %u flags %x",
            IModelFile::DisplayName(name, display, 32), chunkId, bytes, flags);
    LogMsgA(LOG_TYPE_ERROR, "checksum %x", Checksum(data, bytes));
    RiffWriteChunkBegin(output, outputId);
    RiffWriteChunkEnd(output, outputId);
}

// Writes the pictures straight from the packed stream, without expanding the model. The result is
// 1 when chunk 4003 was found, otherwise 0.
unsigned IMdlDecompUnpackUiImpostor(uint32_t fileId) {
    HFile file = FileOpenArchive(nullptr, fileId, MODEL_STREAM_PACKED, FILE_OPEN_READ, nullptr);
    unsigned bytes = 0;
    const void* data = file ? FileLock(file, &bytes) : nullptr;
    if (!data || !bytes) {
        LogMsgA(LOG_TYPE_ERROR, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
        if (data) FileUnlock(file, data);
        if (file) HandleClose(file);
        return 0;
    }
    unsigned found = 0;
    if (HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, bytes, data)) {
        found = UnpackUiImpostor(fileId, riff);
        // Closed before the unlock, because the container was opened on the locked bytes without a
        // copy.
        HandleClose(riff);
    }
    FileUnlock(file, data);
    HandleClose(file);
    return found;
}

// caller may be null, point to a null slot, or point to a context left by an earlier call. In the
// last case data and bytes are not read, as the source is already open.
bool ModelFileBloat(uint32_t fileId, const void* data, unsigned bytes, ModelExpandContext** caller) {
#ifdef VANDREL_TEST_HOOKS
    ++s_bloatCount;
    if (s_bloatForTest) return s_bloatForTest(fileId, data, bytes);
#endif
    // BloatFile already holds this stripe when it calls here, so the lock must let the same thread
    // enter twice.
    CCritSectScope scope(s_idLocks[fileId % LOCK_STRIPES]);
    ModelExpandContext* context = caller && *caller ? *caller : nullptr;
    if (!context) {
        context = new ModelExpandContext{};
        if (!Begin(context, fileId, data, bytes)) {
            context->failed = true;
            return Finish(context, caller);
        }
    }
    if (!context->mainBytes.Count()) {
        CExpander expander(context->name, context->source, context->main, context->collision);
        context->failed = !expander.Run();
        SaveTo(context->main, &context->mainBytes, context->mainFile);
        SaveTo(context->collision, &context->collisionBytes, context->collisionFile);
        // The first of an impostor's two calls ends here, with the streams saved and the context
        // handed over. The caller has to call again with the same slot, or the handles stay open.
        if (caller && context->type == MODEL_FILE_TYPE_UI_IMPOSTOR) {
            *caller = context;
            return !context->failed;
        }
    }
    if (context->type == MODEL_FILE_TYPE_UI_IMPOSTOR) UnpackUiImpostor(fileId, context->source);
    return Finish(context, caller);
}

// True means that the stream is there or that an expansion was run; chunks that failed show in the
// log, not in this result.
bool IModelFile::BloatFile(uint32_t fileId, unsigned missingStream) {
    CCritSectScope scope(s_idLocks[fileId % LOCK_STRIPES]);
    // Another loader may have expanded the file while this one waited.
    if (missingStream != MODEL_STREAM_PACKED && FileExistsId(nullptr, fileId, missingStream)) return true;
    HFile packed = FileOpenArchive(nullptr, fileId, MODEL_STREAM_PACKED, FILE_OPEN_READ, nullptr);
    if (!packed) return false;
    unsigned bytes = 0;
    const void* data = FileLock(packed, &bytes);
    // With a null slot the context is finished within the call, so its containers are closed
    // before data is unlocked.
    ModelFileBloat(fileId, data, bytes, nullptr);
    FileUnlock(packed, data);
    HandleClose(packed);
    return true;
}

#ifdef VANDREL_TEST_HOOKS
void ModelSetFileBloatForTest(ModelFileBloatProc proc) {
    s_bloatForTest = proc;
}

unsigned ModelFileBloatCountForTest() {
    return s_bloatCount;
}
#endif
