/*
 * Keeps the dependency table in memory and turns a set of base ids into a list in which what a
 * file needs comes before it. A load parses the raw words into records, checks that their
 * dependencies exist and form no cycle, and takes its own records out again when a check fails. An
 * expansion walks the records depth first, on a stack kept in a context that the caller can reuse.
 * One lock guards the records and the shared dependency array; the raw parser touches neither, so
 * it can also run without the lock.
 */
#include <cstdint>
#include <new>

#include "Base/Os/OsLock.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Net/FileCli/FcLocal.h"

namespace {

// One record of the loaded table.
struct LookupFileDepend {
    uint32_t baseId; // first word: the table's key
    THashLink<LookupFileDepend> link;
    uint32_t fileId;
    uint32_t depCount;
    uint32_t firstDep; // index into s_deps
    uint8_t loadState; // cycle search of a load: 0 unseen, 1 on the path, 2 done
    bool open;         // expansion: its dependencies are being emitted
};

// One emitted file of an expansion.
struct SortFileDepend {
    uint32_t baseId;
    THashLink<SortFileDepend> link;
    uint32_t fileId;
};

constexpr unsigned FC_DEP_EMITTED_SLOTS = 65536; // expanding the whole table does not rehash
// Needs bit 0 of a record's address to be free, which the alignment of its uint32_t members gives.
constexpr uintptr_t FC_DEP_EXPANDED = 1;         // stack mark: emit, do not expand

CCritSect s_depLock;
THashTableDeclare<LookupFileDepend, &LookupFileDepend::link> s_fileDeps;
// Records hold an index, not a pointer, because the array may move as it grows. A failed load cuts
// off its own tail, so the indexes of older records stay valid.
TArray<uint32_t> s_deps; // every record's dependency list, back to back
CBlockAlloc s_lookupAlloc;

LookupFileDepend* Find(uint32_t baseId) {
    // There are no slots before the first load; an empty table and an unknown base id both give
    // null.
    return s_fileDeps.SlotCount() ? s_fileDeps.Find(baseId) : nullptr;
}

// Walks the records of a table: onRecord(fileId, baseId, deps, depCount, offset) for each, in order. The first
// fault ends the walk with its result (a format fault is logged with its offset), after some records may have
// been reported.
template <typename OnRecord> unsigned Parse(unsigned bytes, const uint8_t* data, OnRecord onRecord) {
    unsigned at = 0;
    unsigned result = FC_DEP_OK;
    if (bytes < 4)
        result = FC_DEP_SHORT;
    else if (ReadLe32(data))
        result = FC_DEP_HEADER;
    else
        at = 4;
    // A table of just the zero header word skips the loop and is good, with no records.
    while (result == FC_DEP_OK && at < bytes) {
        if (bytes - at < 8) {
            result = FC_DEP_SHORT;
            break;
        }
        uint32_t fileId = ReadLe32(data + at);
        uint32_t baseId = ReadLe32(data + at + 4);
        if (!fileId || !baseId) {
            result = fileId ? FC_DEP_BASE_ID_ZERO : FC_DEP_FILE_ID_ZERO;
            break;
        }
        unsigned record = at;
        // For 24 bytes holding 0, file id, base id, two dependencies and 0, the record starts at
        // 4, end moves over 12, 16 and 20, at becomes 24 and the count is (20 - 4 - 8) / 4 = 2.
        unsigned end = at + 8;
        // end never passes bytes, so the subtraction cannot wrap. A zero word ends the list, so
        // zero can never be a dependency.
        while (bytes - end >= 4 && ReadLe32(data + end))
            end += 4;
        if (bytes - end < 4) {
            result = FC_DEP_UNTERMINATED;
            break;
        }
        at = end + 4;
        result = onRecord(fileId, baseId, data + record + 8, (end - record - 8) / 4, record);
        // The callback has logged its own refusal, so the format message below is skipped.
        if (result != FC_DEP_OK) return result;
    }
    if (result != FC_DEP_OK)
        LogMsgA(LOG_TYPE_ERROR, "FcDep: malformed table (%u) at offset %u of %u", result, at, bytes);
    return result;
}

// The caller holds the lock. The record's dependency list stays in s_deps, for the caller to cut
// or free.
void FreeRecord(LookupFileDepend* record) {
    s_fileDeps.Remove(record);
    record->~LookupFileDepend();
    s_lookupAlloc.Free(record);
}

// Under the lock: whether a path from one of the new records (first and those after it in load order) leads
// back to a record on it. Records loaded earlier were checked then and cannot reach the new ones.
bool HasCycle(LookupFileDepend* first) {
    struct Frame {
        LookupFileDepend* record;
        uint32_t next;
    };
    TArray<Frame> path;
    bool cycle = false;
    // Depth first on a heap stack, so a long chain cannot exhaust the call stack. If A needs B and
    // B needs A, both are set to 1, and B's dependency then finds A at 1.
    for (LookupFileDepend* root = first; root && !cycle; root = s_fileDeps.Next(root)) {
        if (root->loadState) continue;
        root->loadState = 1;
        path.Add({root, 0});
        while (path.Count() && !cycle) {
            // A reference into path: the Add below may move the array, so top is not used after
            // it.
            Frame& top = path.Top();
            if (top.next == top.record->depCount) {
                top.record->loadState = 2;
                path.Trunc(path.Count() - 1);
                continue;
            }
            LookupFileDepend* dep = Find(s_deps[top.record->firstDep + top.next++]);
            if (dep->loadState == 1) {
                LogMsgA(LOG_TYPE_ERROR, "FcDep: base id %#x needs itself through %#x", dep->baseId, top.record->baseId);
                cycle = true;
            } else if (!dep->loadState) {
                dep->loadState = 1;
                path.Add({dep, 0});
            }
        }
    }
    // An older record met on the way is not reset: it stays at 2, which later searches read as
    // done. None is left at 1, since older records cannot be part of a new cycle.
    for (LookupFileDepend* record = first; record; record = s_fileDeps.Next(record))
        record->loadState = 0;
    return cycle;
}

// Under the lock: every dependency of the new records names a record.
bool DepsKnown(LookupFileDepend* first) {
    // Runs once the whole table is in, because a record may name one that comes after it.
    for (LookupFileDepend* record = first; record; record = s_fileDeps.Next(record)) {
        for (uint32_t i = 0; i < record->depCount; ++i) {
            uint32_t dep = s_deps[record->firstDep + i];
            if (!Find(dep)) {
                LogMsgA(LOG_TYPE_ERROR, "FcDep: base id %#x (file %#x) needs %#x, which the table lacks",
                        record->baseId, record->fileId, dep);
                return false;
            }
        }
    }
    return true;
}

} // namespace

