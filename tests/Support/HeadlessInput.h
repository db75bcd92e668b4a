// The headless window and the input path behind it as a fresh process has them: no queued message, 96 DPI, no key
// or button down, no event or transform left over from an earlier test.
#pragma once
#include "Base/Os/Linux/OsInputLocal.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

inline void HeadlessInputReset() {
    WndUseHeadless();
    OsInputMsg stale;
    while (WndGetMessage(&stale, false)) {
    }
    WndHeadlessSetDpi(96);
    IOsInput::GetQueue()->Reset();
    *IOsInput::GetMouse() = {};
    *IOsInput::GetKeys() = {};
    IEvt::ResetForTest();
    GrTestResetTransforms();
}
