#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "Bench.h"
#include "Ui/Game/AgentText/AtLocal.h"
#include "UiRoot.h"

// agenttext/stacked: one placement pass of the texts over agents' avoid set with 200 plates of 60 x 20 at one screen
// point (the pass pushes them into a column); agenttext/scattered: the same with 200 plates at seeded random points
// of a 1024 x 768 view. Each beside std::sort of the same boxes by their centres, the limit for a pass that orders
// the boxes by insertion. The same at 800 and 3,200 plates (-800, -3200) shows how the pass grows with the plates:
// scattered at 3,200 in one view piles the plates five views high, so that one spreads them over a view of the same
// crowding (twice as wide and high). Units: plates. The plates skip projection (their boxes are set as a projection
// leaves them), so only the ordering and the push-up are timed. The plates join the set only for a pass (a join is
// a list link), so the set is empty again for the views of other benchmarks in this process.
namespace {

constexpr unsigned PLATES = 200, MOST_PLATES = 3200;
constexpr float PLATE_W = 60, PLATE_H = 20, VIEW_W = 1024, VIEW_H = 768;

// The layout the next pass starts from: where each plate's projection puts its box.
const std::vector<MathRect>* s_layout = nullptr;

class CBenchPlate : public CAtAvoid {
public:
    CBenchPlate(FrameId frame, unsigned index) : CAtAvoid(frame), m_index(index) { m_size = {PLATE_W, PLATE_H}; }
    bool Update() override {
        m_box = (*s_layout)[m_index];
        m_position = {m_box.x0, m_box.y0};
        return true;
    }

private:
    unsigned m_index;
};

float Centre(const MathRect& box) {
    return box.y0 + (box.y1 - box.y0) * 0.5f;
}

// The boxes of one pass.
std::vector<MathRect> Stacked(unsigned plates) {
    return std::vector<MathRect>(plates, MathRect{482, 374, 482 + PLATE_W, 374 + PLATE_H});
}
std::vector<MathRect> Scattered(unsigned plates, float scale) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0, VIEW_W * scale - PLATE_W), y(0, VIEW_H * scale - PLATE_H);
    std::vector<MathRect> boxes;
    for (unsigned i = 0; i < plates; ++i) {
        const float px = x(random), py = y(random);
        boxes.push_back({px, py, px + PLATE_W, py + PLATE_H});
    }
    return boxes;
}

struct Scene {
    Scene() {
        UiBenchRoot(); // the placement sets need no start: other benchmarks' views may already hold texts in them
        parent = FrameCreate(0, 0, 0, FrameDefProc, 0, nullptr);
        FrameSetRect(parent, {0, 0}, {VIEW_W, VIEW_H});
        for (unsigned i = 0; i < MOST_PLATES; ++i)
            frames.push_back(FrameCreate(parent, 0, 1 + i, FrameDefProc, 0, nullptr));
    }
    void Join(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            plates.push_back(new CBenchPlate(frames[i], i));
    }
    void Leave() {
        for (CBenchPlate* plate : plates)
            delete plate;
        plates.clear();
    }
    void Place(const std::vector<MathRect>& layout) {
        s_layout = &layout;
        Join((unsigned)layout.size());
        AtSetsPlace();
        Leave();
    }
    // The pass leaves no two plates overlapping, each pushed straight up from where its projection put it.
    void Check(const char* kernel, const std::vector<MathRect>& layout) {
        s_layout = &layout;
        Join((unsigned)layout.size());
        AtSetsPlace();
        for (unsigned i = 0; i < plates.size(); ++i) {
            const MathRect& a = plates[i]->m_box;
            bool ok = a.x0 == layout[i].x0 && a.y0 >= layout[i].y0;
            for (unsigned j = 0; ok && j < i; ++j) {
                const MathRect& b = plates[j]->m_box;
                ok = std::min(a.x1, b.x1) <= std::max(a.x0, b.x0) || std::min(a.y1, b.y1) <= std::max(a.y0, b.y0);
            }
            if (ok) continue;
            std::fprintf(stderr, "%s: plate %u misplaced\n", kernel, i);
            std::exit(1);
        }
        Leave();
    }
    void Sort(const std::vector<MathRect>& layout) {
        boxes = layout;
        std::sort(boxes.begin(), boxes.end(),
                  [](const MathRect& a, const MathRect& b) { return Centre(a) < Centre(b); });
        benchmark::DoNotOptimize(boxes.data());
    }
    FrameId parent = 0;
    std::vector<FrameId> frames;
    std::vector<CBenchPlate*> plates;
    std::vector<MathRect> boxes;
};

Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        std::atexit([] { FrameDestroy(s_scene->parent); });
        return scene;
    }();
    return *s_scene;
}

void Register(const char* kernel, std::vector<MathRect> layout) {
    const auto* boxes = new std::vector<MathRect>(std::move(layout)); // lives as long as the process
    bool* checked = new bool(false);
    BenchLimit(
        kernel, "std::sort", (int64_t)boxes->size(), "plates",
        [kernel, boxes, checked] {
            if (!*checked) GetScene().Check(kernel, *boxes);
            *checked = true;
            GetScene().Place(*boxes);
        },
        [boxes] { GetScene().Sort(*boxes); });
}

} // namespace

BENCH_REGISTER(AgentText) {
    Register("agenttext/stacked", Stacked(PLATES));
    Register("agenttext/stacked-800", Stacked(800));
    Register("agenttext/stacked-3200", Stacked(MOST_PLATES));
    Register("agenttext/scattered", Scattered(PLATES, 1));
    Register("agenttext/scattered-800", Scattered(800, 1));
    Register("agenttext/scattered-3200", Scattered(MOST_PLATES, 2));
}
