#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "Bench.h"
#include "Engine/Controls/CtlTextMl.h"
#include "MarkupPeer.h"
#include "ui/UiRoot.h"

// markup/layout: a 64 KB synthetic mark-up text (words, bold, colour and link runs, underlines, breaks, paragraphs and
// literal runs) laid out in a 400-unit column with the frame system's text measuring, beside Pango laying out the
// same text in its own mark-up (colours and links as coloured spans, breaks as newlines, literal runs escaped) in a
// column as many pixels wide, both in DejaVu Sans at the same size (MarkupPeer.h). Each side parses its mark-up on
// every layout. List items and text styles are left out: Pango's mark-up has neither. Units: characters. The share
// of our layout spent in FrameMeasureText is printed as a note. The binary is the mark-up layout's own, so that
// Pango's libraries and their global state stay out of the ui benchmarks' process.
namespace {

constexpr float COLUMN = 400;
constexpr float ENDLESS = 1e9f; // every line fits

struct Texts {
    std::u16string ours;
    std::string pango;
};

Texts MakeTexts(unsigned bytes) {
    static const char* const kPieces[][2] = {
        {"The ", "The "},
        {"quick ", "quick "},
        {"<b>brown</b> ", "<b>brown</b> "},
        {"fox ", "fox "},
        {"<c=@ItemRare>jumps</c> ", "<span foreground=\"#FFD24F\">jumps</span> "},
        {"over ", "over "},
        {"the ", "the "},
        {"lazy ", "lazy "},
        {"<a=7>dog</a>", "<span foreground=\"#4FA0FF\">dog</span>"},
        {".<br>", ".\n"},
        {"<u>underlined</u> ", "<u>underlined</u> "},
        {"<quote=4><b>x ", "&lt;b&gt;x "},
        {"<p>", "\n\n"},
        {"words ", "words "},
    };
    Texts texts;
    unsigned seed = 12345;
    while (texts.ours.size() * 2 < bytes) {
        seed = seed * 1103515245u + 12345u;
        const auto& piece = kPieces[(seed >> 16) % std::size(kPieces)];
        for (const char* c = piece[0]; *c; ++c)
            texts.ours += (char16_t)*c;
        texts.pango += piece[1];
    }
    return texts;
}

// The linearity pair: a long text laid out once beside a short one laid out as many times as make its length.
const unsigned SHORT_BYTES = BenchSize(4 * 1024, 1024), LONG_BYTES = BenchSize(256 * 1024, 16 * 1024);

struct Scene {
    Scene()
        : texts(MakeTexts(BenchSize(64 * 1024, 4 * 1024))), shortText(MakeTexts(SHORT_BYTES).ours),
          longText(MakeTexts(LONG_BYTES).ours) {
        UiBenchRoot();
        MarkupPeerFonts();
        frame = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
        FrameSetRect(frame, {0, 0}, {COLUMN, 600});
        pango = new CMarkupPango(COLUMN / FrameGetPixelSize());
    }
    FrameId frame = 0;
    Texts texts;
    std::u16string shortText, longText;
    CMarkupPango* pango = nullptr;
    double measureSeconds = 0;
    bool timing = false;
};

Scene& GetScene() {
    static Scene* scene = [] {
        Scene* made = new Scene;
        std::atexit([] {
            delete GetScene().pango;
            FrameDestroy(GetScene().frame);
        });
        return made;
    }();
    return *scene;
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

MathRect Layout(Scene& scene, const std::u16string& text) {
    CtlTextMlState base = CtlTextMlBaseState();
    MathRect bounds = {0, 0, 0, 0};
    CtlTextMlLayout layout = {
        &base, FrameGetTextHeight(scene.frame), {0, -ENDLESS, COLUMN, 0}, &bounds, text.c_str(), 0, nullptr, Measure,
        &scene};
    CtlTextMlMarkup(layout);
    return bounds;
}

MathRect Layout(Scene& scene) {
    return Layout(scene, scene.texts.ours);
}

// Both sides lay the text out whole, in the same face, into about as many lines, all of ours inside the column (line
// rectangles are snapped out to whole pixels, so a full line may reach into the pixel past its edge). Not exactly as
// many: ours places each glyph as close to the one before as their ink allows and thickens bold from the regular
// face, where Pango steps by the face's advances and takes DejaVu Sans Bold.
void Check(Scene& scene) {
    MathRect bounds = Layout(scene);
    const float pitch = FrameGetTextHeight(scene.frame) + 2, pixel = FrameGetPixelSize();
    const float ours = std::round((2 - bounds.y0) / pitch);
    const int theirs = scene.pango->Lines(scene.texts.pango);
    const std::string family = scene.pango->Family();
    if (bounds.x0 < -pixel || bounds.x1 > COLUMN + pixel || ours < scene.texts.ours.size() / 200.0f ||
        std::fabs(ours - (float)theirs) > 0.15f * (float)theirs || family != "DejaVu Sans") {
        std::fprintf(stderr, "markup/layout: %g lines in (%g, %g) for %zu characters, Pango %d lines in %s\n", ours,
                     bounds.x0, bounds.x1, scene.texts.ours.size(), theirs, family.c_str());
        std::exit(1);
    }
    BenchNote("markup/layout", "lines_ours_per_pango", ours / (float)theirs);
    scene.timing = true;
    auto start = std::chrono::steady_clock::now();
    Layout(scene);
    double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scene.timing = false;
    BenchNote("markup/layout", "measure_share", scene.measureSeconds / total);
}

} // namespace

BENCH_REGISTER(Markup) {
    BenchPair(
        "markup/layout", "pango", [] { return (int64_t)GetScene().texts.ours.size(); }, "chars",
        [] {
            static bool checked = (Check(GetScene()), true);
            (void)checked;
            benchmark::DoNotOptimize(Layout(GetScene()));
        },
        [] { benchmark::DoNotOptimize(GetScene().pango->Lines(GetScene().texts.pango)); });
    // Linear when a character of the long text costs what one of the short text does (the whole long text is
    // laid out; a quote reaching its end must not make each piece count what follows).
    BenchLimit(
        "markup/layout_long", "short_layouts", [] { return (int64_t)GetScene().longText.size(); }, "chars",
        [] { benchmark::DoNotOptimize(Layout(GetScene(), GetScene().longText)); },
        [] {
            Scene& scene = GetScene();
            for (size_t done = 0; done < scene.longText.size(); done += scene.shortText.size())
                benchmark::DoNotOptimize(Layout(scene, scene.shortText));
        });
}
