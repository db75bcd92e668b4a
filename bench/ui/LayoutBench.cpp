#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "Bench.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Frame/FrameLocal.h"
#include "UiRoot.h"

// A window of 20 rows in a column, each row 9 frames of a few sizes from the left (201 layout nodes): measuring
// and arranging it with the row and column layout, against the bare FrameSetMargins calls that place the same
// frames where the layout puts them (the floor: what placing costs without describing it). Units: layout nodes.
namespace {

constexpr unsigned ROWS = 20;
constexpr unsigned PER_ROW = 9;
constexpr unsigned NODES = 1 + ROWS * (1 + PER_ROW);
constexpr float WIDTH = 1000, HEIGHT = 800; // room for every row
constexpr float ROW_MARGIN = 4;

Vec2 Preferred(unsigned code) {
    return {40.0f + (float)(code % 5) * 10, 20.0f + (float)(code % 3) * 4};
}

unsigned LeafProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        Vec2 size = Preferred(FrameGetChildCode(hdr->frameId));
        ((FrameMsgMeasure*)data)->size[0] = size.x;
        ((FrameMsgMeasure*)data)->size[1] = size.y;
    }
    return FrameDefProc(hdr, data, result);
}

// The window and its frames under the shared root, made on first use.
struct Scene {
    Scene() {
        UiBenchRoot();
        window = FrameCreate(0, 0, 0, LeafProc, 0, nullptr);
        FrameSetRect(window, {0, 0}, {WIDTH, HEIGHT});
        layout.SetFrame(window);
        layout.BeginColumn(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_NEAR, 1);
        for (unsigned row = 0; row < ROWS; ++row) {
            layout.BeginRow(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_NEAR, 1)
                ->SetMargins(ROW_MARGIN, ROW_MARGIN, ROW_MARGIN, ROW_MARGIN);
            for (unsigned column = 0; column < PER_ROW; ++column) {
                unsigned code = 1 + row * PER_ROW + column;
                frames.push_back(FrameCreate(window, 0, code, LeafProc, 0, nullptr));
                layout.AddFrame(code, Ui::CLayout::PLACE_NEAR, Ui::CLayout::PLACE_CENTER, 1);
            }
            layout.EndGroup();
        }
        layout.EndGroup();
    }
    void Layout() {
        benchmark::DoNotOptimize(layout.Measure({WIDTH, HEIGHT}));
        layout.Arrange({0, 0, WIDTH, HEIGHT});
    }
    // Each row's height is its tallest frame's; the frames go left to right, centred in it.
    void Place() {
        MathRect remaining = {0, 0, WIDTH, HEIGHT};
        for (unsigned row = 0; row < ROWS; ++row) {
            float height = 0;
            for (unsigned column = 0; column < PER_ROW; ++column)
                height = std::max(height, Preferred(1 + row * PER_ROW + column).y);
            MathRect rect = {ROW_MARGIN, remaining.y1 - ROW_MARGIN - height, WIDTH - ROW_MARGIN,
                             remaining.y1 - ROW_MARGIN};
            for (unsigned column = 0; column < PER_ROW; ++column)
                FrameSetMargins(frames[row * PER_ROW + column], LEFT | CENTER | STACK_H, &rect, nullptr);
            remaining.y1 -= height + 2 * ROW_MARGIN;
        }
    }
    FrameId window = 0;
    std::vector<FrameId> frames;
    Ui::CLayout layout;
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

} // namespace

BENCH_REGISTER(Layout) {
    BenchLimit(
        "layout", "bare FrameSetMargins", NODES, "nodes",
        [] {
            static bool checked =
                (UiBenchCheckSame(
                     "layout", GetScene().frames, [] { GetScene().Layout(); }, [] { GetScene().Place(); }),
                 true);
            (void)checked;
            GetScene().Layout();
        },
        [] { GetScene().Place(); });
}
