// The input-method layer on the scripted input method, for the fuzz targets that play a hostile one.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "Base/Os/Linux/Ime/ImeLocal.h"
#include "Base/Rtl/Mem.h"
#include "Platform/Imm/Imm.h"
#include "Platform/WinMsg/WinMsg.h"

constexpr uint32_t IME_FUZZ_WINDOW = 7;

inline int ImeFuzzPost(uint32_t message, uint32_t wParam, uint32_t lParam) {
    return OsInputPostRaw(IME_FUZZ_WINDOW, message, wParam, lParam);
}

// Empties the input queue; every record must lie inside its block, as its own words give its size.
inline void ImeFuzzDrain() {
    OsInputEvent event = {};
    while (OsInputQueueGet(&event)) {
        if (!event.payload) continue;
        unsigned bytes = 0;
        switch (event.type) {
        case IME_INPUT_CANDIDATES_CHANGED:
        case IME_INPUT_CANDIDATES_OPENED: bytes = IME_CANDIDATE_RECORD_BYTES; break;
        case IME_INPUT_READING: bytes = (IME_READING_HEADER_WORDS + ImeRecordWord(event.payload, 1)) * 4; break;
        case IME_INPUT_COMPOSITION:
            bytes = IME_RECORD_HEADER_WORDS * 4 + ImeRecordWord(event.payload, 6) + ImeRecordWord(event.payload, 7);
            break;
        default: abort();
        }
        if (bytes > MemSize(event.payload)) abort();
        MemFree(event.payload);
    }
}

// Starts the layer on the scripted input method with this keyboard layout, input-method file and reading function.
inline void ImeFuzzStart(uint32_t layout, const char* imeFile, uint32_t versionMs, uint32_t versionLs,
                         ImmGetReadingStringProc reading = nullptr) {
    ImmTestInstall(true);
    ImmTestSetImeFile(imeFile, versionMs, versionLs);
    ImmTestSetReadingString(reading);
    ImmTestSetLayout(layout);
    ImeInitialize();
    ImeAttachWindow(IME_FUZZ_WINDOW);
    ImeEnable(IME_FUZZ_WINDOW);
    ImeFuzzPost(WM_INPUTLANGCHANGE, 0, layout);
    ImeFuzzDrain();
}

inline void ImeFuzzStop() {
    ImeFuzzDrain();
    ImeShutdown(IME_FUZZ_WINDOW);
    ImmTestInstall(false);
}
