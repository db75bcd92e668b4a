#include <benchmark/benchmark.h>

#include "Bench.h"
#include "Engine/Frame/FrameLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Ui/Game/Book/BkLocal.h"
#include "UiRoot.h"

// book/turn: one update of a page turn of an 18-page book at 60 updates a second: the leaf's spring, both sheets'
// halves and strips placed again and their content rebuilt. Each turn runs until the fold snaps (26 updates), the
// next starts in the update after; after the last page the book opens at its contents again. Beside it the frame
// budget of a 60 Hz display. Units: updates.
namespace {

constexpr uint32_t BOOK_ITEM = 90;
constexpr unsigned PAGES = 18, UPDATES_PER_TURN = 26;
constexpr float UPDATE_SECONDS = 1.0f / 60;
constexpr unsigned BOOK_CODE = 1005; // beside the other benchmarks' frames under the root

struct Scene {
    Scene() {
        UiBenchGameStage("book/turn");
        UiBenchItem(BOOK_ITEM, 43, 10, 1, TextEncodeId(500));
        // A book of 18 present pages without picture files.
        BkContextCreate();
        BkContext* context = BkContextGet();
        context->itemId = BOOK_ITEM;
        context->bookIndex = 1;
        context->bookType = 0;
        context->textId = 100298;
        context->bookDef = {PAGES + 1, (1u << PAGES) - 1};
        book = FrameCreate(0, 0, BOOK_CODE, BkBookProc, 0, nullptr);
        FrameSetRect(book, {0, 0}, {BK_SPREAD_W, BK_SPREAD_H});
        Open();
    }
    void Open() {
        FrameSendMsg(book, BK_MSG_OPENED, nullptr, nullptr);
        FrameLayoutPass();
        FrameContentUpdate(UPDATE_SECONDS);
    }
    // A quick drag of the right half across the spread.
    void StartTurn() {
        FrameMouseMsg press = {FRAME_BUTTON_LEFT, 0, 400, 200, 1, 1, 0};
        IFrame::SendTop(IFrame::Lookup(book), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        FrameMouseMsg release = {FRAME_BUTTON_LEFT, 0, 100, 200, 1, 0, 0};
        IFrame::SendTop(IFrame::Lookup(book), FRAME_MSG_MOUSE_UP, &release, nullptr);
    }
    void Update() {
        if (step % UPDATES_PER_TURN == 0) {
            if (step == UPDATES_PER_TURN * PAGES) {
                step = 0;
                Open();
            }
            StartTurn();
        }
        ++step;
        const FrameMsgUpdate update = {UPDATE_SECONDS, UPDATE_SECONDS};
        IFrame::SendTop(IFrame::Lookup(book), FRAME_MSG_UPDATE, (void*)&update, nullptr);
        FrameLayoutPass();
        FrameContentUpdate(UPDATE_SECONDS);
    }
    FrameId book = 0;
    unsigned step = 0;
};

Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        std::atexit([] {
            FrameDestroy(s_scene->book);
            BkArtFree();
            BkContextDestroy();
        });
        return scene;
    }();
    return *s_scene;
}

} // namespace

BENCH_REGISTER(Book) {
    BenchLimit(
        "book/turn", "frame_budget", 1, "updates", [] { GetScene().Update(); }, BenchFrameBudget);
}
