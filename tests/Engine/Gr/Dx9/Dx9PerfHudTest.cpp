#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "Base/Os/OsWindow.h"
#include "Engine/Gr/Dx9/Dx9Fixture.h"

namespace {

const char* const FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint32_t FVF_LINE = 0x44;
constexpr uint32_t FVF_TEXT = 0x144;

// One user-pointer draw of a frame, its vertices copied.
struct UpDraw {
    D3DPRIMITIVETYPE type;
    uint32_t count;
    uint32_t fvf;
    IDirect3DBaseTexture9* texture;
    uint32_t stride;
    std::vector<uint8_t> bytes;

    unsigned Vertices() const { return (unsigned)(bytes.size() / stride); }
    float X(unsigned k) const { return std::bit_cast<float>(ReadLe32(&bytes[k * stride])); }
    float Y(unsigned k) const { return std::bit_cast<float>(ReadLe32(&bytes[k * stride + 4])); }
    uint32_t Color(unsigned k) const { return ReadLe32(&bytes[k * stride + 16]); }
    float V(unsigned k) const { return std::bit_cast<float>(ReadLe32(&bytes[k * stride + 24])); }
};

class Dx9PerfHudTest : public Dx9Fixture {
protected:
    Dx9PerfHudTest() {
        OsWindowSetFontFileForTest(FONT_FILE);
        Create();
        EXPECT_EQ(Dispatch(Dx9Record(DDI_CMD_PERF_HUD).Word(1)), DDI_RESULT_OK);
    }
    ~Dx9PerfHudTest() override {
        for (HGrPerfGraph graph : m_graphs)
            HandleClose(graph);
        OsWindowSetFontFileForTest(nullptr);
    }

    unsigned Graph(float low, float high, unsigned series = 2, unsigned toggles = 0) {
        static const char16_t* const names[] = {u"alpha", u"beta", u"gamma", u"delta"};
        static const uint32_t colors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
        HGrPerfGraph graph = GrPerfGraphCreate(u"Frame times", series, names, colors, low, high, toggles, names);
        m_graphs.push_back(graph);
        return IdOf(graph);
    }
    static unsigned IdOf(HGrPerfGraph graph) {
        return static_cast<GrPerfGraph*>(HandleGetObject(graph, GR_PERF_GRAPH_KEY))->m_id;
    }
    void Samples(unsigned id, const std::vector<float>& samples) {
        EXPECT_EQ(Dispatch(Dx9Record(DDI_CMD_PERF_GRAPH).Word(id).Address(samples.data())), DDI_RESULT_OK);
    }
    // The overlay's draws of one frame.
    std::vector<UpDraw> Frame() {
        D3d9LogClear();
        EXPECT_EQ(Dispatch(Dx9Record(DDI_CMD_END_FRAME).Word(0)), DDI_RESULT_OK);
        std::vector<UpDraw> draws;
        for (unsigned i = 0; i < D3d9UpDrawCount(); ++i) {
            D3d9UpDraw draw = D3d9UpDrawGet(i);
            draws.push_back({draw.type, draw.primitiveCount, draw.fvf, draw.texture, draw.stride,
                             std::vector<uint8_t>(draw.vertices, draw.vertices + draw.vertexCount * draw.stride)});
        }
        return draws;
    }
    static IDirect3DSurface9* Texels(const UpDraw& draw) { return draw.texture->Level(0, 0); }
    static uint8_t Alpha(IDirect3DSurface9* surface, unsigned x, unsigned y) {
        return surface->bits[y * surface->pitch + x * 4 + 3];
    }

    std::vector<HGrPerfGraph> m_graphs;
};

// The text as the overlay's font draws it into rows of 128 x 16.
std::vector<uint8_t> Coverage(const std::vector<std::u16string>& rows, unsigned height) {
    std::vector<uint8_t> image(128 * height);
    HOsFont font = OsWindowCreateNamedFont(u"Verdana", 16);
    for (unsigned i = 0; i < rows.size(); ++i)
        OsWindowDrawCoverage(font, rows[i].c_str(), 0, (int)(16 * i), image.data(), 128, height, 128);
    OsWindowDeleteFont(font);
    return image;
}

} // namespace

