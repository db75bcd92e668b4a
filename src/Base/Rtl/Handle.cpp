#include "Base/Rtl/Handle.h"

#include <atomic>
#include <cstdlib>

#include "Base/Os/OsLock.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/HandleLocal.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

constexpr uint32_t HANDLE_KEY_FREE = 0xFFFFFFFF;

struct HandleRec {
    HandleObject* object; // null while the record is free
    union {
        const char* typeName;
        HandleRec* nextFree; // while free
    };
    uint32_t accessKey;
    HandleCloseProc closeProc;
    HandleDupProc dupProc;
};

struct HandleChunk {
    HandleRec rec[256];
    TLink<HandleChunk> link;
};

struct HandleTable {
    CCritSect lock;
    TListDeclare<HandleChunk, &HandleChunk::link> chunks;
    // Chunks of a table that emptied keep their memory for the next chunks until exit, so a stale handle
    // still reads a cleared record there instead of freed memory.
    TListDeclare<HandleChunk, &HandleChunk::link> retired;
};

// A freed record goes on the list that records are not taken from, so it waits until the other list is used
// up: a stale handle fails on its free record for as long as possible instead of reaching a new object.
static HandleRec* s_freeList[2];
static unsigned s_selector;
static unsigned s_allocCount;
static unsigned s_chunkCount;
static bool s_exiting;

// Past this, no stale handle can matter any more: the retired memory goes and emptied chunks are freed.
static void ReleaseRetired();

// Built on first use and never destroyed: handles are closed up to the very end of the process.
static HandleTable& GetTable() {
    static HandleTable* s_table = [] {
        atexit(ReleaseRetired);
        return new (MemAlloc(sizeof(HandleTable), 0, __FILE__, __LINE__)) HandleTable;
    }();
    return *s_table;
}

static void ReleaseRetired() {
    HandleTable& table = GetTable();
    table.lock.Enter();
    s_exiting = true;
    while (HandleChunk* chunk = table.retired.Head())
        table.retired.DeleteNode(chunk);
    table.lock.Leave();
}

static void PushFree(unsigned list, HandleRec* rec) {
    rec->nextFree = s_freeList[list];
    s_freeList[list] = rec;
}

static HandleRec* PopFree(unsigned list) {
    HandleRec* rec = s_freeList[list];
    if (rec) s_freeList[list] = rec->nextFree;
    return rec;
}

static HandleRec* AddChunk(HandleTable& table) {
    ASSERT(s_allocCount == s_chunkCount * marrsize(HandleChunk, rec));
    ++s_chunkCount;
    HandleChunk* chunk = table.retired.Head();
    if (chunk) {
        table.chunks.Link(chunk, LIST_LINK_BEFORE, nullptr);
    } else {
        chunk = table.chunks.NewNode();
    }
    for (unsigned index = arrsize(chunk->rec); --index;) {
        chunk->rec[index].object = nullptr;
        chunk->rec[index].accessKey = HANDLE_KEY_FREE;
        PushFree(s_selector ^ 1, &chunk->rec[index]);
    }
    return &chunk->rec[0];
}

HandleObject::~HandleObject() {
    ASSERT_TEXT(!GetRefCount(), "!m_refCount");
}

void* HandleObject::operator new(size_t bytes, const char* file, int line) {
    return MemAlloc((unsigned)bytes, 0, file, line);
}

void HandleObject::operator delete(void* block) {
    MemFree(block);
}

void HandleObject::operator delete(void* block, const char*, int) {
    MemFree(block);
}

void HandleObject::AddRef() {
    std::atomic_ref(m_refCount).fetch_add(1);
}

void HandleObject::Release() {
    int32_t prevCount = std::atomic_ref(m_refCount).fetch_sub(1);
    ASSERT(prevCount);
    if (prevCount == 1) delete this;
}

void* HandleCreate(HandleObject* object, const char* typeName, uint32_t accessKey, HandleCloseProc closeProc,
                   HandleDupProc dupProc) {
    ASSERT(object);
    object->AddRef();

    HandleTable& table = GetTable();
    table.lock.Enter();
    HandleRec* rec = PopFree(s_selector ^ 1);
    if (!rec) {
        s_selector ^= 1;
        rec = PopFree(s_selector ^ 1);
    }
    if (!rec) rec = AddChunk(table);
    ++s_allocCount;
    ASSERT(s_allocCount);
    table.lock.Leave();

    rec->object = object;
    rec->typeName = typeName;
    rec->accessKey = accessKey;
    rec->closeProc = closeProc;
    rec->dupProc = dupProc;
    return rec;
}

HandleObject* HandleGetObject(const void* handle, uint32_t accessKey) {
    if (!handle) return nullptr;
    const HandleRec* rec = (const HandleRec*)handle;
    ASSERT(rec->object);
    if (rec->accessKey != HANDLE_KEY_UNCHECKED && rec->accessKey != accessKey) {
        char text[80];
        StrPrintfA(text, sizeof text, "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%x)", accessKey,
                   rec->accessKey, (unsigned)(unsigned_ptr)rec->object);
        ErrorAssert(text, __FILE__, __LINE__);
    }
    return rec->object;
}

void HandleClose(void* handle) {
    ASSERT(handle);
    HandleRec* rec = (HandleRec*)handle;
    ASSERT(rec->object);

    rec->object->Release();

    HandleCloseProc closeProc = rec->closeProc;
    rec->object = nullptr;
    rec->accessKey = HANDLE_KEY_FREE;
    if (closeProc) closeProc(rec);

    HandleTable& table = GetTable();
    table.lock.Enter();
    PushFree(s_selector, rec);
    ASSERT(s_allocCount);
    if (!--s_allocCount) {
        while (HandleChunk* chunk = table.chunks.Head()) {
            if (s_exiting) {
                table.chunks.DeleteNode(chunk);
            } else {
                table.retired.Link(chunk, LIST_LINK_BEFORE, nullptr);
            }
        }
        s_chunkCount = 0;
        s_freeList[0] = s_freeList[1] = nullptr;
    }
    table.lock.Leave();
}

void HandleCloseSafe(void* handle) {
    if (handle) HandleClose(handle);
}

void* HandleDuplicate(void* handle) {
    ASSERT(handle);
    HandleRec* rec = (HandleRec*)handle;
    ASSERT(rec->object);
    void* duplicate = HandleCreate(rec->object, rec->typeName, rec->accessKey, rec->closeProc, rec->dupProc);
    if (rec->dupProc) rec->dupProc(rec, duplicate);
    return duplicate;
}

unsigned IHandle::GetChunkCount() {
    HandleTable& table = GetTable();
    table.lock.Enter();
    unsigned count = s_chunkCount;
    table.lock.Leave();
    return count;
}

unsigned IHandle::GetLiveCount() {
    HandleTable& table = GetTable();
    table.lock.Enter();
    unsigned count = s_allocCount;
    table.lock.Leave();
    return count;
}
