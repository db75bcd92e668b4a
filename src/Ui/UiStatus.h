// The status widgets of the screen's corner: the network status icon ("DnStat": connection quality by ping, the
// download activity picture and a tooltip of figures) and the clock ("StClock": local or server time, as the
// preference says). UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned DnStatProc(const FrameMsgHdr* hdr, void* data, void* result);
// Whether the icon may track the downloads; off stops a tracking it runs.
void DnStatSetDownloadTracking(bool tracking);
unsigned StClockProc(const FrameMsgHdr* hdr, void* data, void* result);

#ifdef VANDREL_TEST_HOOKS
// What the icon reads of the network client and the downloads; null members (or null) read the real ones.
struct DnStatSources {
    void (*getPing)(unsigned* last, unsigned* average);
    void (*getProgress)(unsigned* bytesDone);
    bool (*isBusy)();
    void (*trackStart)();
    void (*trackStop)();
};
void DnStatSetSourcesForTest(const DnStatSources* sources);
#endif
