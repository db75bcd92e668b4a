// The graphics core's device.
// FIXME: the graphics core is not built yet: there is no device, which reads as mode 0.
#pragma once

struct GrDevice;

// null asks for the program's current device.
unsigned GrDeviceGetMode(GrDevice* device);

// A metric of the device's current mode; 0 when the mode does not define it. null asks for the current device.
unsigned GrDeviceGetMetric(GrDevice* device, unsigned metric);
// Adapter query without a device: a name text, the capability flags and the video memory in bytes.
const char16_t* GrDeviceGetAdapterInfo(unsigned arg0, unsigned arg1, unsigned arg2, unsigned arg3, unsigned* flags,
                                       unsigned* extra);
