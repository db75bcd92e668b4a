// The one root frame the ui benchmarks of this binary share, made on first use.
#pragma once
#include "Engine/Frame/FrameLocal.h"

inline void UiBenchRoot() {
    static bool made = [] {
        const unsigned size[2] = {1024, 768};
        FrameSetScreenSize(size, 1);
        IFrame::CreateRoot();
        return true;
    }();
    (void)made;
}
