// A picture of the frames as a real device draws them: the frame system on an OpenGL ES device with a frame that
// reads the bottom-left corner of the back buffer once a frame is drawn (FrameShotCreate, on the UI thread), and a wait
// that steps the interactive context on the test's thread until two shots ten frames apart agree, the art having
// arrived over the frames before: no texture or string file was being read when the first was taken
// (FrameShotWaitSteady). One shot at a time.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/InputFixture.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Text/TextLocal.h"
#include "Support/ChildExit.h"
#include "Support/WaitUntil.h"

struct FrameShot {
    unsigned windowWidth = 0, windowHeight = 0, width = 0, height = 0;
    FrameId frame = 0;
    bool armed = false, taken = false, clear = false;
    unsigned textReads = 0;       // the drawing context's string file reads under way when the shot was taken
    std::vector<uint32_t> pixels; // ARGB, the corner's top row first
};
inline FrameShot s_frameShot;

inline unsigned FrameShotProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameShot& s = s_frameShot;
    if (hdr->msgId == FRAME_MSG_RENDER_DONE && s.armed) {
        std::vector<uint32_t> all((size_t)s.windowWidth * s.windowHeight);
        const unsigned size[2] = {s.windowWidth, s.windowHeight};
        if (GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB8888, size, all.data())) {
            s.pixels.assign(all.end() - (ptrdiff_t)s.height * s.windowWidth, all.end());
            for (unsigned y = 0; y < s.height; ++y)
                std::copy_n(&s.pixels[y * s.windowWidth], s.width, &s.pixels[y * s.width]);
            s.pixels.resize((size_t)s.width * s.height);
            s.textReads = ITextFileReadsForTest();
            s.taken = true;
        }
        s.armed = false;
    }
    // The presented buffer comes back as it was drawn: black once before the next frame draws.
    if (hdr->msgId == FRAME_MSG_RENDER_DONE && s.clear) {
        const uint32_t black = 0;
        GrDeviceClear(nullptr, GR_CLEAR_COLOR, &black);
        s.clear = false;
    }
    return FrameDefProc(hdr, data, result);
}

// On the interactive context's creation: the frame system on an OpenGL ES device with a shown window of the size
// (a hidden window passes no input on), and the shot of a corner of width x height, taken from the next frames on.
// The process ends with code 3 when there is no such device.
inline void FrameShotCreate(unsigned windowWidth, unsigned windowHeight, unsigned width, unsigned height) {
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    if (!device) ChildExit(3, "no OpenGL ES device");
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, windowWidth);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, windowHeight);
    if (!GrDeviceSetMode(device, GR_MODE_WINDOWED) || !GrDeviceValidate(device))
        ChildExit(3, "the OpenGL ES device did not take its window");
    FrameInitialize(device);
    HandleClose(device);
    // A caret blinking every half second would keep a busy machine's shots, ten frames apart, from ever agreeing.
    IFrame::HoldBlinkForTest(true);
    FrameShot& s = s_frameShot;
    s.windowWidth = windowWidth, s.windowHeight = windowHeight, s.width = width, s.height = height;
    // The new window's back buffer holds whatever its memory held (AddressSanitizer's fill pattern in one build,
    // zeros in another) where no frame draws: it starts black once the first frame is drawn.
    s.clear = true;
    s.frame = FrameCreate(0, 0, 0, FrameShotProc, 0, nullptr);
    FrameSetMouseFlags(s.frame, 0, 0xFFFFFFFF);
    FrameRegisterMsg(s.frame, FRAME_MSG_RENDER_DONE);
}

// False when no steady picture came before the wait's deadline. The frame system clears no colour and the back
// buffer keeps what earlier frames drew where nothing draws now (a control drawn before its row moved stays
// there): fromClear starts the wait from a black window, so the picture holds only what the scene draws now.
inline bool FrameShotWaitSteady(bool fromClear = false) {
    FrameShot& s = s_frameShot;
    if (fromClear) s.clear = true;
    std::vector<uint32_t> last;
    bool lastRead = false; // no texture file was being read when the last shot was taken
    unsigned frames = 0;
    return WaitUntil([&] {
        EventScheduler(TimeGetMsReal(), FrameInput::TEST_WORKER);
        if (s.taken) {
            s.taken = false;
            // On a busy machine a file's read may outlast the frames between two shots: its art or its texts would
            // be missing from both.
            if (s.pixels == last && lastRead && frames > 30) return true;
            last = s.pixels;
            lastRead = IGrTextureFileReadsForTest() == 0 && s.textReads == 0;
        }
        if (s.frame && ++frames % 10 == 0) s.armed = true;
        return false;
    });
}
