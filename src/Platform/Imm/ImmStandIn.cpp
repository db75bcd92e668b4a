/*
 * Plays a scripted input method from one static Script that holds its text, candidates, contexts
 * and switches. A caller loads a library by name, looks entry points up by name, and calls them
 * through the returned pointers; they answer from the Script. The test functions write that state
 * and read back what the caller did, such as notifications and live contexts. ImmTestInstall
 * clears the Script, so it comes before the other setters. Contexts are plain numbers checked
 * against a live list, and nothing is synchronised.
 */
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Platform/Imm/Imm.h"

namespace {

// An entry with context 0 means the window was detached on purpose, while no entry means it was
// never seen. GetContext depends on the difference.
struct WindowContext {
    uint32_t window;
    HIMC context;
};

// One scripted input method serves every context.
struct Script {
    bool present = false;
    TArray<char> removed; // names of taken-away entry points, each zero-terminated
    HKL layout = 0x04090409;
    bool open = false;
    uint32_t conversion = 0;
    TArray<char16_t> result;
    TArray<char16_t> composition;
    unsigned cursor = 0;
    TArray<uint32_t> clauses;
    TArray<uint8_t> attributes;
    TArray<uint8_t> candidates; // the whole record, built when set
    uint32_t virtualKey = 0;
    char imeFile[64] = {};
    uint32_t versionMs = 0;
    uint32_t versionLs = 0;
    bool hasVersion = false;
    ImmGetReadingStringProc readingProc = nullptr;
    TArray<uint8_t> privateBlock;
    // One record serves the locks of all contexts and is refreshed by each lock.
    ImmInputContext lockedContext = {};
    uint32_t toolbarState = 0;
    bool toolbarHidden = false;
    TArray<ImmTestNotify> notifies;
    TArray<WindowContext> windows;
    TArray<HIMC> live;
    // Starts at 1 because 0 means no context.
    HIMC nextContext = 1;
};

Script s_script;
// The one block handle there is: all contexts share the same private block.
constexpr HIMCC PRIVATE_BLOCK = 1;
int s_library; // its address is the library handle

// Names lie end to end, each with its terminator, so a step is the length plus one. The pointer
// test covers an array with no storage yet.
bool IsRemoved(const char* name) {
    const char* at = s_script.removed.Ptr();
    const char* end = s_script.removed.Term();
    for (; at && at < end; at += strlen(at) + 1)
        if (!strcmp(at, name)) return true;
    return false;
}

#ifdef VANDREL_TEST_HOOKS
void SetArray(TArray<char16_t>* array, const char16_t* text, unsigned chars) {
    array->SetCount(chars);
    // With no characters the text may be null, so the copy is skipped.
    if (chars) MemCopy(array->Ptr(), text, chars * sizeof(char16_t));
}
#endif

// The result points into the array and lasts only until an entry is added or the array is freed.
WindowContext* FindWindow(uint32_t window) {
    for (unsigned i = 0; i < s_script.windows.Count(); ++i)
        if (s_script.windows[i].window == window) return &s_script.windows[i];
    return nullptr;
}

bool IsLive(HIMC context) {
    for (unsigned i = 0; i < s_script.live.Count(); ++i)
        if (s_script.live[i] == context) return true;
    return false;
}

// A destroyed handle is not handed out again as the counter climbs, so stale handles fail IsLive
// until ImmTestInstall restarts the numbering.
HIMC NewContext() {
    HIMC context = s_script.nextContext++;
    s_script.live.Add(context);
    return context;
}

// A window that never had a context gets the system's default one.
HIMC GetContext(uint32_t window) {
    if (!window) return 0;
    WindowContext* entry = FindWindow(window);
    if (!entry) {
        // NewContext grows the live list, not this one, so the entry pointer still holds when it
        // is filled.
        entry = s_script.windows.Push();
        *entry = {window, NewContext()};
    }
    return entry->context;
}

#ifdef VANDREL_TEST_HOOKS
// Low byte first on any host, at any alignment: 0x01020304 is stored as 04 03 02 01.
void PutLe32(uint8_t* at, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i)
        at[i] = (uint8_t)(value >> (8 * i));
}
#endif

// Without a buffer this gives the full size; otherwise it copies what fits and returns that. Six
// bytes of text into a four-byte buffer give 4, with no terminator added.
int32_t CopyOut(const void* data, uint32_t size, void* buffer, uint32_t bytes) {
    if (!buffer) return (int32_t)size;
    uint32_t n = size < bytes ? size : bytes;
    if (n) MemCopy(buffer, data, n);
    return (int32_t)n;
}

