// A row of eight portrait dolls on llvmpipe, headless, as the heroes roster shows the player and seven heroes: each
// doll a figure of its own built from composite content (the fixture's single-colour parts, which fill the close
// portrait view) at 56 x 75 units in a 1024 x 768 window, drawn through the frame system and ended by glFinish;
// beside the frame budget of a 60 Hz display. The drawn frame is written beside the binary as "PortraitFrame.bmp".
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Bench.h"
#include "BenchGles.h"
#include "BenchViews.h"
#include "Composite/CompositeContent.h"
#include "Engine/Frame/FrameLocal.h"
#include "Ui/Game/Character/GmDoll.h"

namespace {

constexpr unsigned WIDTH = 1024, HEIGHT = 768; // a unit is a pixel
constexpr unsigned DOLLS = 8;
constexpr float DOLL_W = 56, DOLL_H = 75;
constexpr float FRAME_SECONDS = 1 / 60.0f;

struct Content : CompositeContent {
    void WriteStream(uint32_t fileId, unsigned stream, const FixtureBytes& bytes) override {
        HFile file = FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
    }
};

struct Portraits {
    HGrDevice device = nullptr;
    std::vector<FrameId> dolls;
};

// Made on first use; the dolls, device and archive go at exit.
Portraits& GetPortraits() {
    static Portraits* s_portraits = [] {
        Portraits* p = new Portraits;
        p->device = BenchGlesDevice(WIDTH, HEIGHT, "portrait_dolls");
        BenchGlesArchive("portrait_dolls");
        BenchViewsContext();
        Content content;
        content.Load(content.PlayerContent(0));
        const unsigned screen[2] = {WIDTH, HEIGHT};
        FrameSetScreenSize(screen, 1);
        BenchGlesRoot();
        for (unsigned i = 0; i < DOLLS; ++i) {
            FrameId doll = FrameCreate(0, 0, 0x300 + i, GmDollProc, 0, nullptr);
            FrameSetRect(doll, {4 + i * (DOLL_W + 2), 10}, {DOLL_W, DOLL_H});
            FrameSendMsg(doll, GM_DOLL_MSG_SET_COMPOSITE, nullptr, nullptr); // a figure of its own
            FrameSendMsg(doll, GM_DOLL_MSG_SET_APPEARANCE, (void*)(uintptr_t)0, nullptr);
            const uint32_t view[2] = {3, 1}; // the portrait view
            FrameSendMsg(doll, GM_DOLL_MSG_VIEW_MODE, (void*)view, nullptr);
            p->dolls.push_back(doll);
        }
        FrameLayoutPass();
        for (unsigned i = 0; i < 30; ++i) // the figures' parts load
            BenchGlesFrame(FRAME_SECONDS);
        BenchGlesWriteShot(p->device, WIDTH, HEIGHT, "portrait_dolls", "PortraitFrame.bmp");
        std::atexit([] {
            Portraits* q = s_portraits;
            for (FrameId doll : q->dolls)
                FrameDestroy(doll);
            HandleClose(q->device);
            delete q;
        });
        return p;
    }();
    return *s_portraits;
}

} // namespace

BENCH_REGISTER(Portraits) {
    BenchLimit(
        "portrait_dolls", "frame_budget", 1, "frames",
        [] {
            GrDeviceSetCurrent(GetPortraits().device);
            BenchGlesFrame(FRAME_SECONDS);
        },
        [] {
            // Run after the dolls' own: hidden, they stay out of the frames of the benchmarks that follow.
            for (FrameId doll : GetPortraits().dolls)
                if (FrameIsShown(doll)) FrameShow(doll, 0);
            BenchFrameBudget();
        });
}
