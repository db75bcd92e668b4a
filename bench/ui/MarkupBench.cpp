#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "Bench.h"
#include "Engine/Controls/CtlTextMl.h"
#include "UiRoot.h"

// A 64 KB synthetic mark-up text (words, bold and colour runs, links, breaks, list items and literal runs) laid
// out in a 400-unit column with the frame system's text measuring, against one linear scan of the same UTF-16
// (the floor: touching every character once). Units: characters. The share of the layout spent in
// FrameMeasureText is printed as a note.
namespace {

constexpr float COLUMN = 400;
constexpr float ENDLESS = 1e9f; // every line fits

std::u16string MakeText(unsigned bytes) {
    static const char* const kPieces[] = {
        "The ",
        "quick ",
        "<b>brown</b> ",
        "fox ",
        "<c=@ItemRare>jumps</c> ",
        "over ",
        "the ",
        "lazy ",
        "<a=7>dog</a>",
        ".<br>",
        "<li>an item ",
        "</li>",
        "<u>under",
        "lined</u> ",
        "<quote=4><b>x</quote>",
        "<p>",
        "<font=2>styled</font> ",
        "words ",
    };
    std::u16string text;
    unsigned seed = 12345;
    while (text.size() * 2 < bytes) {
        seed = seed * 1103515245u + 12345u;
        for (const char* c = kPieces[(seed >> 16) % std::size(kPieces)]; *c; ++c)
            text += (char16_t)*c;
    }
    return text;
}

struct Scene {
    Scene() : text(MakeText(BenchSize(64 * 1024, 4 * 1024))) {
        UiBenchRoot();
        frame = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
        FrameSetRect(frame, {0, 0}, {COLUMN, 600});
    }
    FrameId frame = 0;
    std::u16string text;
    double measureSeconds = 0;
    bool timing = false;
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

unsigned Measure(void* context, const CtlTextMlSnippet& snippet) {
    Scene& scene = *(Scene*)context;
    unsigned chars = 0;
    FrameTextParams params = {FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_CONTINUATION,
                              snippet.bounds, &chars, nullptr, snippet.pen};
    unsigned style = snippet.state->textStyle < 0 ? FRAME_TEXT_STYLE_DEFAULT : (unsigned)snippet.state->textStyle;
    auto start = scene.timing ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    FrameMeasureText(scene.frame, snippet.text, snippet.count, &snippet.area, 0, style, snippet.state->fontFlags,
                     &params);
    if (scene.timing)
        scene.measureSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return chars;
}

MathRect Layout(Scene& scene) {
    CtlTextMlState base = CtlTextMlBaseState();
    MathRect bounds = {0, 0, 0, 0};
    CtlTextMlLayout layout = {&base,
                              FrameGetTextHeight(scene.frame),
                              {0, -ENDLESS, COLUMN, 0},
                              &bounds,
                              scene.text.c_str(),
                              0,
                              nullptr,
                              Measure,
                              &scene};
    CtlTextMlMarkup(layout);
    return bounds;
}

// The text is laid out whole: many lines, all of it inside the column (line rectangles are snapped out to whole
// pixels, so a full line may reach into the pixel past its edge).
void Check(Scene& scene) {
    MathRect bounds = Layout(scene);
    float lines = -bounds.y0 / FrameGetTextHeight(scene.frame);
    float pixel = FrameGetPixelSize();
    if (bounds.x0 < -pixel || bounds.x1 > COLUMN + pixel || lines < scene.text.size() / 200.0f) {
        std::fprintf(stderr, "markup/layout: %g lines in (%g, %g) for %zu characters\n", lines, bounds.x0, bounds.x1,
                     scene.text.size());
        std::exit(1);
    }
    scene.timing = true;
    auto start = std::chrono::steady_clock::now();
    Layout(scene);
    double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scene.timing = false;
    BenchNote("markup/layout", "measure_share", scene.measureSeconds / total);
}

} // namespace

BENCH_REGISTER(Markup) {
    BenchLimit(
        "markup/layout", "linear scan", [] { return (int64_t)GetScene().text.size(); }, "chars",
        [] {
            static bool checked = (Check(GetScene()), true);
            (void)checked;
            benchmark::DoNotOptimize(Layout(GetScene()));
        },
        [] {
            unsigned sum = 0;
            for (char16_t c : GetScene().text)
                sum += c == u'<';
            benchmark::DoNotOptimize(sum);
        });
}
