/*
 * Implements two small status frames, a connection icon and a clock, each renewed by a timer of
 * one second that its handler sets again. The icon also runs on every frame update to follow
 * downloads: it starts the tracker when a download is busy, shows a picture while bytes arrive and
 * stops the tracker when the picture goes. Its tooltip gathers performance, ping, server address
 * and downloaded size. The tracking switches and the icon images are static and shared by all
 * instances, while the ping, byte count and timing belong to each frame.
 */
#include "Ui/UiStatus.h"

#include <cmath>
#include <new>

#include "Base/Os/Linux/Exe/ExeAddr.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Download/Download.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Pref.h"
#include "Ui/Game/Controls/UiTip.h"

namespace {

constexpr uint32_t FILE_QUALITY_ICONS = 277147; // 64 x 16: good, fair, poor
constexpr uint32_t FILE_ACTIVITY = 8976;
// One past the image indexes 0 to 2 that Quality returns, so it can never be mistaken for a
// picture.
constexpr unsigned QUALITY_NONE = 3; // no ping samples
constexpr float ACTIVITY_HOLD_SECONDS = 3;
constexpr unsigned TIMER_SECOND = 0;

constexpr TextStringId TEXT_JOIN = 2;
constexpr TextStringId TEXT_LITERAL = 8;
constexpr TextStringId TEXT_PING = 47339;
constexpr TextStringId TEXT_SERVER = 47338;
constexpr TextStringId TEXT_KILOBYTES = 47336;
constexpr TextStringId TEXT_MEGABYTES = 47337;
constexpr TextStringId TEXT_PERFORMANCE = 47357;
// Parameter types: numbers 1 and 2, a literal text, a coded text.
constexpr unsigned PARAM_1 = 1, PARAM_2 = 2, PARAM_LITERAL = 7, PARAM_CODED = 10;

HFrameImageList s_icons;
bool s_tracking;       // the switch the game screen sets
bool s_trackingActive; // the icon started the tracker

// The icon reaches the network and download code only through these five functions, which lets a
// test build substitute its own sources in one place.
void ReadPing(unsigned* last, unsigned* average);
void ReadProgress(unsigned* bytes);
bool IsBusy();
void TrackStart();
void TrackStop();

// Returns the index of the picture in the icon strip: 249 gives 0, 250 gives 1 and 750 gives 2.
unsigned Quality(unsigned lastPing) {
    return lastPing < 250 ? 0 : lastPing < 750 ? 1 : 2;
}

class CDnStat : public CtlInstance {
public:
    void OnCreate(uintptr_t) {
        FrameSetMouseFlags(m_frameId, FRAME_MOUSE_HOVER, FRAME_MOUSE_DROP | FRAME_MOUSE_WHEEL);
        // Takes the present count as the baseline, so bytes loaded before this frame existed do
        // not count as new activity.
        ReadProgress(&m_bytes);
        FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
        CreateActivity();
        FrameSetTimer(m_frameId, TIMER_SECOND, 1);
        RefreshTip();
    }
    void BuildLayout(Ui::CLayout& layout) {
        layout.BeginColumn(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_FILL, 1);
        layout.AddFrame(0, Ui::CLayout::PLACE_CENTER, Ui::CLayout::PLACE_CENTER, 1);
        layout.EndGroup();
    }
    void OnMeasure(void* data, void*) {
        float* size = ((FrameMsgMeasure*)data)->size;
        size[0] = size[1] = 16;
    }
    // Draws only when bit 0 of the invalid mask is set. RefreshTip invalidates the frame whenever
    // m_quality changes, which brings the new picture here.
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if ((build.invalid & 1) && m_quality != QUALITY_NONE && s_icons)
            FrameAddImage(m_frameId, &build.client, s_icons, m_quality, 0, nullptr);
    }
    void OnTimer(void*, void*) {
        FrameSetTimer(m_frameId, TIMER_SECOND, 1);
        // The pings must be read before the tip is built, because RefreshTip works from the
        // members. Until the first tick both are 0 and no quality is shown.
        ReadPing(&m_lastPing, &m_averagePing);
        RefreshTip();
    }
    // The data is the time since the last update in seconds. m_seconds starts at infinity and
    // adding to it changes nothing, so the picture stays hidden until a download really begins.
    void OnUpdate(void* data, void*) {
        m_seconds += *(const float*)data;
        if (!s_tracking) return;
        if (!s_trackingActive && IsBusy()) {
            // Restarting the count keeps the picture up for the hold time even if the download
            // ends at once. It also ensures that the picture is shown while the tracker runs, so
            // the hiding step below is reached and can stop it.
            m_seconds = 0;
            s_trackingActive = true;
            TrackStart();
        }
        bool changed = false;
        // Starts equal to m_bytes, so nothing counts as changed while no tracker runs.
        unsigned bytes = m_bytes;
        if (s_trackingActive) {
            ReadProgress(&bytes);
            changed = bytes != m_bytes;
        }
        // With no download busy, the picture stays for three seconds after the last change: at 2.9
        // it is still shown, at 3.1 it is hidden.
        bool shown = changed || m_seconds <= ACTIVITY_HOLD_SECONDS || IsBusy();
        if (shown != m_activityShown) {
            m_activityShown = shown;
            FrameShow(FrameGetChild(m_frameId, 0), shown);
            // The tracker stops together with the picture and not when the download falls idle, so
            // a short pause does not end it. The next busy download starts it again.
            if (!shown && s_trackingActive) {
                s_trackingActive = false;
                TrackStop();
            }
        }
        if (changed) {
            m_seconds = 0;
            m_bytes = bytes;
            RefreshTip();
        }
    }

private:
    void CreateActivity() {
        FrameId image = FrameCreate(m_frameId, 256, 0, CtlImgProc, 0, nullptr);
        // The picture covers the icon: the mouse must still find the icon, whose tooltip it is.
        FrameSetMouseFlags(image, 0, ~0u);
        // Matches the initial m_activityShown. OnUpdate calls FrameShow only when the wanted state
        // differs from that member, so the two must agree from the start.
        FrameShow(image, 0);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(FILE_ACTIVITY, path);
        HGrTexture texture = GrTextureLoad(path, 16);
        const uint32_t op = 7, opFlags = 0x180;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, 0x20003E0, 0);
        // Each handle is closed once the next object has been given it, so this method keeps
        // neither the texture nor the material.
        HandleClose(texture);
        CtlImgSetImage(image, material, {16, 16}, {1, 1}, {0, 0});
        HandleClose(material);
    }
    // Rebuilds the whole tip from the members and leaves out the parts with nothing to tell: the
    // ping when both values are 0, the server when the address has no family, the size when no
    // bytes came. Each optional part is set off by two joins. It also derives m_quality, so the
    // icon and the text agree.
    void RefreshTip() {
        TArray<CodedString> tip;
        TextEncodeTo(&tip, TEXT_PERFORMANCE, PARAM_1, GrPerfGetCounter(4, 3), 0);
        unsigned quality = QUALITY_NONE;
        if (m_lastPing || m_averagePing) {
            TextAppendIdTo(&tip, TEXT_JOIN);
            TextAppendIdTo(&tip, TEXT_JOIN);
            TextAppendTo(&tip, TEXT_PING, PARAM_1, m_lastPing, PARAM_2, m_averagePing, 0);
            quality = Quality(m_lastPing);
        }
        // This runs every second, so the frame is redrawn only when the picture differs.
        if (quality != m_quality) {
            m_quality = quality;
            FrameInvalidate(m_frameId);
        }
        IoAddress server;
        MissionCliGetServerAddr(&server);
        if (server.family) {
            char16_t address[64];
            IoAddrToString(&server, address, 64, 0);
            TextAppendIdTo(&tip, TEXT_JOIN);
            TextAppendIdTo(&tip, TEXT_JOIN);
            TextAppendTo(&tip, TEXT_SERVER, PARAM_LITERAL, address, 0);
        }
        if (m_bytes) {
            // Below 1024000 bytes the size is in whole kilobytes: 1023999 gives 999. From there on
            // it is in units of 1024000 with one decimal, since 102400 is a tenth of that: for
            // 1536000 the whole part is 1 and the tenths are 15 % 10 = 5, so 1.5.
            const CodedString* size = m_bytes < 1024000 ? TextEncode(TEXT_KILOBYTES, PARAM_1, m_bytes / 1024, 0)
                                                        : TextEncode(TEXT_MEGABYTES, PARAM_1, m_bytes / 1024000,
                                                                     PARAM_2, m_bytes / 102400 % 10, 0);
            TextAppendIdTo(&tip, TEXT_JOIN);
            TextAppendIdTo(&tip, TEXT_JOIN);
            TextAppendTo(&tip, TEXT_LITERAL, PARAM_CODED, size, 0);
        }
        FrameSetTooltip(m_frameId, 0, UiTipTextProc, tip.Ptr(), tip.Count() * sizeof(CodedString));
        FrameSetTooltipStyle(m_frameId, 3, 12, {0, 0});
    }

    unsigned m_averagePing = 0;
    unsigned m_bytes = 0; // downloaded since the tracking began
    unsigned m_lastPing = 0;
    bool m_activityShown = false;
    unsigned m_quality = QUALITY_NONE;
    float m_seconds = INFINITY; // since the downloaded size last changed
};

