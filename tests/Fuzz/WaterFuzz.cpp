// The water from its chunk and the environment's values, on the recording back end: whatever the chunk's bytes,
// however many noise names the map gives, and whatever the environment hands it each frame (levels, radii, scales,
// speeds and colours that are no numbers or lie beyond any map), the water updates, picks its technique and builds
// its resources without ending the program.
// Input: u8 noise-name count, u8 chunk length, the chunk, then frames of 16 words: the elapsed seconds and the 15
// words of the environment's values.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Map/Water/WaterLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DdiRecorder* const s_recorder = new DdiRecorder();
    static const HGrDevice s_device = [] {
        HGrDevice device = s_recorder->CreateDevice();
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 800);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 600);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS,
                              DDI_CAPS_RENDER_TARGETS | DDI_CAPS_PS_1_1 | DDI_CAPS_VS_1_1 | 0x200);
        return device;
    }();
    (void)s_device;
    if (size < 2 || size > (1u << 16)) return 0;
    std::u16string names;
    for (unsigned i = 0; i < data[0] % 40; ++i)
        names += u"noise" + std::u16string(1, (char16_t)(u'A' + i)) + u".dds" + u'\0';
    names += u'\0';
    size_t chunk = std::min<size_t>(data[1], size - 2);
    MapWater* water = MapWaterImport((unsigned)chunk, chunk ? data + 2 : nullptr, names.c_str());
    const uint8_t sun[3] = {0x40, 0x80, 0xFF};
    for (size_t at = 2 + chunk; size - at >= 64; at += 64) {
        float seconds;
        EnvWaterParams params;
        static_assert(sizeof params == 60);
        std::memcpy(&seconds, data + at, 4);
        std::memcpy(&params, data + at + 4, sizeof params);
        bool reflects;
        MapWaterUpdate(water, seconds, {0, 0, -200}, {0, 0.6f, 0.8f}, sun, params, &reflects);
        TArray<HGrModel> models;
        MapWaterGetModels(water, &models);
        models.Free();
    }
    MapWaterDestroy(water);
    s_recorder->Clear();
    return 0;
}
