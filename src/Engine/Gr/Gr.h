// The graphics core: devices on a back end, whose work the other graphics modules queue as command records, and
// the performance counters and graphs. Interactive thread only. A null HGrDevice names the current device.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HGrDevice);
DECLARE_HANDLE(HGrPerfGraph);
DECLARE_HANDLE(HGrTexture); // 2-D and cube textures alike
DECLARE_HANDLE(HGrMaterial);
DECLARE_HANDLE(HGrGeoset);
DECLARE_HANDLE(HGrModel);
DECLARE_HANDLE(HGrLightZone);

constexpr uint32_t GR_DEVICE_KEY = HandleKey("grdv");
constexpr uint32_t GR_PERF_GRAPH_KEY = HandleKey("grpg");
constexpr uint32_t GR_TEXTURE_KEY = HandleKey("grtx");
constexpr uint32_t GR_MATERIAL_KEY = HandleKey("grmt");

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
    GR_METRIC_DIALOG_MODE = 2, // windows of input methods over a full-screen device
    GR_METRIC_FRAME_RATE_LIMIT = 3,
    GR_METRIC_GAMMA = 4, // 16.16 fixed point, 0 counts as 1.0
    GR_METRIC_MULTISAMPLE = 5,
    GR_METRIC_WINDOW_X = 6,
    GR_METRIC_WINDOW_Y = 7,
    GR_METRIC_REFRESH_RATE = 8,
    GR_METRIC_SHADER_QUALITY = 9, // 3 unless set
    GR_METRIC_WIDTH = 10,
    GR_METRIC_HEIGHT = 11,
    GR_METRIC_FORCE_FILTERING = 12,
    GR_METRIC_TEXTURE_SETTING = 13,
    GR_METRIC_TRILINEAR = 14,
    GR_METRIC_VSYNC = 15,
    GR_METRIC_WINDOW_STYLE = 16,
    GR_METRIC_DEVICE_ID = 17, // 17 to 22 and 25 come from the back end
    GR_METRIC_VENDOR_ID = 18,
    GR_METRIC_CAPS = 19,
    GR_METRIC_QUALITY_1 = 20, // the adapter's two quality levels, 2 when not known
    GR_METRIC_QUALITY_2 = 21,
    GR_METRIC_DESKTOP_REFRESH = 22,
    GR_METRIC_TEXTURE_MAX_CX = 23, // read-only for callers, as is the next
    GR_METRIC_TEXTURE_MAX_CY = 24,
    GR_METRIC_VIDEO_MEMORY = 25,
    GR_METRICS = 26,
};

// The capability word of metric GR_METRIC_CAPS, as the back end reports it.
enum : uint32_t {
    DDI_CAPS_CUBE_MIPMAPS = 0x1,
    DDI_CAPS_ANISOTROPY_4 = 0x2,
    DDI_CAPS_ANISOTROPY_8 = 0x4,
    DDI_CAPS_ANISOTROPY_16 = 0x8,
    DDI_CAPS_TRILINEAR = 0x10,
    DDI_CAPS_GAMMA = 0x20,
    DDI_CAPS_HAL = 0x40,
    DDI_CAPS_HW_RASTER = 0x80,
    DDI_CAPS_HW_TNL = 0x100,
    DDI_CAPS_AA_2 = 0x400,
    DDI_CAPS_AA_3 = 0x800,
    DDI_CAPS_AA_4 = 0x1000,
    DDI_CAPS_AA_8 = 0x2000,
    DDI_CAPS_NONPOW2 = 0x4000,
    DDI_CAPS_PS_1_1 = 0x8000,
    DDI_CAPS_PS_1_4 = 0x10000,
    DDI_CAPS_PS_2_0 = 0x20000,
    DDI_CAPS_PS_3_0 = 0x40000,
    DDI_CAPS_REFERENCE = 0x80000, // also: the back end cannot drive this adapter
    DDI_CAPS_RENDER_TARGETS = 0x100000,
    DDI_CAPS_RENDER_TARGETS_ALPHA = 0x200000,
    DDI_CAPS_DEPTH_TEXTURE = 0x400000,
    DDI_CAPS_STENCIL = 0x800000,
    DDI_CAPS_VS_ENABLED = 0x1000000,
    DDI_CAPS_VS_1_1 = 0x2000000,
    DDI_CAPS_UBYTE4 = 0x4000000,
    DDI_CAPS_ENUMERATED = 0x8000000,
};
constexpr uint32_t DDI_CAPS_PIXEL_SHADERS = DDI_CAPS_PS_1_1 | DDI_CAPS_PS_1_4 | DDI_CAPS_PS_2_0 | DDI_CAPS_PS_3_0;
constexpr uint32_t DDI_CAPS_UNUSABLE = DDI_CAPS_REFERENCE;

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

