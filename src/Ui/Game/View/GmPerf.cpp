/*
 * Shows frame time, frame count and network traffic as text in each open display, and feeds sound
 * statistics to one graph they share. The first display creates the graph and starts the timer;
 * Refresh then encodes the text, has each display decode it and sets the timer again. The decoded
 * text comes back as a message and is stored for drawing. Sampling for the graph is driven
 * separately by prepare messages. When the last display goes, the timer and the graph go with it.
 */
#include "Ui/Game/View/GmPerf.h"

#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/Msg.h"

namespace {

constexpr uint32_t TEXT_PERF = 1115;
constexpr unsigned DECODE_CODE = 0, TEXT_LAYER = 6, TEXT_LAYOUT_FLAGS = 16, TEXT_LAYER_MASK = 64;
constexpr unsigned GR_COUNTER_FRAME_TIME = 12, FRAME_TIME_PERIOD = 2;
constexpr float REFRESH_SECONDS = 1;
constexpr float BYTES_PER_MEBIBYTE = 1048576;

constexpr unsigned SERIES = 5;
const char16_t* const SERIES_NAMES[SERIES] = {u"Sounds", u"Streams", u"Scripts", u"Memory", u"Cache Misses"};
constexpr uint32_t SERIES_COLORS[SERIES] = {0xff00ff00, 0xffffff40, 0xff8080ff, 0xffff0000, 0xffff00ff};
constexpr float GRAPH_LOW = 0, GRAPH_HIGH = 100;

struct PerfDisplay {
    FrameId frameId;
    // Kept so that a language change can decode the same text again without waiting for the next
    // refresh.
    TArray<CodedString> coded;
    TArray<char16_t> decoded;
};

struct PerfState {
    TArray<PerfDisplay*> displays;
    HGrPerfGraph graph = nullptr;
};

PerfState s_perf;

// The frame must have been added by Create and not yet removed by Destroy; any other trips the
// assertion.
unsigned IndexOf(FrameId frame) {
    for (unsigned i = 0; i < s_perf.displays.Count(); ++i)
        if (s_perf.displays[i]->frameId == frame) return i;
    ASSERT_TEXT(false, "frameId == prop->frameId");
    return 0;
}

PerfDisplay& Display(FrameId frame) {
    return *s_perf.displays[IndexOf(frame)];
}

void Copy(TArray<char16_t>* to, const char16_t* text) {
    // The count includes the terminator, so a text of 3 characters has a count of 4 and an empty
    // one a count of 1.
    to->SetCount(StrLen(text) + 1);
    StrCopy(to->Ptr(), text, to->Count());
}

void Refresh(const EventHdr*, const void*) {
    // The larger of the two directions, not their sum: 300 sent and 500 received shows 500.
    const uint32_t traffic = std::max(MsgPerfGetCounter(MSG_PERF_SENT), MsgPerfGetCounter(MSG_PERF_RECEIVED));
    const uint32_t frames = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND);
    const uint32_t frameTime = GrPerfGetCounter(GR_COUNTER_FRAME_TIME, FRAME_TIME_PERIOD);
    const CodedString* coded = TextEncode(TEXT_PERF, 1, frameTime, 2, frames, 3, traffic, 0);
    for (unsigned i = 0; i < s_perf.displays.Count(); ++i) {
        PerfDisplay& display = *s_perf.displays[i];
        Copy(&display.coded, coded);
        FrameDecodeText(display.frameId, display.coded.Ptr(), DECODE_CODE);
    }
    // Each run schedules the next one a second later.
    EventTimerCreate(REFRESH_SECONDS, Refresh, 0);
}

void Create(FrameId frame) {
    FrameSetMouseFlags(frame, 0, ~0u);
    FrameRegisterMsg(frame, FRAME_MSG_PREPARE);
    PerfDisplay* display = new PerfDisplay;
    display->frameId = frame;
    s_perf.displays.Add(display);
    // The graph and the timer are shared, so only the first display sets them up.
    if (s_perf.displays.Count() > 1) return;
    s_perf.graph = GrPerfGraphCreate(u"Sounds", SERIES, SERIES_NAMES, SERIES_COLORS, GRAPH_LOW, GRAPH_HIGH, 0, nullptr);
    // A delay of 0 fills in the text at once instead of after the first second.
    EventTimerCreate(0, Refresh, 0);
}

void Destroy(FrameId frame) {
    unsigned index = IndexOf(frame);
    delete s_perf.displays[index];
    s_perf.displays.DeleteOrdered(index);
    if (s_perf.displays.Count()) return;
    s_perf.displays.Free();
    // Stops the rescheduling in Refresh once no display is left to update.
    EventTimerDestroy(Refresh, 0);
    HandleClose(s_perf.graph);
    s_perf.graph = nullptr;
}

void Sample() {
    if (!s_perf.graph) return;
    // Values are matched to SERIES_NAMES and SERIES_COLORS by position alone, so the order must
    // agree. Memory is scaled to fit the graph's range of 0 to 100: 52428800 bytes are plotted as
    // 50.
    const float samples[SERIES] = {(float)SndGetStat(SND_STAT_VOICES), (float)SndGetStat(SND_STAT_STREAMS),
                                   (float)SndGetStat(SND_STAT_SCRIPT_WAITS),
                                   (float)SndGetStat(SND_STAT_CACHE_BYTES) / BYTES_PER_MEBIBYTE,
                                   (float)SndGetStat(SND_STAT_DECODES)};
    GrPerfGraphAddSamples(s_perf.graph, samples);
}

} // namespace

unsigned GmPerfProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: Create(frame); break;
    case FRAME_MSG_DESTROY: Destroy(frame); break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        const PerfDisplay& display = Display(frame);
        // A count of 0 means nothing has been decoded yet and 1 is just the terminator; neither is
        // drawn.
        if (display.decoded.Count() > 1) {
            const MathRect rect = {0, 0, build.width, build.height};
            FrameAddText(frame, display.decoded.Ptr(), display.decoded.Count() - 1, &rect, TEXT_LAYOUT_FLAGS, 0, 0, 0,
                         nullptr, nullptr, TEXT_LAYER);
        }
        break;
    }
    case FRAME_MSG_TEXT_STYLE:
        FrameUpdateRect(frame);
        FrameInvalidate(frame);
        break;
    case FRAME_MSG_TEXT_DECODED:
        Copy(&Display(frame).decoded, ((const FrameMsgTextDecoded*)data)->text);
        FrameInvalidateLayers(frame, TEXT_LAYER_MASK);
        FrameUpdateRect(frame);
        break;
    case FRAME_MSG_LANGUAGE: {
        const PerfDisplay& display = Display(frame);
        // Before the first refresh there is no coded text to decode again.
        if (display.coded.Count()) FrameDecodeText(frame, display.coded.Ptr(), DECODE_CODE);
        break;
    }
    case FRAME_MSG_PREPARE: Sample(); break;
    }
    return FrameDefProc(hdr, data, result);
}