HIMC StandInGetContext(uint32_t window) {
    return GetContext(window);
}

ImmInputContext* StandInLockIMC(HIMC context) {
    if (!IsLive(context)) return nullptr;
    // Worked out at each lock, so a block set or removed by a test shows from the next lock on.
    s_script.lockedContext.hPrivate = s_script.privateBlock.Count() ? PRIVATE_BLOCK : 0;
    return &s_script.lockedContext;
}

// No lock count is kept; the answer only says whether the context is alive.
bool StandInUnlockIMC(HIMC context) {
    return IsLive(context);
}

bool StandInReleaseContext(uint32_t, HIMC context) {
    return IsLive(context);
}

HIMC StandInAssociateContext(uint32_t window, HIMC context) {
    // For a non-zero window this also creates the entry that the next line writes through.
    // Associating context 0 keeps the entry, so later lookups give 0 and not a new default
    // context.
    HIMC old = GetContext(window);
    FindWindow(window)->context = context;
    return old;
}

HIMC StandInCreateContext() {
    return NewContext();
}

bool StandInDestroyContext(HIMC context) {
    for (unsigned i = 0; i < s_script.live.Count(); ++i) {
        if (s_script.live[i] != context) continue;
        // Moving elements about is harmless here because the loop ends at once. Windows may still
        // name the destroyed context, and calls that check it then fail.
        s_script.live.DeleteUnordered(i);
        return true;
    }
    return false;
}

void* StandInLockIMCC(HIMCC block) {
    // Points straight into the script's storage, which ImmTestSetPrivate may move.
    return block == PRIVATE_BLOCK && s_script.privateBlock.Count() ? s_script.privateBlock.Ptr() : nullptr;
}

bool StandInUnlockIMCC(HIMCC block) {
    return block == PRIVATE_BLOCK;
}

uint32_t StandInGetIMCCSize(HIMCC block) {
    return block == PRIVATE_BLOCK ? s_script.privateBlock.Count() : 0;
}

bool StandInGetConversionStatus(HIMC context, uint32_t* conversion, uint32_t* sentence) {
    if (!IsLive(context)) return false;
    *conversion = s_script.conversion;
    *sentence = 0;
    return true;
}

bool StandInGetOpenStatus(HIMC context) {
    return IsLive(context) && s_script.open;
}

// Sizes are in bytes, so three characters report 6. An empty item gives 0, while a dead context or
// an unknown index gives -1.
int32_t StandInGetCompositionString(HIMC context, uint32_t index, void* buffer, uint32_t bytes) {
    if (!IsLive(context)) return -1;
    switch (index) {
    case GCS_RESULTSTR:
        return CopyOut(s_script.result.Ptr(), s_script.result.Count() * sizeof(char16_t), buffer, bytes);
    case GCS_COMPSTR:
        return CopyOut(s_script.composition.Ptr(), s_script.composition.Count() * sizeof(char16_t), buffer, bytes);
    // The position is the return value itself; the buffer is ignored.
    case GCS_CURSORPOS: return (int32_t)s_script.cursor;
    case GCS_COMPCLAUSE:
        return CopyOut(s_script.clauses.Ptr(), s_script.clauses.Count() * sizeof(uint32_t), buffer, bytes);
    case GCS_COMPATTR: return CopyOut(s_script.attributes.Ptr(), s_script.attributes.Count(), buffer, bytes);
    default: return -1;
    }
}

uint32_t StandInGetCandidateList(HIMC context, uint32_t index, void* list, uint32_t bytes) {
    if (!IsLive(context) || index != 0 || !s_script.candidates.Count()) return 0;
    if (!list) return s_script.candidates.Count();
    // All or nothing: a cut record would hold offsets that point past the buffer's end.
    if (bytes < s_script.candidates.Count()) return 0;
    MemCopy(list, s_script.candidates.Ptr(), s_script.candidates.Count());
    return s_script.candidates.Count();
}

uint32_t StandInGetIMEFileName(HKL, char* buffer, uint32_t bytes) {
    unsigned length = StrLenA(s_script.imeFile);
    if (!buffer) return length;
    StrCopyA(buffer, s_script.imeFile, bytes);
    // The length excludes the terminator. A 7-character name into 5 bytes reports 4, and into 0
    // bytes reports 0.
    return length < bytes ? length : (bytes ? bytes - 1 : 0);
}

uint32_t StandInGetVirtualKey(uint32_t) {
    return s_script.virtualKey;
}

