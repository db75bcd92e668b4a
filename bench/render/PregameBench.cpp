// The pregame frame on llvmpipe, headless at 1280 x 720: its scene models (absent here, so their placeholder
// shapes), the character spot with 8 slotted figures built from composite content (one highlighted, so drawn), the
// update and the frame drawn through the frame system and the post-processing chain, ended by glFinish; beside the
// frame budget of a 60 Hz display. The drawn frame is written beside the binary as "PregameFrame.bmp".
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
#include "Pref/Pref.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/UiPregame.h"

namespace {

constexpr unsigned WIDTH = 1280, HEIGHT = 720;
constexpr unsigned FIGURES = 8;
constexpr float FRAME_SECONDS = 1 / 60.0f;

// Composite content written into the benchmark's archive.
struct Content : CompositeContent {
    void WriteStream(uint32_t fileId, unsigned stream, const FixtureBytes& bytes) override {
        HFile file = FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
    }
};

struct Pregame {
    HGrDevice device = nullptr;
    FrameId frame = 0;
    std::vector<UiChModel*> figures;
};

// Made on first use; the figures, frames, device and archive go at exit.
Pregame& GetPregame() {
    static Pregame* s_pregame = [] {
        Pregame* p = new Pregame;
        p->device = BenchGlesDevice(WIDTH, HEIGHT, "pregame_frame");
        // The archive is set in the default context, before the views' context.
        BenchGlesArchive("pregame_frame");
        BenchViewsContext();
        PrefInitialize(); // the defaults, which the selection screen reads its sort order from
        Content content;
        content.Load(content.PlayerContent(0));
        const unsigned screen[2] = {WIDTH, HEIGHT};
        FrameSetScreenSize(screen, 1);
        BenchGlesRoot();
        // No login parameter: character selection, where the account's characters stand.
        p->frame = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 5, UiPregameProc, 0, nullptr);
        FrameId select = FrameGetChild(p->frame, PREGAME_CHILD_SELECT);
        for (unsigned i = 0; i < FIGURES; ++i) {
            NetCharacter character = {};
            character.name[0] = (char16_t)(u'A' + i);
            character.summaryBytes = 8; // an appearance word alone
            UiChModel* figure = new (__FILE__, __LINE__) UiChModel;
            figure->AddRef();
            p->figures.push_back(figure);
            PregameCharacter added = {&character, figure};
            FrameNotify(select, PREGAME_SELECT_NOTIFY_ADD, &added, nullptr);
        }
        const char16_t first[2] = {u'A', 0};
        FrameNotify(select, PREGAME_SELECT_NOTIFY_HIGHLIGHT, (void*)first, nullptr);
        FrameLayoutPass();
        for (unsigned i = 0; i < 30; ++i) // the springs settle and the figures' parts load
            BenchGlesFrame(FRAME_SECONDS);
        BenchGlesWriteShot(p->device, WIDTH, HEIGHT, "pregame_frame", "PregameFrame.bmp");
        std::atexit([] {
            Pregame* q = s_pregame;
            FrameDestroy(q->frame);
            for (UiChModel* figure : q->figures)
                figure->Release();
            HandleClose(q->device);
            delete q;
        });
        return p;
    }();
    return *s_pregame;
}

} // namespace

BENCH_REGISTER(Pregame) {
    BenchLimit(
        "pregame_frame", "frame_budget", 1, "frames",
        [] {
            GrDeviceSetCurrent(GetPregame().device);
            BenchGlesFrame(FRAME_SECONDS);
        },
        BenchFrameBudget);
}