// On a 1024 x 768 back buffer: the frame, the grid, one strip of 416 samples per series, then four text lists.
TEST_F(Dx9PerfHudTest, LayoutOfTheFirstFrame) {
    unsigned id = Graph(0, 100, 2, 3);
    Samples(id, {0, 0});
    std::vector<UpDraw> draws = Frame();
    ASSERT_EQ(draws.size(), 7u);
    const UpDraw& lines = draws[0];
    EXPECT_EQ(lines.type, D3DPT_LINELIST);
    EXPECT_EQ(lines.fvf, FVF_LINE);
    EXPECT_EQ(lines.stride, 20u);
    // The plot's frame first: x 4 to 836, y 154 to 614.
    EXPECT_EQ(std::vector<float>({lines.X(0), lines.Y(0), lines.X(3), lines.Y(3)}),
              std::vector<float>({4, 154, 836, 614}));
    EXPECT_EQ(lines.Color(0), 0xFFFFFFFFu);
    // Nine grey grid lines from x 5, the fifth halfway down.
    EXPECT_EQ(lines.X(8), 5.0f);
    EXPECT_EQ(lines.Y(8 + 2 * 4), 384.0f);
    EXPECT_EQ(lines.Color(8), 0xFF7F7F7Fu);
    for (unsigned series = 0; series < 2; ++series) {
        const UpDraw& ring = draws[1 + series];
        EXPECT_EQ(ring.type, D3DPT_LINESTRIP);
        ASSERT_EQ(ring.Vertices(), 416u);
        EXPECT_EQ(ring.X(415), 834.0f);
        EXPECT_EQ(ring.Y(0), 614.0f);
        EXPECT_EQ(ring.Color(0), series ? 0xFF00FF00u : 0xFFFF0000u);
    }
    for (unsigned i = 3; i < 7; ++i) {
        EXPECT_EQ(draws[i].type, D3DPT_TRIANGLELIST);
        EXPECT_EQ(draws[i].fvf, FVF_TEXT);
        EXPECT_EQ(draws[i].stride, 28u);
        ASSERT_TRUE(draws[i].texture);
    }
    // Ten labels, the maximum (row 9 of 256 texels) at the top line; then title, "Legend" and "Toggles"; the
    // series names; the toggle names.
    EXPECT_EQ(draws[3].count, 20u);
    EXPECT_EQ(std::vector<float>({draws[3].X(0), draws[3].Y(0), draws[3].V(0)}),
              std::vector<float>({837, 146, 9 * 16 / 256.0f}));
    EXPECT_EQ(draws[4].count, 6u);
    EXPECT_EQ(std::vector<float>({draws[4].X(0), draws[4].Y(0)}), std::vector<float>({5, 138}));
    EXPECT_EQ(draws[5].count, 4u);
    EXPECT_EQ(std::vector<float>({draws[5].X(6), draws[5].Y(6)}), std::vector<float>({902, 170}));
    EXPECT_EQ(draws[5].Color(6), 0xFF00FF00u);
    // Toggles start set: white names.
    EXPECT_EQ(draws[6].count, 6u);
    EXPECT_EQ(draws[6].Color(0), 0xFFFFFFFFu);

    // Samples land where the sweep stands, clamped to the range; the strips do not scroll.
    Samples(id, {25, 150});
    Samples(id, {-5, 50});
    draws = Frame();
    EXPECT_EQ(std::vector<float>({draws[1].Y(0), draws[1].Y(1), draws[1].Y(2)}), std::vector<float>({499, 614, 614}));
    EXPECT_EQ(std::vector<float>({draws[2].Y(0), draws[2].Y(1)}), std::vector<float>({154, 384}));
    EXPECT_EQ(draws[1].X(0), 4.0f);
}

