// A graphics device for the frame benchmarks: the Direct3D 9 slot of the back-end table answers through the
// benchmark's own entry, so the core's work is timed without a back end's.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "Engine/Gr/GrLocal.h"

inline unsigned BenchAcceptingEntry(unsigned, unsigned, const uint8_t*) {
    return DDI_RESULT_OK;
}

// Made current; the process ends when none can be made.
inline HGrDevice BenchGrDevice(DdiEntry entry, const char* kernel) {
    IGr::g_ddiEntries[GR_INTERFACE_D3D9] = entry;
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
    if (!device) {
        std::fprintf(stderr, "%s: no device\n", kernel);
        std::exit(1);
    }
    GrDeviceSetCurrent(device);
    return device;
}
