// The graphics core: devices on a back end, whose work the other graphics modules queue as command records, and
// the performance counters and graphs. Interactive thread only. A null HGrDevice names the current device.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HGrDevice);
DECLARE_HANDLE(HGrPerfGraph);

constexpr uint32_t GR_DEVICE_KEY = HandleKey("grdv");
constexpr uint32_t GR_PERF_GRAPH_KEY = HandleKey("grpg");

enum : unsigned {
    GR_INTERFACE_D3D9 = 1,
    GR_INTERFACE_GLES3 = 2,
    GR_INTERFACE_NULL = 3, // answers every stream with "nothing done": never chosen, no device can live on it
};

enum : unsigned {
    GR_MODE_FULLSCREEN = 0,
    GR_MODE_HIDDEN = 1, // the render window exists but is not shown
    GR_MODE_WINDOWED = 2,
    GR_MODES = 3,
    GR_MODE_NONE = 3, // a new device's mode until the back end reports one
};

// Each mode keeps its own value of every metric; a metric the mode does not define reads as 0.
enum : unsigned {
    GR_METRIC_COLOR_BITS = 0,
    GR_METRIC_FRAME_RATE_LIMIT = 3,
    GR_METRIC_GAMMA = 4, // 16.16 fixed point, 0 counts as 1.0
    GR_METRIC_MULTISAMPLE = 5,
    GR_METRIC_WINDOW_X = 6,
    GR_METRIC_WINDOW_Y = 7,
    GR_METRIC_REFRESH_RATE = 8,
    GR_METRIC_SHADER_QUALITY = 9, // 3 unless set
    GR_METRIC_WIDTH = 10,
    GR_METRIC_HEIGHT = 11,
    GR_METRIC_VSYNC = 15,
    GR_METRIC_WINDOW_STYLE = 16,
    GR_METRIC_CAPS = 19,
    GR_METRIC_TEXTURE_MAX_CX = 23, // read-only for callers, as is the next
    GR_METRIC_TEXTURE_MAX_CY = 24,
    GR_METRICS = 26,
};

enum : unsigned {
    GR_CLEAR_COLOR = 1,
    GR_CLEAR_DEPTH = 2,
    GR_CLEAR_STENCIL = 4,
};

// Probes the back ends once per process: the first that drives adapter 0, else Direct3D 9.
unsigned GrDeviceSelectInterface();
// interfaceId 0 probes. Null when the back end refuses the device. The first device becomes current.
HGrDevice GrDeviceCreate(unsigned interfaceId, unsigned adapter, HGrDevice copyFrom);
// Adapter query without a device; name receives at most nameChars characters. Every output may be null.
bool GrDeviceGetAdapterInfo(unsigned interfaceId, unsigned adapter, unsigned nameChars, char16_t* name, uint32_t* flags,
                            uint32_t* videoMemory);
bool GrDeviceEnumMode(unsigned interfaceId, unsigned adapter, unsigned mode, uint32_t* width, uint32_t* height,
                      uint32_t* colorBits, uint32_t* refreshRate);
void GrDeviceSetCurrent(HGrDevice device);
bool GrDeviceExists();
unsigned GrDeviceGetInterface(HGrDevice device);

// The first drawing call of a frame opens a sub-frame; a flush or the end of the frame submits the queues.
void* GrDeviceClear(HGrDevice device, unsigned flags, const uint32_t* color);
bool GrDeviceFlush(HGrDevice device);
void GrDeviceEndFrame(HGrDevice device);
// Sends the pending changes now; false when the back end refused them (they stay pending).
bool GrDeviceValidate(HGrDevice device);
void GrDeviceReset(HGrDevice device);
unsigned GrDeviceGetResetCount(HGrDevice device);

// Outside a frame the getters send the pending changes first, so the back end's answers are current.
unsigned GrDeviceGetMode(HGrDevice device);
bool GrDeviceSetMode(HGrDevice device, unsigned mode);
unsigned GrDeviceGetMetric(HGrDevice device, unsigned metric);
unsigned GrDeviceGetModeMetric(HGrDevice device, unsigned mode, unsigned metric);
bool GrDeviceSetModeMetric(HGrDevice device, unsigned mode, unsigned metric, uint32_t value);

// Running counters, snapshot at every end of frame.
enum : unsigned {
    GR_COUNTER_DRAW_CALLS = 2,
    GR_COUNTER_FRAMES = 4,
    GR_COUNTER_MATERIALS = 6,
    GR_COUNTER_MATERIAL_PASSES = 7,
    GR_COUNTER_VERTICES_HARDWARE_TRANSFORM = 14,
    GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM = 15,
    GR_COUNTER_VIDMEM_RESOURCES = 16,
    GR_COUNTER_VIDMEM_TOTAL = 17,
    GR_COUNTERS = 18,
};
enum : unsigned {
    GR_PERIOD_FRAME_AVERAGE = 0, // over the last second; needs one completed frame in it
    GR_PERIOD_CURRENT_FRAME = 1, // so far in the frame being built
    GR_PERIOD_LAST_FRAME = 2,
    GR_PERIOD_LAST_SECOND = 3, // the frames of the last second or a little more
    GR_PERIOD_TOTAL = 4,       // up to the last completed frame
    GR_PERIODS = 5,
};
uint32_t GrPerfGetCounter(unsigned counter, unsigned period);

// A graph that the back end's overlay draws: named, coloured series with one sample each per frame, and at most
// 32 labelled switches. Everything is copied.
HGrPerfGraph GrPerfGraphCreate(const char16_t* title, unsigned seriesCount, const char16_t* const* seriesName,
                               const uint32_t* seriesColor, float low, float high, unsigned toggleCount,
                               const char16_t* const* toggleName);
// One sample per series; the back end reads them at the next submission of the current device.
void GrPerfGraphAddSamples(HGrPerfGraph graph, const float* samples);
// The warning for a blit that needs more than one pass; only traced.
void GrPerfReportSlowBlit(const char* file, int line, const char* caller, uint32_t destFormat, uint32_t sourceFormat,
                          unsigned bltFlags);