TEST_F(Dx9PerfHudTest, ValueLabelsFollowTheRange) {
    struct Case {
        float low, high;
        std::vector<std::u16string> labels;
    };
    const Case cases[] = {
        {0, 100, {u"10", u"20", u"30", u"40", u"50", u"60", u"70", u"80", u"90", u"100"}},
        {0, 1, {u"0.10", u"0.20", u"0.30", u"0.40", u"0.50", u"0.60", u"0.70", u"0.80", u"0.90", u"1.00"}},
    };
    for (const Case& test : cases) {
        unsigned id = Graph(test.low, test.high);
        // The current graph stays the first: show only this one.
        for (HGrPerfGraph graph : m_graphs)
            if (IdOf(graph) != id) Dx9PerfHudDestroyGraph(Context(), IdOf(graph));
        Samples(id, {0, 0});
        std::vector<UpDraw> draws = Frame();
        ASSERT_EQ(draws.size(), 6u);
        IDirect3DSurface9* texels = Texels(draws[3]);
        ASSERT_EQ(texels->desc.Height, 256u);
        std::vector<uint8_t> expected = Coverage(test.labels, 256);
        unsigned differ = 0;
        for (unsigned y = 0; y < 256; ++y)
            for (unsigned x = 0; x < 128; ++x)
                differ += Alpha(texels, x, y) != expected[y * 128 + x];
        EXPECT_EQ(differ, 0u) << (char)('0' + (int)test.high);
    }
}

