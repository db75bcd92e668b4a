// The score history graph and the score chart window on the window probe, the series coming from the character
// client's score history that the game server sends through the real connection: the line's geometry, the scroll
// range, the teams switched on and off, the label cache, and the chart's scroll bar following the newest slices.
#include <set>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Score/Score.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/WindowProbe.h"

namespace score_chart_test {

constexpr unsigned MSG_SCORE_DATA = 190, MSG_HISTORY_RESET = 192, MSG_HISTORY_POINT = 193;

// The server's words in messages of at most 64.
std::vector<PeerStep> ScoreData(const std::vector<uint32_t>& words) {
    std::vector<PeerStep> steps;
    for (size_t first = 0; first < words.size(); first += 64) {
        size_t count = std::min<size_t>(64, words.size() - first);
        std::vector<uint8_t> bytes;
        for (size_t i = first; i < first + count; ++i)
            for (unsigned b = 0; b < 4; ++b)
                bytes.push_back((uint8_t)(words[i] >> 8 * b));
        steps.push_back(PeerSend(MSG_SCORE_DATA, {PeerWord((uint32_t)count), PeerBytes(bytes)}));
    }
    return steps;
}

// A history of the slices for the series of the mask, every column of slice k of series s holding s + k.
std::vector<PeerStep> History(uint32_t slices, uint32_t mask) {
    std::vector<uint32_t> words;
    for (unsigned s = 0; s < 32; ++s)
        if (mask >> s & 1)
            for (uint32_t k = 0; k < slices; ++k)
                words.insert(words.end(), {s + k, s + k, s + k});
    std::vector<PeerStep> steps = ScoreData(words);
    steps.push_back(PeerSend(MSG_HISTORY_RESET, {PeerWord(slices), PeerWord(mask)}));
    return steps;
}

std::vector<PeerStep> Point(uint32_t slice, uint32_t mask) {
    std::vector<uint32_t> words;
    for (unsigned s = 0; s < 32; ++s)
        if (mask >> s & 1) words.insert(words.end(), {7, 7, 7});
    std::vector<PeerStep> steps = ScoreData(words);
    steps.push_back(PeerSend(MSG_HISTORY_POINT, {PeerWord(slice), PeerWord(mask)}));
    return steps;
}

std::string Label(uint32_t seconds) {
    char16_t text[SCORE_HISTORY_LABEL_CHARS];
    ScoreHistoryLabelText(seconds, text);
    return std::string(text, text + StrLen(text));
}

// The slice spacing is 32/15 units: the range is what the slices span past the width, the first slice drawn the
// one at the scroll position; the labels switch to hours at 3600 s.
TEST(ScoreHistoryRules, RangeFirstSliceAndLabels) {
    EXPECT_EQ(ScoreHistoryScrollRange(60, 100), 28u);
    EXPECT_EQ(ScoreHistoryScrollRange(60, 100.9f), 28u);
    EXPECT_EQ(ScoreHistoryScrollRange(46, 100), 0u);
    EXPECT_EQ(ScoreHistoryScrollRange(0, 0), 0u);
    EXPECT_EQ(ScoreHistoryScrollRange(4095, 512), 8224u);
    EXPECT_EQ(ScoreHistoryFirstSlice(64), 30u);
    EXPECT_EQ(ScoreHistoryFirstSlice(62), 29u);
    EXPECT_EQ(ScoreHistoryFirstSlice(0), 0u);
    const std::pair<uint32_t, const char*> labels[] = {{0, "00:00"},      {59, "00:59"},     {3599, "59:59"},
                                                       {3600, "1:00:00"}, {3661, "1:01:01"}, {359999, "99:59:59"}};
    for (auto [seconds, text] : labels)
        EXPECT_EQ(Label(seconds), text) << seconds;
}

// Scrolled to 64 the line starts at slice 30, drawn at x 64; three vertices a point less two at the ends; a value
// above 255 lies at the top edge, 0 on the margin; one point or none draws nothing.
TEST(ScoreHistoryRules, Line) {
    std::vector<uint32_t> values(60);
    for (unsigned k = 0; k < values.size(); ++k)
        values[k] = k % 2 ? 1000 : 0;
    TArray<ScoreHistoryVertex> vertices;
    TArray<uint16_t> indices;
    unsigned count = ScoreHistoryLine(values.data(), 60, 64, 100, 267, &vertices, &indices);
    ASSERT_EQ(count, 3u * 30 - 2);
    EXPECT_EQ(indices.Count(), 3 * count - 6);
    for (unsigned i = 0; i < indices.Count(); ++i)
        ASSERT_LT(indices[i], count);
    // The first point's two vertices lie 1.5 units either side of (64, 12) along the segment's normal.
    float mx = (vertices[0].x + vertices[1].x) / 2, my = (vertices[0].y + vertices[1].y) / 2;
    EXPECT_NEAR(mx, 64, 1e-3);
    EXPECT_NEAR(my, 12, 1e-3);
    EXPECT_NEAR(std::hypot(vertices[0].x - vertices[1].x, vertices[0].y - vertices[1].y), 3, 1e-3);
    // Slice 31 (value 1000) at the top: its vertices straddle y 267.
    float top = 0;
    for (unsigned i = 2; i < 5; ++i)
        top = std::max(top, vertices[i].y);
    EXPECT_GT(top, 267);
    EXPECT_LT(top, 267 + 3);
    // The width bounds the points too.
    EXPECT_EQ(ScoreHistoryLine(values.data(), 60, 0, 10, 267, &vertices, &indices), 3u * 10 - 2);
    EXPECT_EQ(ScoreHistoryLine(values.data(), 60, 126, 100, 267, &vertices, &indices), 0u); // slice 59, the last
    EXPECT_EQ(ScoreHistoryLine(values.data(), 0, 0, 100, 267, &vertices, &indices), 0u);
    EXPECT_EQ(indices.Count(), 0u);
}

class ScoreChartTest : public WindowProbe {
protected:
    ScoreHistoryTestState State(FrameId graph) {
        ScoreHistoryTestState state = {};
        Inside([&] { FrameSendMsg(graph, SCORE_HISTORY_MSG_TEST_STATE, nullptr, &state); });
        return state;
    }
    FrameId Graph(FrameId chart) { return Child(chart, SCORE_CHART_CHILD_GRAPH).id; }
    FrameId Bar(FrameId chart) { return Child(chart, SCORE_CHART_CHILD_SCROLL).id; }
    CtlScrollRange Range(FrameId chart) {
        CtlScrollRange range = {};
        Inside([&] { CtlScrollGetRange(&range, Bar(chart)); });
        return range;
    }
    void Notify(FrameId child, unsigned notifyId, uintptr_t data) {
        Inside([&] { FrameNotify(child, notifyId, (void*)data, nullptr); });
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Two series (teams 1 and 3) of 60 slices in a graph 100 wide: the first layout reports range 28; both lines are
// drawn after the background, the axis and the labels; switching team 3 off keeps it listed but undrawn; a new
// slice reports the new range; scroll 33 is kept as 32.
TEST_F(ScoreChartTest, GraphSeries) {
    NoteWords(SCORE_HISTORY_NOTIFY_RANGE, NOTE_WORD);
    ASSERT_TRUE(m_world.Start({{History(60, 0xA), {}}, {Point(60, 0xA), {}}})) << m_world.Error();
    FrameId graph = Open(ScoreHistoryProc, 1, {100, 100}, {100, 200});
    EXPECT_EQ(Notes(), (std::vector<std::string>{"0 7 28"}));
    Step();
    ScoreHistoryTestState state = State(graph);
    EXPECT_EQ(state.column, 1u);
    ASSERT_EQ(state.series, 2u);
    EXPECT_EQ(state.teamId[0], 1u);
    EXPECT_EQ(state.teamId[1], 3u);
    EXPECT_EQ(state.labels, 5u); // x 0 to 128 for a width of 100
    EXPECT_EQ(state.rendered, 2 + state.labels + 2);

    ScoreHistoryEnable off = {1, 0};
    Send(graph, SCORE_HISTORY_MSG_ENABLE, &off);
    Step();
    state = State(graph);
    EXPECT_EQ(state.series, 2u);
    EXPECT_FALSE(state.enabled[1]);
    EXPECT_EQ(state.rendered, 2 + state.labels + 1);

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Notes(), (std::vector<std::string>{"0 7 31"})); // 61 slices: ⌈1952 / 15⌉ - 100
    Send(graph, SCORE_HISTORY_MSG_SCROLL, (void*)(uintptr_t)33);
    EXPECT_EQ(State(graph).scroll, 32u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Without series the graph draws the background, the axis and the labels only.
TEST_F(ScoreChartTest, GraphWithoutSeries) {
    NoteWords(SCORE_HISTORY_NOTIFY_RANGE, NOTE_WORD);
    FrameId graph = Open(ScoreHistoryProc, 0, {100, 100}, {100, 200});
    EXPECT_EQ(Notes(), (std::vector<std::string>{"0 7 0"}));
    Step();
    ScoreHistoryTestState state = State(graph);
    EXPECT_EQ(state.series, 0u);
    EXPECT_EQ(state.rendered, 2 + state.labels);
}

// Scrolling across 1,000 labels and back makes each label once: the cache holds one per label position met.
TEST_F(ScoreChartTest, LabelCache) {
    FrameId graph = Open(ScoreHistoryProc, 0, {100, 100}, {100, 200});
    std::set<unsigned> positions;
    auto scroll = [&](unsigned position) {
        Send(graph, SCORE_HISTORY_MSG_SCROLL, (void*)(uintptr_t)position);
        for (unsigned x = position / 32 * 32; x < position / 32 * 32 + 132; x += 32)
            positions.insert(x);
    };
    for (unsigned position = 0; position <= 32000; position += 64)
        scroll(position);
    unsigned made = State(graph).cachedLabels;
    EXPECT_EQ(made, positions.size());
    for (int position = 32000; position >= 0; position -= 96)
        scroll((unsigned)position);
    EXPECT_EQ(State(graph).cachedLabels, made);
    EXPECT_GE(made, 1000u);
}

// The first opening shows column 2; the graph's range 100 with the view at the end sets the bar's range {0, 132}
// and scrolls the graph to 164; the same range again changes nothing; the back arrow at 0 stays at 0; after
// stepping back more than 32 a new range leaves the view alone. A column chosen outlives the window.
TEST_F(ScoreChartTest, Chart) {
    FrameId chart = Open(ScoreChartProc, 0, {100, 50}, {400, 300});
    FrameId list = Child(chart, SCORE_CHART_CHILD_DROPLIST).id;
    unsigned selection = 99;
    Inside([&] { selection = CtlDropListGetSelection(list); });
    EXPECT_EQ(selection, 0u);
    EXPECT_EQ(State(Graph(chart)).column, 2u);

    Notify(Bar(chart), CTL_SCROLL_NOTIFY_STEP_BACK, 0);
    EXPECT_EQ(State(Graph(chart)).scroll, 0u);

    Notify(Graph(chart), SCORE_HISTORY_NOTIFY_RANGE, 100);
    EXPECT_EQ(Range(chart).max, 132u);
    EXPECT_EQ(State(Graph(chart)).scroll, 164u);
    Watch(Bar(chart), {CTL_SCROLL_MSG_SET_RANGE, CTL_SCROLL_MSG_SET_POSITION});
    Notify(Graph(chart), SCORE_HISTORY_NOTIFY_RANGE, 100);
    EXPECT_TRUE(Watched().empty());

    // At the end the view follows; stepped back by 64 it stays.
    Notify(Graph(chart), SCORE_HISTORY_NOTIFY_RANGE, 110);
    EXPECT_EQ(State(Graph(chart)).scroll, 174u);
    Notify(Bar(chart), CTL_SCROLL_NOTIFY_STEP_BACK, 0);
    Notify(Bar(chart), CTL_SCROLL_NOTIFY_STEP_BACK, 0);
    unsigned back = State(Graph(chart)).scroll;
    EXPECT_LT(back, 142u - 32);
    Notify(Graph(chart), SCORE_HISTORY_NOTIFY_RANGE, 120);
    EXPECT_EQ(Range(chart).max, 152u);
    EXPECT_EQ(State(Graph(chart)).scroll, back);

    Notify(list, CTL_DROPLIST_NOTIFY_SELECT, 1);
    EXPECT_EQ(State(Graph(chart)).column, 0u);
    Inside([&] { FrameDestroy(chart); });
    chart = Open(ScoreChartProc, 0, {100, 50}, {400, 300});
    EXPECT_EQ(State(Graph(chart)).column, 0u);
    Inside([&] { selection = CtlDropListGetSelection(Child(chart, SCORE_CHART_CHILD_DROPLIST).id); });
    EXPECT_EQ(selection, 1u);
    Notify(Child(chart, SCORE_CHART_CHILD_DROPLIST).id, CTL_DROPLIST_NOTIFY_SELECT, 0);
}

} // namespace score_chart_test

namespace score_chart_view_test {

constexpr unsigned SCORE_CHART = 42;

class ScoreChartViewTest : public GmTestWorld {};

// The in-game view's window 42 is the score chart, its graph on the column last chosen.
TEST_F(ScoreChartViewTest, OpensInTheView) {
    MakeView();
    FrameId chart = 0;
    Inside([&] { chart = GmViewShowDialog(m_view, SCORE_CHART, true, 0); });
    ASSERT_NE(chart, 0u);
    ScoreHistoryTestState state = {};
    Inside([&] {
        FrameSendMsg(FrameGetChild(chart, SCORE_CHART_CHILD_GRAPH), SCORE_HISTORY_MSG_TEST_STATE, nullptr, &state);
    });
    EXPECT_EQ(state.column, 2u);
}

} // namespace score_chart_view_test