// Shows the local time in mode 1 and the mission server's time, as UTC, in mode 2; in other modes
// the text is hidden while the timer keeps running.
class CStClock : public CtlInstance {
public:
    void OnCreate(uintptr_t) {
        FrameId text = FrameCreate(m_frameId, 0xA4000, 0, CtlTextProc, 0, nullptr);
        FrameSetTextStyle(text, 11);
        CtlSendValue89(text, 24);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameRegisterMsg(m_frameId, UI_MSG_PREF_VALUE_CHANGED);
        FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
        FrameSetTimer(m_frameId, TIMER_SECOND, 1);
    }
    void BuildLayout(Ui::CLayout& layout) {
        layout.BeginColumn(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_FILL, 1);
        layout.AddFrame(0, Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_FILL, 1);
        layout.EndGroup();
    }
    // Takes all the space offered. The message is const, but size is a pointer, so the result is
    // written through it.
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = measure.height;
    }
    void OnTimer(void*, void*) {
        FrameSetTimer(m_frameId, TIMER_SECOND, 1);
        // Read on each tick, so a change of the system's clock format shows without a restart.
        unsigned format = OsTimeGetClockFormat();
        FrameId text = FrameGetChild(m_frameId, 0);
        unsigned mode = PrefGetValue(PREF_VALUE_CLOCK_MODE);
        FrameShow(text, mode == 1 || mode == 2);
        if (mode == 1) CtlTextSetCodedText(text, ConstTimeGetClockText(TimeGetFileTime(), format));
        if (mode == 2)
            CtlTextSetCodedText(text, ConstTimeGetClockText(MissionCliGetServerTime(), format | CONST_TIME_UTC));
    }
    // The first word names the preference that changed. The pending tick is replaced by one with
    // no delay, so the new mode shows without waiting out the second; OnTimer then returns to the
    // normal pace.
    void OnPrefChanged(const uint32_t* change) {
        if (change[0] != PREF_VALUE_CLOCK_MODE) return;
        FrameKillTimer(m_frameId, TIMER_SECOND);
        FrameSetTimer(m_frameId, TIMER_SECOND, 0);
    }
};

