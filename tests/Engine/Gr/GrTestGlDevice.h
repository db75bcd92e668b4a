// A headless OpenGL ES 3 device (Mesa) with a windowed back buffer of the size, validated; null when it fails.
#pragma once
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Platform/Window/Wnd.h"

inline HGrDevice GrTestCreateGlDevice(unsigned width, unsigned height) {
    WndUseHeadless();
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    if (!device) return nullptr;
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
    if (GrDeviceValidate(device)) return device;
    HandleClose(device);
    return nullptr;
}
