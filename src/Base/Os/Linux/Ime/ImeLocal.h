#pragma once
#include <cstdint>

#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Rtl/Array.h"
#include "Platform/Imm/Imm.h"

namespace IIme {

// The entry points taken from the input-method manager; null when missing.
struct Imm32 {
    void* library;
    ImmGetContextProc getContext;
    ImmLockIMCProc lockIMC;
    ImmUnlockIMCProc unlockIMC;
    ImmReleaseContextProc releaseContext;
    ImmAssociateContextProc associateContext;
    ImmCreateContextProc createContext;
    ImmDestroyContextProc destroyContext;
    ImmLockIMCCProc lockIMCC;
    ImmUnlockIMCCProc unlockIMCC;
    ImmGetIMCCSizeProc getIMCCSize;
    ImmGetConversionStatusProc getConversionStatus;
    ImmGetOpenStatusProc getOpenStatus;
    ImmGetCompositionStringProc getCompositionString;
    ImmGetCandidateListProc getCandidateList;
    ImmGetIMEFileNameProc getIMEFileName;
    ImmGetVirtualKeyProc getVirtualKey;
    ImmNotifyIMEProc notifyIME;
    ImmDisableTextFrameServiceProc disableTextFrameService;
    CtfImmRestoreToolbarWndProc restoreToolbarWnd;
    CtfImmHideToolbarWndProc hideToolbarWnd;
};

struct Run {
    uint32_t start;
    uint32_t end;
    uint32_t attribute; // 0-5 as the input method reports them, 6 for anything else
};

// The focused edit control's text with the composition inserted at start.
struct ImeEditState {
    uint32_t start;
    uint32_t end;
    uint32_t caret;
    uint32_t composing;
    uint32_t blockCaret;   // a Korean composition shows a block
    TArray<char16_t> text; // with its terminator
    TArray<Run> runs;
};

// Identity of a Chinese input method, cached per keyboard layout.
struct ImeId {
    HKL layout;
    uint32_t id; // 0: unknown
    uint32_t versionLs;
    uint32_t index; // the layout-id index
};

struct ImeState {
    Imm32 imm;
    void* readingLibrary;
    ImmGetReadingStringProc getReadingString;
    ImmShowReadingWindowProc showReadingWindow;
    bool useCtf;
    uint32_t window;
    HIMC savedContext;
    HIMC ownContext;
    bool enabled;
    uint32_t curLang;
    HKL lastLayout;
    bool candidateListFlag;
    bool vertical;
    bool candidatesOpen;
    ImeId id;
    bool toolbarHidden;
    uint32_t toolbarState;
    ImeEditState* edit;
};

ImeState* Get();

void LoadImm32();
void UnloadImm32();
void LoadReadingFunctions(HKL layout);
void UpdateLanguage(bool langChange);
uint32_t LangFromLayout(HKL layout);
uint32_t LayoutIdIndex();
const ImeId* GetId();

// Records: queued as WM_APP + n carrying the id of a heap record, which translation hands out as the payload.
void QueueRecord(uint32_t appMessage, void* record);
void QueueWholeRecord(uint32_t type, int32_t x, uint32_t code, uint32_t flags);
void FreeQueuedRecords();
void* NewRecord(unsigned bytes);
void PutWord(void* record, unsigned index, uint32_t value);

void ReportInputState();
void ProduceComposition();
void OnComposition(uint32_t flags);
void OnEndComposition();
void OnCandidates(bool opened);
void ReadReadingString();

} // namespace IIme
