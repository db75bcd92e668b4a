// The input-method manager under the program's input-method layer. Linux has none: this is a scripted input
// method with the manager's calls, so the layer runs unchanged. The library is absent until a test installs it,
// and each entry point can be taken away, so the layer's missing-library paths run too. One thread.
#pragma once
#include <cstdint>

typedef uint32_t HIMC;  // input context, 0 none
typedef uint32_t HIMCC; // private block of an input context, 0 none
typedef uint32_t HKL;   // keyboard layout: language id in the low word, layout id in the high word

enum : uint32_t {
    GCS_COMPSTR = 0x0008,
    GCS_COMPATTR = 0x0010,
    GCS_COMPCLAUSE = 0x0020,
    GCS_CURSORPOS = 0x0080,
    GCS_RESULTSTR = 0x0800,
};

enum : uint32_t {
    IMN_CLOSESTATUSWINDOW = 0x01,
    IMN_OPENSTATUSWINDOW = 0x02,
    IMN_CHANGECANDIDATE = 0x03,
    IMN_CLOSECANDIDATE = 0x04,
    IMN_OPENCANDIDATE = 0x05,
    IMN_SETCONVERSIONMODE = 0x06,
    IMN_SETOPENSTATUS = 0x08,
    IMN_PRIVATE = 0x0E,
};

enum : uint32_t {
    NI_CLOSECANDIDATE = 0x11,
    NI_SELECTCANDIDATESTR = 0x12,
    NI_COMPOSITIONSTR = 0x15,
    NI_SETCANDIDATE_PAGESTART = 0x16,
    CPS_COMPLETE = 1,
    CPS_CANCEL = 4,
};

enum : uint32_t {
    IME_CMODE_NATIVE = 0x0001,
    IME_CMODE_NOCONVERSION = 0x0100,
    IME_CMODE_SYMBOL = 0x0400,
};

// The locked input context: only the private block is read through it.
struct ImmInputContext {
    HIMCC hPrivate;
};

// The candidate list record, as the manager lays it out in the caller's buffer: six u32 {size, style, count,
// selection, page start, page size}, count u32 offsets from the record's start, then zero-terminated UTF-16
// strings.
constexpr unsigned IMM_CANDIDATE_HEADER = 24;

// The manager's entry points, as the layer takes them from the library.
typedef HIMC (*ImmGetContextProc)(uint32_t window);
typedef ImmInputContext* (*ImmLockIMCProc)(HIMC context);
typedef bool (*ImmUnlockIMCProc)(HIMC context);
typedef bool (*ImmReleaseContextProc)(uint32_t window, HIMC context);
typedef HIMC (*ImmAssociateContextProc)(uint32_t window, HIMC context);
typedef HIMC (*ImmCreateContextProc)();
typedef bool (*ImmDestroyContextProc)(HIMC context);
typedef void* (*ImmLockIMCCProc)(HIMCC block);
typedef bool (*ImmUnlockIMCCProc)(HIMCC block);
typedef uint32_t (*ImmGetIMCCSizeProc)(HIMCC block);
typedef bool (*ImmGetConversionStatusProc)(HIMC context, uint32_t* conversion, uint32_t* sentence);
typedef bool (*ImmGetOpenStatusProc)(HIMC context);
// Bytes written (or needed, with no buffer); negative when the item is absent.
typedef int32_t (*ImmGetCompositionStringProc)(HIMC context, uint32_t index, void* buffer, uint32_t bytes);
// Bytes of the whole record (with no buffer: needed); 0 when there is no list.
typedef uint32_t (*ImmGetCandidateListProc)(HIMC context, uint32_t index, void* list, uint32_t bytes);
typedef uint32_t (*ImmGetIMEFileNameProc)(HKL layout, char* buffer, uint32_t bytes);
typedef uint32_t (*ImmGetVirtualKeyProc)(uint32_t window);
typedef bool (*ImmNotifyIMEProc)(HIMC context, uint32_t action, uint32_t index, uint32_t value);
typedef bool (*ImmDisableTextFrameServiceProc)(uint32_t threadId);
typedef bool (*CtfImmRestoreToolbarWndProc)(uint32_t state);
typedef uint32_t (*CtfImmHideToolbarWndProc)();
// Of the input method's own library: characters of the reading (with no buffer: needed), the error index, the
// orientation and the longest reading.
typedef uint32_t (*ImmGetReadingStringProc)(HIMC context, uint32_t chars, char16_t* buffer, int32_t* errorIndex,
                                            bool* vertical, uint32_t* maxChars);
typedef bool (*ImmShowReadingWindowProc)(HIMC context, bool show);

// Null when the library is absent.
void* ImmLibraryLoad(const char* name);
// Null for an entry point that the library lacks.
void* ImmLibraryGetProc(void* library, const char* name);
void ImmLibraryFree(void* library);

// The keyboard layout of the calling thread.
HKL ImmGetKeyboardLayout();
// The file version of an input method's file: false when it has none.
bool ImmGetFileVersion(const char* file, uint32_t* versionMs, uint32_t* versionLs);

// A notification the input method was sent, kept for tests.
struct ImmTestNotify {
    uint32_t action;
    uint32_t index;
    uint32_t value;
};

#ifdef VANDREL_TEST_HOOKS
// Tests: install (or remove) the scripted input method; installing resets every scripted value.
void ImmTestInstall(bool present);
// An entry point or an input method's export that the library lacks from now on.
void ImmTestRemoveProc(const char* name);
void ImmTestSetLayout(HKL layout);
void ImmTestSetStatus(bool open, uint32_t conversion);
void ImmTestSetResult(const char16_t* text, unsigned chars);
// Clause boundaries are character offsets (count + 1 of them); attributes one byte a character.
void ImmTestSetComposition(const char16_t* text, unsigned chars, unsigned cursor, const uint32_t* clauses,
                           unsigned clauseCount, const uint8_t* attributes);
void ImmTestSetCandidates(const char16_t* const* strings, unsigned count, unsigned selection, unsigned pageStart,
                          unsigned pageSize);
void ImmTestSetVirtualKey(uint32_t vKey);
void ImmTestSetImeFile(const char* name, uint32_t versionMs, uint32_t versionLs);
void ImmTestSetReadingString(ImmGetReadingStringProc proc);
// The context's private block, a copy of bytes; returned so that a test can point into it.
uint8_t* ImmTestSetPrivate(const void* bytes, unsigned size);
// State returned by the language bar's hide call.
void ImmTestSetToolbarState(uint32_t state);

// The notifications sent so far, oldest first; count of them.
unsigned ImmTestGetNotifies(const ImmTestNotify** notifies);
// The context a window has now (0 none) and the contexts alive.
HIMC ImmTestGetWindowContext(uint32_t window);
unsigned ImmTestLiveContexts();
bool ImmTestToolbarHidden();
#endif
