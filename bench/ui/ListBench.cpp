#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "Bench.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "UiRoot.h"

// framelist/sort: 1,000 items with scattered keys sorted in place in the live child order, each run the other way
// round, beside std::stable_sort of their ids with the same comparator; the comparisons per item are noted for
// each side.
// view/layout: one layout pass of a view holding 5,000 selectable texts in a frame list, beside measuring the same
// texts alone with FrameMeasureText (the floor). Units: items.
namespace {

const unsigned ITEMS = BenchSize(1000, 100);
const unsigned TEXTS = BenchSize(5000, 200);
constexpr unsigned LIST_CODE = 1000, VIEW_CODE = 1001; // beside the layout benchmark's window under the root

uint64_t s_comparisons;
bool s_descending;

unsigned Key(FrameId item) {
    return (FrameGetChildCode(item) * 7919u) % 1009u;
}
int Compare(FrameId a, FrameId b) {
    ++s_comparisons;
    return s_descending ? Key(a) < Key(b) : Key(a) > Key(b);
}

unsigned ItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

struct Scene {
    Scene() {
        UiBenchRoot();
        list = FrameCreate(0, 0, LIST_CODE, CtlFrameListProc, 0, nullptr);
        for (unsigned code = 0; code < ITEMS; ++code) {
            FrameId item = CtlFrameListAddItem(list, 0, code, ItemProc, 0);
            ids.push_back(item);
        }
        view = FrameCreate(0, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, VIEW_CODE, CtlViewProc, 0, nullptr);
        FrameSetRect(view, {0, 0}, {300, 400});
        CtlViewSetContent(view, 0, CtlFrameListProc, 0);
        FrameId content = CtlViewGetContent(view);
        for (unsigned i = 0; i < TEXTS; ++i) {
            texts.push_back(u"item " + std::u16string(1, (char16_t)(u'a' + i % 26)) + u" number " +
                            std::u16string(1 + i % 7, u'9'));
            FrameId item =
                CtlFrameListAddItem(content, CTL_TEXT_SELECTABLE_STYLE_KEEP_LINE, i, CtlTextSelectableProc, 0);
            FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_SET_TEXT, (void*)texts.back().c_str(), nullptr);
        }
    }
    void Sort() {
        s_descending = !s_descending;
        CtlFrameListSetSortHandler(list, nullptr);
        CtlFrameListSetSortHandler(list, Compare);
    }
    void StableSort() {
        s_descending = !s_descending;
        std::stable_sort(ids.begin(), ids.end(), [](FrameId a, FrameId b) { return Compare(b, a) != 0; });
    }
    void Layout() {
        FrameMsgLayout layout = {300, 400, 0, 0, 300, 400};
        IFrame::SendTop(IFrame::Lookup(view), FRAME_MSG_LAYOUT, &layout, nullptr);
    }
    void MeasureAlone() {
        MathRect rect = {0, 0, 284, 0};
        for (const std::u16string& text : texts)
            benchmark::DoNotOptimize(FrameMeasureText(view, text.c_str(), (unsigned)-1, &rect, FRAME_TEXT_SINGLE_LINE,
                                                      FRAME_TEXT_STYLE_DEFAULT, 0, nullptr));
    }

    FrameId list = 0, view = 0;
    std::vector<FrameId> ids;
    std::vector<std::u16string> texts;
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

// The order the sort leaves is the stable one, and the comparisons per item for one sort each way.
void Note() {
    Scene& scene = GetScene();
    s_comparisons = 0;
    scene.Sort();
    const uint64_t comparisons = s_comparisons;
    unsigned count = 0;
    for (FrameId item = FrameGetRelative(scene.list, FRAME_REL_CHILD_FIRST, 0), previous = 0; item;
         previous = item, item = FrameGetRelative(scene.list, FRAME_REL_CHILD_NEXT, item), ++count) {
        if (previous && Compare(previous, item)) std::abort();
    }
    if (count != ITEMS) std::abort();
    BenchNote("framelist/sort", "comparisons per item", (double)comparisons / ITEMS);
    s_comparisons = 0;
    scene.StableSort();
    BenchNote("framelist/sort", "std::stable_sort comparisons per item", (double)s_comparisons / ITEMS);
}

} // namespace

BENCH_REGISTER(List) {
    BenchPair(
        "framelist/sort", "std::stable_sort", ITEMS, "items",
        [] {
            static bool noted = (Note(), true);
            (void)noted;
            GetScene().Sort();
        },
        [] { GetScene().StableSort(); });
    BenchLimit(
        "view/layout", "FrameMeasureText alone", TEXTS, "items", [] { GetScene().Layout(); },
        [] { GetScene().MeasureAlone(); });
}