// Only records the request. The candidates and composition stay as scripted, so a test must make
// any change that should follow.
bool StandInNotifyIME(HIMC context, uint32_t action, uint32_t index, uint32_t value) {
    if (!IsLive(context)) return false;
    s_script.notifies.Add({action, index, value});
    return true;
}

bool StandInDisableTextFrameService(uint32_t) {
    return true;
}

bool StandInRestoreToolbarWnd(uint32_t) {
    s_script.toolbarHidden = false;
    return true;
}

uint32_t StandInHideToolbarWnd() {
    s_script.toolbarHidden = true;
    return s_script.toolbarState;
}

bool StandInShowReadingWindow(HIMC, bool) {
    return true;
}

struct ProcEntry {
    const char* name;
    void* proc;
};

// The casts drop the signatures, so a caller must cast each pointer back to the matching type in
// Imm.h.
const ProcEntry kProcs[] = {
    {"ImmGetContext", (void*)StandInGetContext},
    {"ImmLockIMC", (void*)StandInLockIMC},
    {"ImmUnlockIMC", (void*)StandInUnlockIMC},
    {"ImmReleaseContext", (void*)StandInReleaseContext},
    {"ImmAssociateContext", (void*)StandInAssociateContext},
    {"ImmCreateContext", (void*)StandInCreateContext},
    {"ImmDestroyContext", (void*)StandInDestroyContext},
    {"ImmLockIMCC", (void*)StandInLockIMCC},
    {"ImmUnlockIMCC", (void*)StandInUnlockIMCC},
    {"ImmGetIMCCSize", (void*)StandInGetIMCCSize},
    {"ImmGetConversionStatus", (void*)StandInGetConversionStatus},
    {"ImmGetOpenStatus", (void*)StandInGetOpenStatus},
    {"ImmGetCompositionStringW", (void*)StandInGetCompositionString},
    {"ImmGetCandidateListW", (void*)StandInGetCandidateList},
    {"ImmGetIMEFileNameA", (void*)StandInGetIMEFileName},
    {"ImmGetVirtualKey", (void*)StandInGetVirtualKey},
    {"ImmNotifyIME", (void*)StandInNotifyIME},
    {"ImmDisableTextFrameService", (void*)StandInDisableTextFrameService},
    {"CtfImmRestoreToolbarWnd", (void*)StandInRestoreToolbarWnd},
    {"CtfImmHideToolbarWnd", (void*)StandInHideToolbarWnd},
    {"ShowReadingWindow", (void*)StandInShowReadingWindow},
};

} // namespace

void* ImmLibraryLoad(const char* name) {
    if (!s_script.present) return nullptr;
    // The manager itself, or the input method the layout names.
    if (StrCmpIA(name, "imm32.dll") && (!s_script.imeFile[0] || StrCmpIA(name, s_script.imeFile))) return nullptr;
    return &s_library;
}

void* ImmLibraryGetProc(void* library, const char* name) {
    // Removal is checked first, so it also hides a GetReadingString that a test has set.
    if (library != &s_library || IsRemoved(name)) return nullptr;
    if (!strcmp(name, "GetReadingString")) return (void*)s_script.readingProc;
    for (const ProcEntry& entry : kProcs)
        if (!strcmp(entry.name, name)) return entry.proc;
    return nullptr;
}

// The handle is a static address and loads are not counted, so there is nothing to undo.
void ImmLibraryFree(void*) {}

HKL ImmGetKeyboardLayout() {
    return s_script.layout;
}

bool ImmGetFileVersion(const char* file, uint32_t* versionMs, uint32_t* versionLs) {
    if (!s_script.hasVersion || StrCmpIA(file, s_script.imeFile)) return false;
    *versionMs = s_script.versionMs;
    *versionLs = s_script.versionLs;
    return true;
}

#ifdef VANDREL_TEST_HOOKS
// Resets the script whether installing or removing. Numbering restarts at 1, so a context kept
// from before may equal a new one and must be dropped. The version numbers stay but are hidden by
// hasVersion.
void ImmTestInstall(bool present) {
    s_script.removed.Free();
    s_script.result.Free();
    s_script.composition.Free();
    s_script.clauses.Free();
    s_script.attributes.Free();
    s_script.candidates.Free();
    s_script.privateBlock.Free();
    s_script.notifies.Free();
    s_script.windows.Free();
    s_script.live.Free();
    s_script.present = present;
    s_script.layout = 0x04090409;
    s_script.open = false;
    s_script.conversion = 0;
    s_script.cursor = 0;
    s_script.virtualKey = 0;
    s_script.imeFile[0] = 0;
    s_script.hasVersion = false;
    s_script.readingProc = nullptr;
    s_script.toolbarState = 0;
    s_script.toolbarHidden = false;
    s_script.nextContext = 1;
}