struct FcDepSortContext {
    TArray<uintptr_t> stack; // LookupFileDepend pointers, FC_DEP_EXPANDED in bit 0
    CBlockAlloc alloc;
    THashTableDeclare<SortFileDepend, &SortFileDepend::link> emitted;
};

unsigned FcDepLoad(unsigned bytes, const void* data) {
    CCritSectScope scope(s_depLock);
    if (!s_fileDeps.SlotCount()) {
        s_fileDeps.SetMaxSlotCount(FC_DEP_EMITTED_SLOTS);
        s_fileDeps.SetSlotCount(2);
    }
    // New records are added behind this tail and their lists behind this count, so the two mark
    // where the load began. A null tail means that the table was empty.
    LookupFileDepend* before = s_fileDeps.Tail();
    unsigned depsBefore = s_deps.Count();
    unsigned result = Parse(
        bytes, (const uint8_t*)data,
        [](uint32_t fileId, uint32_t baseId, const uint8_t* deps, unsigned depCount, unsigned offset) -> unsigned {
            if (Find(baseId)) {
                LogMsgA(LOG_TYPE_ERROR, "FcDep: base id %#x repeated at offset %u", baseId, offset);
                return FC_DEP_REPEATED_BASE;
            }
            LookupFileDepend* record =
                new (s_lookupAlloc.Alloc(sizeof(LookupFileDepend), "LookupFileDepend")) LookupFileDepend();
            record->baseId = baseId;
            record->fileId = fileId;
            record->depCount = depCount;
            record->firstDep = s_deps.Count();
            for (unsigned i = 0; i < depCount; ++i)
                s_deps.Add(ReadLe32(deps + 4 * i));
            s_fileDeps.Add(record, HashDword(&record->baseId));
            return FC_DEP_OK;
        });
    LookupFileDepend* first = before ? s_fileDeps.Next(before) : s_fileDeps.Head();
    // This check has to come before HasCycle, which uses the result of Find without testing it for
    // null.
    if (result == FC_DEP_OK && !DepsKnown(first)) result = FC_DEP_MISSING;
    if (result == FC_DEP_OK && HasCycle(first)) result = FC_DEP_CYCLE;
    if (result == FC_DEP_OK) return result;
    // Each removal brings the next new record up behind the old tail, until that tail is the last
    // record again.
    while (LookupFileDepend* record = before ? s_fileDeps.Next(before) : s_fileDeps.Head())
        FreeRecord(record);
    s_deps.Trunc(depsBefore);
    return result;
}

