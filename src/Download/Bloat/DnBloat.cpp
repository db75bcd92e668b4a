/*
 * Classifies a received file by its first bytes and runs the expander for its type. Raw and chunk
 * 8 files pass untouched, server maps and unknown chunk files are refused, and the rest go to the
 * image, map or model code. An expander that needs several calls leaves its state in a DnBloatJob,
 * which lives on the heap between calls and is freed once no expander state is left in it.
 */
#include <atomic>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/Riff.h"
#include "Download/Bloat/DnBloat.h"
#include "Download/Bloat/DnBloatForTest.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"

namespace {

constexpr uint32_t DN_BLOAT_MAGIC_ATEX = 0x58455441; // "ATEX"
constexpr uint32_t DN_BLOAT_MAGIC_ATTX = 0x58545441; // "ATTX"
constexpr unsigned DN_BLOAT_RIFF_HEADER_BYTES = 5;

#ifdef VANDREL_TEST_HOOKS
std::atomic<DnBloatExpanderForTest> s_testExpanders[DN_BLOAT_TYPE_INVALID];
#endif

} // namespace

// What the expander of a type keeps between calls; one of them is set.
struct DnBloatJob {
    ImgAtexJob* atex;
    ModelExpandContext* model;
#ifdef VANDREL_TEST_HOOKS
    void* test;
#endif
};

DnBloatFileType DnBloatGetFileType(unsigned bytes, const void* data) {
    switch (RiffGetType(bytes, data)) {
    case 0: break;
    case 1: return DN_BLOAT_TYPE_SERVER_MAP;
    case 2: return DN_BLOAT_TYPE_MODEL;
    case 3: return DN_BLOAT_TYPE_MAP;
    case 5: return DN_BLOAT_TYPE_MODEL2;
    case 8: return DN_BLOAT_TYPE_CHUNK8;
    default: return DN_BLOAT_TYPE_INVALID;
    }
    // Too short to hold a magic word, so it is stored as it came.
    if (bytes < 4) return DN_BLOAT_TYPE_RAW;
    uint32_t magic = ReadLe32(data);
    // A chunk file whose type byte no reader knows.
    if (magic == RIFF_SIGNATURE && bytes >= DN_BLOAT_RIFF_HEADER_BYTES) return DN_BLOAT_TYPE_INVALID;
    if (magic == DN_BLOAT_MAGIC_ATEX) return DN_BLOAT_TYPE_ATEX;
    if (magic == DN_BLOAT_MAGIC_ATTX) return DN_BLOAT_TYPE_ATTX;
    return DN_BLOAT_TYPE_RAW;
}

unsigned DnBloatFileKind(unsigned bytes, const void* data) {
    // Only maps carry scheduling flags; the other types, models included, give 0.
    return DnBloatGetFileType(bytes, data) == DN_BLOAT_TYPE_MAP ? DN_BLOAT_KIND_CLIENT_CONTEXT | DN_BLOAT_KIND_HEAVY
                                                                : 0;
}

void DnBloatFile(uint32_t fileId, unsigned bytes, const void* data, bool* failed, TArray<uint8_t>* output,
                 DnBloatJob** job) {
    *failed = false;
    DnBloatFileType type = DnBloatGetFileType(bytes, data);
    if (type == DN_BLOAT_TYPE_RAW || type == DN_BLOAT_TYPE_CHUNK8) return;
    // Content, not a program fault: refused like a failed expansion.
    if (type == DN_BLOAT_TYPE_SERVER_MAP || type == DN_BLOAT_TYPE_INVALID) {
        LogMsgA(LOG_TYPE_ERROR, "Bloating %#x: %s", fileId,
                type == DN_BLOAT_TYPE_SERVER_MAP ? "Server map" : "Invalid riff type");
        *failed = true;
        return;
    }
    DnBloatJob local = {};
    // The first call works on the local job; later calls go on with the one in the caller's slot.
    // Without a slot the expanders get null and have nowhere to leave state.
    DnBloatJob* state = job && *job ? *job : &local;
    bool ok;
#ifdef VANDREL_TEST_HOOKS
    if (DnBloatExpanderForTest expander = s_testExpanders[type]) {
        ok = expander(fileId, bytes, data, output, job ? &state->test : nullptr);
    } else
#endif
    {
        switch (type) {
        case DN_BLOAT_TYPE_ATEX: ok = GrImageEncodeAtex(bytes, data, output, job ? &state->atex : nullptr); break;
        // Map and model expanders are not given the output, so it stays empty and the received
        // bytes are the ones to store.
        case DN_BLOAT_TYPE_MAP: ok = MapBloat(fileId, bytes, data, nullptr, nullptr, 0); break;
        case DN_BLOAT_TYPE_MODEL:
        case DN_BLOAT_TYPE_MODEL2: ok = ModelFileBloat(fileId, data, bytes, job ? &state->model : nullptr); break;
        case DN_BLOAT_TYPE_ATTX: {
            // The conversion runs, but its result is dropped and its outcome does not count as a
            // failure.
            TArray<uint8_t> unused;
            MapBloatTerrainTexture(bytes, data, &unused);
            ok = true;
            break;
        }
        default: ASSERT_SWITCH(type);
        }
    }
    if (job) {
        // A state pointer that is still set means the expander wants another call. The local job
        // then moves to the heap; when the last pointer is cleared, the heap copy is freed and the
        // slot becomes null, which ends the caller's loop.
        bool pending = state->atex || state->model;
#ifdef VANDREL_TEST_HOOKS
        pending = pending || state->test;
#endif
        if (pending && !*job) {
            *job = (DnBloatJob*)ALLOC(sizeof(DnBloatJob));
            **job = local;
        } else if (!pending && *job) {
            MemFree(*job);
            *job = nullptr;
        }
        // While work is pending, neither the result nor the output is judged; that waits for the
        // last call.
        if (pending) return;
    }
    if (!ok) {
        *failed = true;
        return;
    }
    // The expanded file begins with the received one; anything else is stored all the same.
    if (output->Count() && (output->Count() < bytes || MemCmp(output->Ptr(), data, bytes) != 0))
        LogMsgA(LOG_TYPE_ERROR, "Bloating mismatch %#x type %u", fileId, (unsigned)type);
}

#ifdef VANDREL_TEST_HOOKS
void DnBloatSetExpanderForTest(DnBloatFileType type, DnBloatExpanderForTest expander) {
    // The table has one place for each type below this value. DnBloatFile consults it only after
    // raw, chunk 8, server map and invalid files have returned.
    ASSERT(type < DN_BLOAT_TYPE_INVALID);
    s_testExpanders[type] = expander;
}
#endif
