// The graphics core's device.
// FIXME: the graphics core is not built yet: there is no device, which reads as mode 0.
#pragma once

struct GrDevice;

// null asks for the program's current device.
unsigned GrDeviceGetMode(GrDevice* device);
