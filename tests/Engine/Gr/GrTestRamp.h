// Colour ramps seen from outside: whether a purge dropped one.
#pragma once
#include <cstdint>

#include "Engine/Gr/Fnt/Fnt.h"

// One colour ramp built through a counting packer: whether asking for it again builds it again.
class CRampBuilds {
public:
    CRampBuilds() {
        FontSetCallback(Count);
        Ask();
    }
    ~CRampBuilds() { FontColorRampPurge(1); }
    bool Rebuilt() {
        unsigned before = s_builds;
        Ask();
        return s_builds != before;
    }

private:
    static uint32_t Count(uint32_t, uint32_t argb) {
        ++s_builds;
        return argb;
    }
    static void Ask() {
        const uint8_t colour[4] = {1, 2, 3, 4}, alphaRange[2] = {0, 255}, colourRange[2] = {255, 255};
        FontColorRamp(0, colour, alphaRange, colourRange);
    }
    static inline unsigned s_builds;
};
