// The one root frame the ui benchmarks of this binary share, made on first use, and the check that a kernel places
// its frames where the floor it is measured beside does.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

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

// Runs ours, then the floor on the frames moved away; the process ends at the first frame they place apart.
inline void UiBenchCheckSame(const char* kernel, const std::vector<FrameId>& frames, const std::function<void()>& ours,
                             const std::function<void()>& floor) {
    auto placements = [&] {
        std::vector<FramePlacement> all(frames.size());
        for (size_t i = 0; i < frames.size(); ++i)
            FrameGetPlacement(frames[i], &all[i]);
        return all;
    };
    ours();
    std::vector<FramePlacement> laid = placements();
    for (FrameId frame : frames)
        FrameSetRect(frame, {0, 0}, {1, 1});
    floor();
    std::vector<FramePlacement> placed = placements();
    for (size_t i = 0; i < laid.size(); ++i) {
        const FramePlacement& a = laid[i];
        const FramePlacement& b = placed[i];
        if (a.flags != b.flags || a.x1 != b.x1 || a.y1 != b.y1 || a.x2 != b.x2 || a.y2 != b.y2) {
            std::fprintf(stderr, "%s: frame %zu at (%g, %g, %g, %g), placed at (%g, %g, %g, %g)\n", kernel, i, a.x1,
                         a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2);
            std::exit(1);
        }
    }
}
