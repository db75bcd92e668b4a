// The path expansion's inputs (terrain heights, start points, portal lines, collision and prop outlines) as bytes:
// whatever they hold, the flood and the plane build end in planes or a refusal, never an assertion, a read out of
// bounds or memory without end.
#include <cstdint>
#include <cstring>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Map/Path/PathBuildLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 2048) return 0;
    const uint8_t *at = data, *end = data + size;
    unsigned level = at[0], flags = at[1], w = 2 + at[2] % 15, h = 2 + at[3] % 15;
    at += 4;
    TArray<float> heights, starts, portals;
    for (unsigned i = 0; i < w * h; ++i)
        heights.Add(at < end ? (float)*at++ * 4 : 0);
    auto coordinate = [&] {
        if (end - at < 2) return 0.0f;
        float value = (float)(int16_t)ReadLe16(at);
        at += 2;
        return value;
    };
    unsigned startCount = at < end ? *at++ % 5 : 0;
    for (unsigned i = 0; i < 2 * startCount; ++i)
        starts.Add(coordinate());
    unsigned portalCount = at < end ? *at++ % 5 : 0;
    for (unsigned i = 0; i < 4 * portalCount; ++i)
        portals.Add(coordinate());
    TArray<IPath::LinePoint> lines;
    while (end - at >= 8) {
        IPath::LinePoint p = {coordinate(), coordinate(), (uint32_t)(at[0] % 4), at[1], at[2], (uint16_t)(at[3] % 4)};
        at += 4;
        lines.Add(p);
    }
    if (lines.Count()) lines.Top().flags |= IPath::LINE_END;

    const IPath::FloodInput flood = {
        level,        w, h, heights.Ptr(), 0, 96.0f * (float)h, flags, startCount, starts.Ptr(), portalCount * 2,
        portals.Ptr()};
    IPath::PlaneInput planes;
    if (!IPath::PathFloodRun(flood, &planes.segments)) return 0;
    if (!IPath::PathDataSplitLines(startCount, starts.Ptr(), lines.Count(), lines.Ptr(), &planes)) return 0;
    TArray<uint8_t> out;
    IPath::PathDataBuildPlanes(MAP_STAGE_BLOATED, 0, planes, nullptr, &out);
    return 0;
}