#ifdef VANDREL_TEST_HOOKS
// Each entry is tested on its own, so a test may replace a single source and leave the rest real.
DnStatSources s_sources;
#endif

void ReadPing(unsigned* last, unsigned* average) {
#ifdef VANDREL_TEST_HOOKS
    if (s_sources.getPing) return s_sources.getPing(last, average);
#endif
    NetGameClientGetPing(last, average);
}

void ReadProgress(unsigned* bytes) {
#ifdef VANDREL_TEST_HOOKS
    if (s_sources.getProgress) return s_sources.getProgress(bytes);
#endif
    DownloadGetProgress(bytes);
}

bool IsBusy() {
#ifdef VANDREL_TEST_HOOKS
    if (s_sources.isBusy) return s_sources.isBusy();
#endif
    return DownloadIsBusy();
}

void TrackStart() {
#ifdef VANDREL_TEST_HOOKS
    if (s_sources.trackStart) return s_sources.trackStart();
#endif
    DownloadTrackStart(false, false);
}

void TrackStop() {
#ifdef VANDREL_TEST_HOOKS
    if (s_sources.trackStop) return s_sources.trackStop();
#endif
    DownloadTrackStop();
}

} // namespace

unsigned DnStatProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(FILE_QUALITY_ICONS, path);
        // The sheet is cut into tiles of 16 x 16, so the index given to FrameAddImage counts tiles
        // from the left.
        s_icons = FrameImageListCreateFromArt(GR_FORMAT_DXT3, 7, 0, {16, 16}, {64, 16}, path, 3);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_icons);
        // OnBuildLayers tests the list before drawing, so the cleared handle keeps it from using a
        // closed one.
        s_icons = nullptr;
        break;
    }
    return CtlInstanceProc<CDnStat>(hdr, data, result);
}

// Switching off must stop a running tracker here, because OnUpdate returns early without the
// switch and would not get to its own stop. Switching on starts nothing by itself; the next update
// that finds a download busy does.
void DnStatSetDownloadTracking(bool tracking) {
    s_tracking = tracking;
    if (!tracking && s_trackingActive) {
        s_trackingActive = false;
        TrackStop();
    }
}

unsigned StClockProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // OnCreate registers for this message, so the instance exists by the time it arrives. The
    // message still goes on to the common handler.
    if (hdr->msgId == UI_MSG_PREF_VALUE_CHANGED)
        ((CStClock*)CtlInstanceGet(*hdr))->OnPrefChanged((const uint32_t*)data);
    return CtlInstanceProc<CStClock>(hdr, data, result);
}

#ifdef VANDREL_TEST_HOOKS
// The table is copied, so the caller's may go away afterwards. A null pointer brings all the real
// sources back.
void DnStatSetSourcesForTest(const DnStatSources* sources) {
    s_sources = sources ? *sources : DnStatSources{};
}
#endif
