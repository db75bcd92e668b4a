// What the start-up lends the skins from the game UI shell, as a shell without preferences answers: every flag 0,
// the empty window record stored nowhere, no action glyph. Lent before any test runs in every test program that
// includes this; tests derive their own answers from it and give it back (UiCtlShellLendNeutral).
#pragma once
#include "Ui/Controls/UiCtlShell.h"

class CUiCtlShellDouble : public IUiCtlShell {
public:
    uint32_t GetPrefFlag(unsigned) override { return 0; }
    void GetPrefWindow(unsigned, UiPrefWindow*) override {}
    void SetPrefWindow(unsigned, const UiPrefWindow*) override {}
    void SetPrefWindowVisible(unsigned, bool) override {}
    void GetPrefWindowOfFrame(unsigned, const FramePlacement*, UiPrefWindow*) override {}
    bool GetActionGlyph(unsigned, HFrameImageList*, unsigned*, unsigned*, FrameGamepadBindingDesc*) override {
        return false;
    }
};

inline void UiCtlShellLendNeutral() {
    static CUiCtlShellDouble neutral;
    UiCtlShellSet(&neutral);
}

inline const bool g_uiCtlShellLent = (UiCtlShellLendNeutral(), true);
