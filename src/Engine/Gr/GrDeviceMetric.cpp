/*
 * Keeps the device's display mode, a table of metrics for each mode and the record of resets. The
 * program comes in by handle and the back end by device index, and both write the same m_metric,
 * m_defined and m_mode. Writes that concern the current mode set bits in m_pending, which
 * IGrDeviceValidate later sends; metric and mode reads through a handle send them first when
 * outside a frame. A changeFlag of 0 stores a figure without marking it.
 */
#include "Engine/Gr/GrLocal.h"

// The pending-change bit each metric marks in the current mode; the window style also moves and resizes the
// window, and the adapter's own figures (17 on) mark nothing.
static const uint32_t s_metricChange[GR_METRICS] = {
    0x1,    0x4,     0x8,   0x10,    0x20, 0x100, 0x400, 0x400, 0x800, 0x1000, 0x2000, 0x2000, 0x4000,
    0x8000, 0x20000, 0x800, 0x82400, 0,    0,     0,     0,     0,     0,      0,      0,      0,
};

// Reads 0 for a mode out of range and for a metric that was never set, so callers cannot tell
// either from a stored 0.
static uint32_t ModeMetric(const GrDevice* device, unsigned mode, unsigned metric) {
    if (mode >= GR_MODES || !(device->m_defined[mode] & 1u << metric)) return 0;
    return device->m_metric[mode][metric];
}

// Reading outside a frame sends the pending changes first, so that the back end's figures are current.
static void ApplyOutsideFrame(GrDevice* device) {
    if (!device->InFrame()) IGrDeviceValidate(device);
}

void IGrDeviceSetModeMetric(GrDevice* device, unsigned mode, unsigned metric, uint32_t value, unsigned changeFlag) {
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    device->m_metric[mode][metric] = value;
    device->m_defined[mode] |= 1u << metric;
    // Other modes are only stored: GrDeviceSetMode marks everything on the switch. An equal value
    // still marks its bit. Metric 16 marks 0x82400, which is 0x80000 with the 0x400 of metrics 6
    // and 7 and the 0x2000 of 10 and 11.
    if (changeFlag && mode == device->m_mode) device->m_pending |= s_metricChange[metric];
}

unsigned IGrDeviceGetQuality(unsigned deviceIndex) {
    GrDevice* device = IGrDeviceFromIndex(deviceIndex);
    // 3 is the answer until the current mode has a quality of its own.
    if (device->m_mode >= GR_MODES || !(device->m_defined[device->m_mode] & 1u << GR_METRIC_SHADER_QUALITY)) return 3;
    return device->m_metric[device->m_mode][GR_METRIC_SHADER_QUALITY];
}

unsigned GrDeviceGetMode(HGrDevice handle) {
    GrDevice* device = IGrDeviceResolve(handle);
    ApplyOutsideFrame(device);
    return device->m_mode;
}

bool GrDeviceSetMode(HGrDevice handle, unsigned mode) {
    ASSERT(mode < GR_MODES);
    GrDevice* device = IGrDeviceResolve(handle);
    if (mode != device->m_mode) {
        device->m_mode = mode;
        // Each mode has its own metrics, so after a switch any of them may differ.
        device->m_pending |= GR_CHANGES_ALL;
    }
    return true;
}

unsigned GrDeviceGetMetric(HGrDevice handle, unsigned metric) {
    ASSERT(metric < GR_METRICS);
    GrDevice* device = IGrDeviceResolve(handle);
    ApplyOutsideFrame(device);
    return ModeMetric(device, device->m_mode, metric);
}

unsigned GrDeviceGetModeMetric(HGrDevice handle, unsigned mode, unsigned metric) {
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    GrDevice* device = IGrDeviceResolve(handle);
    ApplyOutsideFrame(device);
    return ModeMetric(device, mode, metric);
}

bool GrDeviceSetModeMetric(HGrDevice handle, unsigned mode, unsigned metric, uint32_t value) {
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    // This entry refuses the two texture limits; GrDdiSetModeMetric takes them.
    ASSERT(metric != GR_METRIC_TEXTURE_MAX_CX);
    ASSERT(metric != GR_METRIC_TEXTURE_MAX_CY);
    IGrDeviceSetModeMetric(IGrDeviceResolve(handle), mode, metric, value, 1);
    return true;
}

void GrDdiGetConstants(unsigned deviceIndex, unsigned* count, const float** values) {
    // The count is in vectors of four floats, so 3 means 12 floats. The pointer leads into the
    // device's own array, which GrDeviceSetConstant may move when it grows.
    GrDevice* device = IGrDeviceFromIndex(deviceIndex);
    *count = device->m_constants.Count();
    *values = reinterpret_cast<const float*>(device->m_constants.Ptr());
}

// Until the back end reports a mode there is nothing to answer from.
bool GrDdiGetMetric(unsigned deviceIndex, unsigned metric, uint32_t* value) {
    GrDevice* device = IGrDeviceFromIndex(deviceIndex);
    ASSERT(metric < GR_METRICS);
    unsigned mode = device->m_mode;
    if (mode == GR_MODE_NONE || !(device->m_defined[mode] & 1u << metric)) return false;
    *value = device->m_metric[mode][metric];
    return true;
}

bool GrDdiGetMode(unsigned deviceIndex, unsigned* mode) {
    GrDevice* device = IGrDeviceFromIndex(deviceIndex);
    if (device->m_mode == GR_MODE_NONE) return false;
    *mode = device->m_mode;
    return true;
}

uint32_t GrDdiGetDeviceOption(unsigned deviceIndex) {
    return IGrDeviceFromIndex(deviceIndex)->m_option;
}

const char* GrDdiGetTitle(unsigned deviceIndex) {
    GrDevice* device = IGrDeviceFromIndex(deviceIndex);
    return device->m_title ? device->m_title : "Untitled";
}

void GrDdiSetModeMetric(unsigned deviceIndex, unsigned mode, unsigned metric, uint32_t value, unsigned changeFlag) {
    GrDevice* device = IGrDeviceFromIndex(deviceIndex);
    ASSERT(mode < GR_MODES);
    IGrDeviceSetModeMetric(device, mode, metric, value, changeFlag);
}

void GrDdiSetMode(unsigned deviceIndex, unsigned mode, unsigned changeFlag) {
    GrDevice* device = IGrDeviceFromIndex(deviceIndex);
    ASSERT(mode < GR_MODES);
    if (mode == device->m_mode) return;
    device->m_mode = mode;
    if (changeFlag) device->m_pending |= GR_CHANGES_ALL;
}

// m_resetSeen lasts until GrDeviceEndFrame copies it into the end-of-frame record; m_resetCount
// keeps rising for GrDeviceGetResetCount.
void GrDdiNotifyReset(unsigned deviceIndex) {
    GrDevice* device = IGrDeviceFromIndex(deviceIndex);
    ++device->m_resetCount;
    device->m_resetSeen = 1;
}