void ImmTestRemoveProc(const char* name) {
    // The terminator is stored too, since IsRemoved steps from name to name by it.
    s_script.removed.AddBytes(name, StrLenA(name) + 1);
}

void ImmTestSetLayout(HKL layout) {
    s_script.layout = layout;
}

void ImmTestSetStatus(bool open, uint32_t conversion) {
    s_script.open = open;
    s_script.conversion = conversion;
}

void ImmTestSetResult(const char16_t* text, unsigned chars) {
    SetArray(&s_script.result, text, chars);
}

void ImmTestSetComposition(const char16_t* text, unsigned chars, unsigned cursor, const uint32_t* clauses,
                           unsigned clauseCount, const uint8_t* attributes) {
    SetArray(&s_script.composition, text, chars);
    s_script.cursor = cursor;
    // clauseCount is the number of values copied, end boundary included: boundaries 0, 2, 5 need
    // 3.
    s_script.clauses.SetCount(clauseCount);
    if (clauseCount) MemCopy(s_script.clauses.Ptr(), clauses, clauseCount * sizeof(uint32_t));
    // Null attributes empty the array, so none linger from an earlier composition.
    s_script.attributes.SetCount(attributes ? chars : 0);
    if (attributes && chars) MemCopy(s_script.attributes.Ptr(), attributes, chars);
}

void ImmTestSetCandidates(const char16_t* const* strings, unsigned count, unsigned selection, unsigned pageStart,
                          unsigned pageSize) {
    TArray<uint8_t>& list = s_script.candidates;
    // Cuts off the strings of an earlier list and leaves room for header and offsets. A count of 0
    // still makes a 24-byte record, not an absent list.
    list.SetCount(IMM_CANDIDATE_HEADER + 4 * count);
    for (unsigned i = 0; i < count; ++i) {
        // The current size is where the next string will start. For "ab" and "c" the offsets are
        // 32 and 38, and the record ends at 42. Ptr is read anew each time because AddBytes may
        // move the storage.
        PutLe32(list.Ptr() + IMM_CANDIDATE_HEADER + 4 * i, list.Count());
        list.AddBytes(strings[i], (StrLen(strings[i]) + 1) * sizeof(char16_t));
    }
    // Filled last, since the total size is known only once the strings are in.
    const uint32_t header[6] = {list.Count(), 1, count, selection, pageStart, pageSize};
    for (unsigned i = 0; i < 6; ++i)
        PutLe32(list.Ptr() + 4 * i, header[i]);
}

void ImmTestSetVirtualKey(uint32_t vKey) {
    s_script.virtualKey = vKey;
}

void ImmTestSetImeFile(const char* name, uint32_t versionMs, uint32_t versionLs) {
    StrCopyA(s_script.imeFile, name, sizeof s_script.imeFile);
    s_script.versionMs = versionMs;
    s_script.versionLs = versionLs;
    // A zero versionMs means the file has no version, even when versionLs is set.
    s_script.hasVersion = versionMs != 0;
}

void ImmTestSetReadingString(ImmGetReadingStringProc proc) {
    s_script.readingProc = proc;
}

// The pointer lasts until the block is set again or ImmTestInstall runs. Size 0 removes the block,
// and locked contexts then show handle 0.
uint8_t* ImmTestSetPrivate(const void* bytes, unsigned size) {
    s_script.privateBlock.SetCount(size);
    if (size) MemCopy(s_script.privateBlock.Ptr(), bytes, size);
    return s_script.privateBlock.Ptr();
}

void ImmTestSetToolbarState(uint32_t state) {
    s_script.toolbarState = state;
}

// The list is not copied, so a later notification may move it; fetch it again after further calls.
unsigned ImmTestGetNotifies(const ImmTestNotify** notifies) {
    *notifies = s_script.notifies.Ptr();
    return s_script.notifies.Count();
}

// Unlike GetContext this does not create a default context, so looking leaves the live count
// unchanged.
HIMC ImmTestGetWindowContext(uint32_t window) {
    WindowContext* entry = FindWindow(window);
    return entry ? entry->context : 0;
}

// Includes the default contexts that GetContext made for windows, not only those created
// explicitly.
unsigned ImmTestLiveContexts() {
    return s_script.live.Count();
}

bool ImmTestToolbarHidden() {
    return s_script.toolbarHidden;
}
#endif