// Device state. Outside a frame haze, clip planes and viewport wait for the next apply of pending changes;
// inside one the back end takes them at once. The haze setters write the top of a stack that always holds one
// entry, so a pop restores what was set before the matching push.
void GrDeviceSetHaze(HGrDevice device, const uint32_t* color, float start, float end);
void GrDeviceSetHazeFade(HGrDevice device, float first, float second); // a range when second > first
void GrDevicePushHaze(HGrDevice device);
void GrDevicePopHaze(HGrDevice device);
void GrDeviceSetClipPlanes(HGrDevice device, unsigned count, const float (*planes)[4]);
// Constant n of the values the back end reads while it draws; the array grows with zeros.
void GrDeviceSetConstant(HGrDevice device, unsigned n, const float value[4]);
// Fractions of the target, 0 to 1.
struct GrViewport {
    float x0, y0, x1, y1;
};
void GrDeviceSetViewport(HGrDevice device, const GrViewport& viewport);
// A null texture is the back buffer, which submits at once; a texture target leaves the device in a sub-frame
// until the next flush, end of frame or return to the back buffer. The device holds its targets and cursor.
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, bool useDepthBuffer, HGrTexture depthTexture);
void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, int32_t hotSpotX, int32_t hotSpotY);
void GrDeviceSetTitle(HGrDevice device, const char16_t* title);
void GrDeviceDisableCaps(HGrDevice device, uint32_t caps);
// The questions below need the back end's answer now, so they are refused inside a sub-frame.
bool GrDeviceImeCommand(HGrDevice device, unsigned operation, uint32_t value1, uint32_t value2);
uint32_t GrDeviceGetWindow(HGrDevice device); // 0 when the back end has none
// The texture is a render target of the back buffer's size; false when the sizes differ.
bool GrDeviceCopyBackBuffer(HGrDevice device, HGrTexture texture);
// Rows of width pixels of an uncompressed format, packed; cleared when the back end has no pixels.
bool GrDeviceReadBackBuffer(HGrDevice device, uint32_t format, const unsigned size[2], void* bits);
// The textures are sent as used this frame, so the back end loads them now.
void GrDevicePreloadTextures(HGrDevice device, unsigned count, const HGrTexture* textures);
// False, with nothing sent, for a material that failed validation.
bool GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material);
constexpr unsigned GR_DEBUGS = 6;
void GrDeviceSetDebugMode(HGrDevice device, unsigned debugMode);
unsigned GrDeviceGetDebugMode(HGrDevice device);

// Running counters, snapshot at every end of frame.
enum : unsigned {
    GR_COUNTER_RENDER_CALLS = 0,
    GR_COUNTER_TRANSFORMS = 1, // world and local transforms of the queued models
    GR_COUNTER_DRAW_CALLS = 2,
    GR_COUNTER_FONT_SHEETS = 3,
    GR_COUNTER_FRAMES = 4,
    GR_COUNTER_LIGHTS = 5, // the largest light count one selection collected, per frame
    GR_COUNTER_MATERIALS = 6,
    GR_COUNTER_MATERIAL_PASSES = 7,
    GR_COUNTER_MODELS = 8,
    GR_COUNTER_PARTICLES = 9,  // live particles of the updated clouds
    GR_COUNTER_SUBMODELS = 10, // of the queued models
    GR_COUNTER_SUBMODELS_QUEUED = 11,
    GR_COUNTER_TRIANGLES = 12,
    GR_COUNTER_VERTICES = 13,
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
