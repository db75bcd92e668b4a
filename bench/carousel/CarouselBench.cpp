// The card carousel on llvmpipe, headless at 1280 x 720: character selection's card strip filling the screen with 10
// characters (their figures built from composite content), each card its portrait, its name as glyph models, its
// frame and, for the selected one, the highlight, after the fade-in has settled; one frame (prepare, update, render)
// drawn through the frame system and ended by glFinish, beside the frame budget of a 60 Hz display. Checked once,
// before timing: a portrait is drawn for each card in view and for no other. The draw calls and portraits of one
// frame are noted beside it; the drawn frame is written beside the binary as "CarouselFrame.bmp".
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Bench.h"
#include "BenchGles.h"
#include "BenchViews.h"
#include "Composite/CompositeContent.h"
#include "Engine/Frame/FrameLocal.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Pref.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSelector.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiPregame.h"

namespace {

constexpr unsigned WIDTH = 1280, HEIGHT = 720;
constexpr unsigned CARDS = 10;
constexpr float FRAME_SECONDS = 1 / 60.0f;
constexpr const char* KERNEL = "card_carousel";

// Composite content written into the benchmark's archive.
struct Content : CompositeContent {
    void WriteStream(uint32_t fileId, unsigned stream, const FixtureBytes& bytes) override {
        HFile file = FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
    }
};

struct Carousel {
    HGrDevice device = nullptr;
    FrameId frame = 0;
    std::vector<UiChModel*> figures;
};

// The draw calls the back end makes while a frame is counted, and the portraits: the targets other than the back
// buffer drawn into.
unsigned s_draws, s_portraits;
GlProcs s_glReal;

void CountFrame() {
    s_glReal = g_gl;
    g_gl.glDrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* indices) {
        ++s_draws;
        s_glReal.glDrawElements(mode, count, type, indices);
    };
    g_gl.glDrawArrays = [](GLenum mode, GLint first, GLsizei count) {
        ++s_draws;
        s_glReal.glDrawArrays(mode, first, count);
    };
    g_gl.glBindFramebuffer = [](GLenum target, GLuint framebuffer) {
        s_portraits += framebuffer != 0;
        s_glReal.glBindFramebuffer(target, framebuffer);
    };
    s_draws = s_portraits = 0;
    BenchGlesFrame(FRAME_SECONDS);
    g_gl = s_glReal;
}

// Made on first use; the frame, device and archive go at exit.
Carousel& GetCarousel() {
    static Carousel* s_carousel = [] {
        Carousel* c = new Carousel;
        c->device = BenchGlesDevice(WIDTH, HEIGHT, KERNEL);
        // The cards' frame and highlight art are missing from this archive: each is drawn without its texture.
        BenchGlesArchive(KERNEL);
        BenchViewsContext();
        PrefInitialize();
        Content content;
        content.Load(content.PlayerContent(0));
        const unsigned screen[2] = {WIDTH, HEIGHT};
        FrameSetScreenSize(screen, 1);
        BenchGlesRoot();
        c->frame = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 1, UiChSelectorProc, 0, nullptr);
        FrameLayoutPass();
        FrameId carousel = FrameGetChild(c->frame, 0);
        for (unsigned i = 0; i < CARDS; ++i) {
            NetCharacter character = {};
            StrCopy(character.name, u"Character A", NET_CHARACTER_NAME_CHARS);
            character.name[10] = (char16_t)(u'A' + i);
            character.summaryBytes = 8; // an appearance word alone
            UiChModel* figure = new (__FILE__, __LINE__) UiChModel;
            figure->AddRef();
            figure->SetAppearance(0);
            figure->SetStarterItems(1, 0);
            c->figures.push_back(figure);
            const PregameCharacter added = {&character, figure};
            FrameSendMsg(c->frame, UI_CH_SELECTOR_MSG_ADD, (void*)&added, nullptr);
            // The name as the text system hands it over once decoded.
            FrameMsgTextDecoded decoded = {i, character.name};
            IFrame::SendTop(IFrame::Lookup(carousel), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
        }
        FrameSendMsg(c->frame, UI_CH_SELECTOR_MSG_SELECT, (void*)u"Character E", nullptr);
        FrameShow(c->frame, 1);
        FrameSendMsg(carousel, UI_CARD_MSG_FADE_IN, nullptr, nullptr);
        // The cards fade in one after the other and the scroll settles; the figures, which the pregame's scene
        // advances, take their parts.
        for (unsigned i = 0; i < 180; ++i) {
            for (UiChModel* figure : c->figures)
                figure->Update(FRAME_SECONDS, nullptr);
            BenchGlesFrame(FRAME_SECONDS);
        }
        unsigned inView = 0;
        for (unsigned i = 0; i < CARDS; ++i) {
            unsigned on = 0;
            FrameSendMsg(carousel, UI_CARD_MSG_IN_VIEW, (void*)(uintptr_t)i, &on);
            inView += on;
        }
        CountFrame();
        if (inView < 3 || inView == CARDS || s_portraits != inView || s_draws < 3 * inView) {
            std::fprintf(stderr, "%s: %u cards in view, %u portraits, %u draws\n", KERNEL, inView, s_portraits,
                         s_draws);
            std::exit(1);
        }
        BenchNote(KERNEL, "cards_in_view", inView);
        BenchNote(KERNEL, "portraits_per_frame", s_portraits);
        BenchNote(KERNEL, "draws_per_frame", s_draws);
        BenchGlesWriteShot(c->device, WIDTH, HEIGHT, KERNEL, "CarouselFrame.bmp");
        std::atexit([] {
            Carousel* q = s_carousel;
            FrameDestroy(q->frame);
            for (UiChModel* figure : q->figures)
                figure->Release();
            HandleClose(q->device);
            delete q;
        });
        return c;
    }();
    return *s_carousel;
}

} // namespace

BENCH_REGISTER(Carousel) {
    BenchLimit(
        KERNEL, "frame_budget", 1, "frames",
        [] {
            GrDeviceSetCurrent(GetCarousel().device);
            BenchGlesFrame(FRAME_SECONDS);
        },
        [] {
            // Run after the carousel's own: hidden, it stays out of the frames of the benchmarks that follow.
            if (FrameIsShown(GetCarousel().frame)) FrameShow(GetCarousel().frame, 0);
            BenchFrameBudget();
        });
}
