// The skill icon drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe): a row of icons (typed, elite, empty,
// greyed) over a frame atlas whose cells have borders of distinct colours and clear insides, against a golden
// picture; each icon shows its cell's colour in its frame and its file's colour inside, the greyed one in grey.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameShot.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Support/ContentArchive.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_ctl_sk_image_x11_test {

constexpr unsigned WIDTH = 640, HEIGHT = 480;
// The picture compared: the bottom left of the window, where the row of icons lies.
constexpr unsigned SHOT_WIDTH = 264, SHOT_HEIGHT = 72, ICON = 56, STEP = 64, BORDER = 6;
constexpr uint32_t FRAMES_ART = 265556, EMPTY_ICON = 265559;
constexpr uint32_t SPELL_ICON = 70001, ELITE_ICON = 70002;
constexpr uint32_t SPELL_COLOR = 0xFF2060E0, ELITE_COLOR = 0xFFE06020, EMPTY_COLOR = 0xFF208020;
// The frame atlas's cell colours: cell n has kCells[n].
constexpr uint32_t kCells[16] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
                                 0xFF800000, 0xFF008000, 0xFF000080, 0xFF808000, 0xFF800080, 0xFF008080,
                                 0xFFFF8000, 0xFF0080FF, 0xFF80FF00, 0xFFFFFFFF};

unsigned s_row; // the shot's row through the icons' middles

void WriteContent() {
    // 56 x 56 cells, four a row; a frame of BORDER texels in the cell's colour around a clear inside.
    ArchiveWriteTga(FRAMES_ART, {256, 256}, [](unsigned x, unsigned y) {
        unsigned cx = x % 56, cy = y % 56;
        bool border = cx < BORDER || cy < BORDER || cx >= 56 - BORDER || cy >= 56 - BORDER;
        return border && x < 224 && y < 224 ? kCells[(y / 56) * 4 + x / 56] : 0u;
    });
    for (auto [file, color] :
         {std::pair{SPELL_ICON, SPELL_COLOR}, {ELITE_ICON, ELITE_COLOR}, {EMPTY_ICON, EMPTY_COLOR}})
        ArchiveWriteTga(file, {64, 64}, [color = color](unsigned, unsigned) { return color; });
}

FrameId MakeIcon(unsigned index, unsigned style, SkillId skill) {
    FrameId icon = FrameCreate(0, style, 0, GmCtlSkImageProc, 0, nullptr);
    FrameSetRect(icon, {8.0f + STEP * index, 8}, {ICON, ICON});
    if (skill) FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)skill, nullptr);
    return icon;
}

void OnCreate(const EventHdr*, const void*) {
    FrameShotCreate(WIDTH, HEIGHT, SHOT_WIDTH, SHOT_HEIGHT);
    const unsigned typed = GM_CTL_SKILL_IMAGE_STYLE_TYPED_FRAME;
    MakeIcon(0, typed, 1);
    MakeIcon(1, typed, 2);
    MakeIcon(2, typed, 0);
    FrameSendMsg(MakeIcon(3, typed, 1), SKILL_IMAGE_MSG_SET_DESATURATED, (void*)1, nullptr);
}

uint32_t At(unsigned x, unsigned y) {
    return s_frameShot.pixels[y * SHOT_WIDTH + x] | 0xFF000000;
}
bool Dark(uint32_t argb) {
    return (argb & 0xF0F0F0) == 0;
}
// The icons' spans along the row through their middles, left to right.
std::vector<std::pair<unsigned, unsigned>> Spans() {
    unsigned top = SHOT_HEIGHT, bottom = 0;
    for (unsigned y = 0; y < SHOT_HEIGHT; ++y)
        for (unsigned x = 0; x < SHOT_WIDTH; ++x)
            if (!Dark(At(x, y))) top = std::min(top, y), bottom = std::max(bottom, y);
    std::vector<std::pair<unsigned, unsigned>> spans;
    unsigned y = (top + bottom) / 2;
    for (unsigned x = 0; x < SHOT_WIDTH; ++x) {
        if (Dark(At(x, y))) continue;
        unsigned end = x;
        while (end + 1 < SHOT_WIDTH && !Dark(At(end + 1, y)))
            ++end;
        spans.push_back({x, end});
        x = end;
    }
    s_row = y;
    return spans;
}
bool Near(uint32_t a, uint32_t b) {
    for (unsigned shift : {0u, 8u, 16u})
        if (std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > 12) return false;
    return true;
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    // The icons' files load over some frames.
    bool steady = FrameShotWaitSteady();
    if (!steady) _exit(4);
    GrTestExpectGolden(GM_CTL_GOLDEN_DIR, "GmCtlSkImageRow", s_frameShot.pixels, SHOT_WIDTH, SHOT_HEIGHT);
    // Frame border, then inside, of each icon along the row through their middles: a spell in cell 2, an elite spell in
    // cell 3, the empty slot in cell 0, the greyed spell in cell 2 with a grey inside.
    struct Expect {
        uint32_t frame, inside;
    };
    const Expect expects[4] = {
        {kCells[2], SPELL_COLOR}, {kCells[3], ELITE_COLOR}, {kCells[0], EMPTY_COLOR}, {kCells[2], 0}};
    bool right = true;
    std::vector<std::pair<unsigned, unsigned>> spans = Spans();
    if (spans.size() != 4) {
        fprintf(stderr, "%zu icons seen\n", spans.size());
        _exit(5);
    }
    for (unsigned i = 0; i < 4; ++i) {
        auto [x0, x1] = spans[i];
        uint32_t frame = At(x0 + 1, s_row), inside = At((x0 + x1) / 2, s_row);
        bool grey = i == 3 && Near(inside, 0xFF000000 | (inside & 0xFF) * 0x010101) && !Near(inside, SPELL_COLOR);
        if (!Near(frame, expects[i].frame) || !(i == 3 ? grey : Near(inside, expects[i].inside))) {
            fprintf(stderr, "icon %u: frame %08x inside %08x\n", i, frame, inside);
            right = false;
        }
    }
    if (testing::Test::HasFailure() || !right) _exit(5);
    _exit(0);
}

} // namespace gm_ctl_sk_image_x11_test

TEST(GmCtlSkImageX11, RowOfIconsUnderXvfb) {
    XvfbRunChild("VANDREL_SKILL_ICON_XVFB", gm_ctl_sk_image_x11_test::Run);
}
