#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Bench.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/Score/Score.h"
#include "UiRoot.h"

// scorehistory/prepare: the score graph's eight lines of 1,000 slices rebuilt on FRAME_MSG_PREPARE, as after each
// new slice, beside a memcpy of the same vertex bytes (the limit). Units: vertices.
// scorehistory/scroll: the graph scrolled one label at a time across 1,000 labels, each label's model made once and
// then found in the graph's cache. Units: labels.
namespace {

const char* const KERNEL = "scorehistory";
constexpr unsigned SERIES = 8, SLICES = 1000, LABELS = 1000, TICK = 32, GRAPH_CODE = 1020;
constexpr uint32_t SERIES_MASK = 0x1FE;     // bits 1 to 8
constexpr float WIDTH = 2200, HEIGHT = 256; // every slice in view

struct Scene {
    Scene() {
        UiBenchGameStage(KERNEL);
        std::vector<uint32_t> words;
        for (unsigned s = 0; s < SERIES; ++s)
            for (unsigned slice = 0; slice < SLICES; ++slice)
                for (unsigned column = 0; column < 3; ++column)
                    words.push_back((slice * 37 + s * 53 + column * 11) % 300);
        CharCliOnScoreData((unsigned)words.size(), words.data());
        CharCliOnScoreHistoryReset(SLICES, SERIES_MASK);
        graph = FrameCreate(0, 0, GRAPH_CODE, ScoreHistoryProc, 0, nullptr);
        FrameMsgLayout layout = {WIDTH, HEIGHT, 0, 0, WIDTH, HEIGHT};
        IFrame::SendTop(IFrame::Lookup(graph), FRAME_MSG_LAYOUT, &layout, nullptr);
        // The floor's input: the same lines as the graph builds them.
        TArray<ScoreHistoryVertex> line;
        TArray<uint16_t> indices;
        unsigned iterator = 0;
        while (unsigned series = CharCliScoreSeriesEnum(&iterator)) {
            TArray<uint32_t> values;
            CharCliScoreSeriesGetColumn(series, 0, &values);
            unsigned count = ScoreHistoryLine(values.Ptr(), values.Count(), 0, WIDTH, HEIGHT, &line, &indices);
            vertices.insert(vertices.end(), line.Ptr(), line.Ptr() + count);
        }
        if (vertices.empty()) std::abort();
        copy.resize(vertices.size());
    }
    void Prepare() {
        uint32_t slices = SLICES;
        IFrame::SendTop(IFrame::Lookup(graph), UI_MSG_SCORE_HISTORY_POINT, &slices, nullptr);
        IFrame::SendTop(IFrame::Lookup(graph), FRAME_MSG_PREPARE, nullptr, nullptr);
    }
    void Copy() {
        std::memcpy(copy.data(), vertices.data(), vertices.size() * sizeof(ScoreHistoryVertex));
        benchmark::ClobberMemory();
    }
    void Scroll() {
        for (unsigned label = 0; label < LABELS; ++label)
            IFrame::SendTop(IFrame::Lookup(graph), SCORE_HISTORY_MSG_SCROLL, (void*)(uintptr_t)(label * TICK), nullptr);
    }

    FrameId graph = 0;
    std::vector<ScoreHistoryVertex> vertices, copy;
};

// Made on first use; the graph goes at exit, before the stage, and the series with the character client.
Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        std::atexit([] {
            FrameDestroy(s_scene->graph);
            delete s_scene;
        });
        return scene;
    }();
    return *s_scene;
}

} // namespace

BENCH_REGISTER(Score) {
    BenchLimit(
        "scorehistory/prepare", "memcpy", [] { return (int64_t)GetScene().vertices.size(); }, "vertices",
        [] { GetScene().Prepare(); }, [] { GetScene().Copy(); });
    BenchOurs(
        "scorehistory/scroll", [] { return (int64_t)LABELS; }, "labels", [] { GetScene().Scroll(); });
}