// Each texel is white with the glyph's anti-aliased coverage from FreeType as its alpha.
TEST_F(Dx9PerfHudTest, LabelTexturesHoldFreeTypeCoverageAsAlpha) {
    Samples(Graph(0, 100), {0, 0});
    std::vector<UpDraw> draws = Frame();
    ASSERT_EQ(draws.size(), 6u);
    IDirect3DSurface9* texels = Texels(draws[3]);
    EXPECT_EQ(texels->desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(texels->desc.Width, 128u);
    bool grey = false;
    for (unsigned y = 0; y < 256; ++y)
        for (unsigned x = 0; x < 128; ++x) {
            const uint8_t* texel = &texels->bits[y * texels->pitch + x * 4];
            ASSERT_EQ(ReadLe32(texel) & 0xFFFFFF, 0xFFFFFFu);
            grey |= texel[3] > 0 && texel[3] < 255;
        }
    EXPECT_TRUE(grey);

    // The first label is "10": the glyph '1' as FreeType renders it at a 16-pixel cell stands in row 0.
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, FONT_FILE, 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, (unsigned)(16 * face->units_per_EM / (face->ascender - face->descender)));
    ASSERT_EQ(FT_Load_Char(face, '1', FT_LOAD_RENDER), 0);
    const FT_Bitmap& glyph = face->glyph->bitmap;
    ASSERT_GT(glyph.rows * glyph.width, 0u);
    bool found = false;
    for (unsigned top = 0; !found && top + glyph.rows <= 16; ++top)
        for (unsigned left = 0; !found && left + glyph.width <= 128; ++left) {
            bool same = true;
            for (unsigned row = 0; same && row < glyph.rows; ++row)
                for (unsigned column = 0; same && column < glyph.width; ++column)
                    same = Alpha(texels, left + column, top + row) == glyph.buffer[row * glyph.pitch + column];
            found = same;
        }
    EXPECT_TRUE(found);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// Key 'x' flips toggle bit 1 (as '1' does): the core hears the new word and the toggle's name turns grey.
TEST_F(Dx9PerfHudTest, ToggleKeysFlipBits) {
    unsigned id = Graph(0, 100, 2, 2);
    Samples(id, {0, 0});
    auto nameColor = [&](unsigned toggle) { return Frame()[6].Color(6 * toggle); };
    EXPECT_EQ(nameColor(1), 0xFFFFFFFFu);
    auto word = [&] {
        const char16_t* title;
        unsigned seriesCount, toggleCount;
        const char16_t* const* names;
        const uint32_t* colors;
        float range[2];
        uint32_t value = 0;
        GrDdiPerfGraphGetData(id, &title, &seriesCount, &names, &colors, range, &toggleCount, &names, &value);
        return value;
    };
    uint32_t before = word();
    struct Case {
        char key;
        uint32_t flips;
    };
    for (Case test : {Case{'x', 0x2}, Case{'1', 0x2}, Case{'v', 0x80000000}, Case{'w', 0x1}, Case{'X', 0}}) {
        GrWindowEvent event = {GR_WINDOW_EVENT_SYSTEM_CHAR, test.key, 0};
        Dx9WindowEvent(&event, Context());
        EXPECT_EQ(word() ^ before, test.flips) << test.key;
        before = word();
    }
    GrWindowEvent x = {GR_WINDOW_EVENT_SYSTEM_CHAR, 'x', 0};
    Dx9WindowEvent(&x, Context());
    EXPECT_EQ(nameColor(1), 0xFFC0C0C0u);
    EXPECT_EQ(nameColor(0), 0xFFC0C0C0u); // 'w' flipped bit 0
}

// An id the core does not know makes no record, no texture and no draw.
TEST_F(Dx9PerfHudTest, SamplesOfAnUnknownIdMakeNothing) {
    D3d9LogClear();
    Samples(77, {1, 2});
    EXPECT_TRUE(D3d9LinesOf("CreateTexture").empty());
    EXPECT_TRUE(Frame().empty());
}

// Tab goes to the next graph, Shift+Tab back; destroying the current one moves on; hiding draws nothing.
TEST_F(Dx9PerfHudTest, SelectingHidingAndDestroyingGraphs) {
    unsigned first = Graph(0, 1, 1);
    unsigned second = Graph(0, 1, 3);
    Samples(first, {0});
    Samples(second, {0, 0, 0});
    auto strips = [&] {
        unsigned count = 0;
        for (const UpDraw& draw : Frame())
            count += draw.type == D3DPT_LINESTRIP;
        return count;
    };
    // Ids come back in any order: the one in the lower slot shows first.
    unsigned shown = DdiIdSlot(first) < DdiIdSlot(second) ? 1 : 3;
    unsigned other = 4 - shown;
    EXPECT_EQ(strips(), shown);
    GrWindowEvent tab = {GR_WINDOW_EVENT_TAB, 0, 0};
    Dx9WindowEvent(&tab, Context());
    EXPECT_EQ(strips(), other);
    tab.a = 1;
    Dx9WindowEvent(&tab, Context());
    EXPECT_EQ(strips(), shown);

    EXPECT_EQ(Dispatch(Dx9Record(DDI_CMD_PERF_HUD).Word(0)), DDI_RESULT_OK);
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(Dispatch(Dx9Record(DDI_CMD_PERF_HUD).Word(1)), DDI_RESULT_OK);

    unsigned objects = D3d9LiveObjectsForTest();
    unsigned current = shown == 1 ? first : second;
    EXPECT_EQ(Dispatch(Dx9Record(DDI_CMD_DESTROY_ID).Word(DDI_ID_PERF_GRAPH).Word(current)), DDI_RESULT_OK);
    // Labels, legend and series names went, each texture with its surface.
    EXPECT_EQ(D3d9LiveObjectsForTest(), objects - 6);
    EXPECT_EQ(strips(), other);
}

// Through the core: debug mode 1 shows the overlay, and the device's own frame-time graph is drawn at frame end.
TEST_F(Dx9PerfHudTest, TheCoreFeedsTheFrameTimeGraph) {
    EXPECT_EQ(Dispatch(Dx9Record(DDI_CMD_PERF_HUD).Word(0)), DDI_RESULT_OK);
    GrDeviceSetDebugMode(m_device, 1);
    GrDeviceEndFrame(m_device);
    D3d9LogClear();
    GrDeviceEndFrame(m_device);
    unsigned strips = 0;
    for (unsigned i = 0; i < D3d9UpDrawCount(); ++i)
        strips += D3d9UpDrawGet(i).type == D3DPT_LINESTRIP;
    EXPECT_EQ(strips, 2u);
    GrDeviceSetDebugMode(m_device, 0);
    D3d9LogClear();
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(D3d9UpDrawCount(), 0u);
}