void FcDepExpand(TArray<FcDepPair>* pairs, FcDepSortContext** sortContext, bool noDependencies) {
    if (!*sortContext) {
        FcDepSortContext* created = new (ALLOCZERO(sizeof(FcDepSortContext))) FcDepSortContext();
        created->alloc.Init();
        created->emitted.SetMaxSlotCount(FC_DEP_EMITTED_SLOTS);
        created->emitted.SetSlotCount(FC_DEP_EMITTED_SLOTS);
        *sortContext = created;
    }
    FcDepSortContext* context = *sortContext;
    TArray<uintptr_t>& stack = context->stack;
    {
        CCritSectScope scope(s_depLock);
        // Pushed from last to first, so that the first pair is popped first. An unknown base id
        // gets no entry and so drops out of the result.
        for (unsigned i = pairs->Count(); i--;) {
            LookupFileDepend* record = Find((*pairs)[i].baseId);
            if (record) stack.Add((uintptr_t)record | (noDependencies ? FC_DEP_EXPANDED : 0));
        }
        // If A needs B and C, popping A pushes A marked, then B, then C. C and B are emitted as
        // they are popped, then the marked A, which gives C, B, A.
        while (stack.Count()) {
            uintptr_t entry = stack.Top();
            stack.Trunc(stack.Count() - 1);
            LookupFileDepend* record = (LookupFileDepend*)(entry & ~FC_DEP_EXPANDED);
            bool emitted = context->emitted.Find(record->baseId) != nullptr;
            // A file already out brought its dependencies before it; a file that is open here is its own
            // dependency, which a loaded table never holds.
            if (!(entry & FC_DEP_EXPANDED) && (emitted || record->open)) continue;
            if ((entry & FC_DEP_EXPANDED) || !record->depCount) {
                record->open = false;
                // With noDependencies a base id given twice has two marked entries; the second one
                // ends here.
                if (emitted) continue;
                SortFileDepend* out =
                    new (context->alloc.Alloc(sizeof(SortFileDepend), "SortFileDepend")) SortFileDepend();
                out->baseId = record->baseId;
                out->fileId = record->fileId;
                context->emitted.Add(out, HashDword(&out->baseId));
                continue;
            }
            // The marked entry lies beneath the dependencies, so it is popped after them and
            // clears open again. No record is left open when the stack is empty.
            record->open = true;
            stack.Add(entry | FC_DEP_EXPANDED);
            for (uint32_t i = 0; i < record->depCount; ++i) {
                if (LookupFileDepend* dep = Find(s_deps[record->firstDep + i])) stack.Add((uintptr_t)dep);
            }
        }
    }
    // The emitted entries hold copies of the ids, so the records may change now that the lock is
    // released. Draining them leaves the context empty for its next use.
    pairs->SetCount(0);
    while (SortFileDepend* out = context->emitted.Head()) {
        pairs->Add({out->fileId, out->baseId});
        context->emitted.Remove(out);
        out->~SortFileDepend();
        context->alloc.Free(out);
    }
}

void FcDepListAll(TArray<FcDepPair>* pairs) {
    CCritSectScope scope(s_depLock);
    for (LookupFileDepend* record = s_fileDeps.Head(); record; record = s_fileDeps.Next(record))
        pairs->Add({record->fileId, record->baseId});
}

unsigned FcDepParsePairs(unsigned bytes, const void* data, TArray<FcDepPair>* pairs) {
    unsigned countBefore = pairs->Count();
    // The dependency lists are ignored, so repeated base ids, unknown dependencies and cycles do
    // not make this fail.
    unsigned result = Parse(bytes, (const uint8_t*)data,
                            [pairs](uint32_t fileId, uint32_t baseId, const uint8_t*, unsigned, unsigned) -> unsigned {
                                pairs->Add({fileId, baseId});
                                return FC_DEP_OK;
                            });
    if (result != FC_DEP_OK) pairs->Trunc(countBefore);
    return result;
}

void FcDepFreeContext(FcDepSortContext* sortContext) {
    if (!sortContext) return;
    // The entries live in alloc's blocks, so the table goes first. The context was constructed in
    // a raw block, hence the explicit destructor call before MemFree.
    sortContext->emitted.Destroy();
    sortContext->alloc.FreeAll();
    sortContext->~FcDepSortContext();
    MemFree(sortContext);
}

void FcDepClear() {
    CCritSectScope scope(s_depLock);
    // The records go before s_deps, so no record is left whose firstDep points into a freed array.
    while (LookupFileDepend* record = s_fileDeps.Head())
        FreeRecord(record);
    s_fileDeps.Destroy();
    s_lookupAlloc.FreeAll();
    s_deps.Free();
}
