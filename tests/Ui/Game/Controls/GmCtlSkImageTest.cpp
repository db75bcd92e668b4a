// The skill icon on the recording device: the frame cell each kind of skill gets, the overlays the stronger ones
// hide, the requirement badges, the recharge clock's fan, the adrenaline fill's blinking, the placeholder that
// waits for an icon's file, the burst, and the shared texture cache.
#include "Ui/Game/Controls/GmCtlSkImage.h"

#include <cmath>

#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Pref/Pref.h"
#include "Support/LogCount.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Game/Controls/GmClock.h"
#include "Ui/Game/Controls/GmCtlHost.h"
#include "Ui/Game/Controls/GmCtlSkImageEffect.h"

using namespace GmCtlTest;
using Controls::SkillImage::s_iconTextureCache;

namespace gm_ctl_sk_image_test {

constexpr unsigned TYPED = GM_CTL_SKILL_IMAGE_STYLE_TYPED_FRAME;
constexpr SkillId SPELL = 1, ELITE_SPELL = 2, TYPE_8 = 3, TYPE_6_P10 = 4, TYPE_6_P10_ELITE = 5, TYPE_6 = 6, TYPE_4 = 7,
                  GIVES_LINK_0 = 8;
constexpr uint32_t ICON_FILE_BASE = 70000;

// The vertices of a model's first submodel, its format and stride in floats.
std::vector<float> Vertices(HGrModel model, uint32_t* fvf = nullptr) {
    const GrSubmodel& submodel = IGrModelResolve(model)->m_submodel[0];
    unsigned count;
    const void* vertices;
    uint32_t format;
    GrDdiGeosetGetData(submodel.geosetId, &count, &vertices, &format);
    if (fvf) *fvf = format;
    unsigned floats = format == 0x301 ? 7 : 5;
    return std::vector<float>((const float*)vertices, (const float*)vertices + count * floats);
}

class GmCtlSkImageTest : public GmCtlHost {
protected:
    GmCtlSkImageTest() { m_parent = Plain("P", Root(), {0, 0}, {900, 450}); }

    FrameId Icon(unsigned style = 0, SkillId skill = 0, Vec2 position = {10, 10}) {
        FrameId icon = Make(m_parent, position, {56, 56}, style, GmCtlSkImageProc);
        if (skill) Send(icon, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)skill);
        return icon;
    }
    FrameId Child(FrameId frame, unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(frame, code); });
        return child;
    }
    bool Shown(FrameId frame, unsigned code) {
        bool shown = false;
        Inside([&] { shown = FrameIsShown(FrameGetChild(frame, code)); });
        return shown;
    }
    void Flag(FrameId icon, unsigned msg, bool on) { Send(icon, msg, (void*)(uintptr_t)on); }
    // The atlas cell of the icon's frame and its two texture-coordinate pairs at vertex 2 (the y1 edge's x0 corner).
    std::vector<float> IconCorner(FrameId icon) {
        SkillImageIconModel model = {};
        std::vector<float> v;
        Inside([&] {
            FrameSendMsg(icon, SKILL_IMAGE_MSG_GET_ICON_MODEL, nullptr, &model);
            v = Vertices(model.model);
            HandleClose(model.model);
        });
        return {v[14 + 3], v[14 + 4], v[14 + 5], v[14 + 6]};
    }
    static unsigned Cell(const std::vector<float>& corner) {
        unsigned column = (unsigned)std::lround((corner[2] - 1.0f / 512) * 256 / 56);
        unsigned row = (unsigned)std::lround((corner[3] - 1.0f / 512) * 256 / 56);
        return row * 4 + column;
    }

    FrameId m_parent = 0;
};

// The cell of each frame shape, and cell 10 cut with its half-texel inset; the icon shows its middle seven
// eighths.
TEST_F(GmCtlSkImageTest, FrameCellBySkillKind) {
    struct Case {
        unsigned style;
        SkillId skill;
        unsigned cell;
    };
    const Case cases[] = {
        {TYPED, 0, 0},      {0, SPELL, 0},      {0, ELITE_SPELL, 1},     {0, TYPE_4, 0},
        {TYPED, TYPE_8, 4}, {TYPED, TYPE_6, 6}, {TYPED, TYPE_6_P10, 10}, {TYPED, TYPE_6_P10_ELITE, 11},
        {TYPED, TYPE_4, 8}, {TYPED, SPELL, 2},  {TYPED, ELITE_SPELL, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        std::vector<float> corner = IconCorner(Icon(c.style, c.skill));
        EXPECT_EQ(Cell(corner), c.cell);
        EXPECT_EQ(corner[0], 0.0625f);
        EXPECT_EQ(corner[1], 0.0625f);
    }
    SkillImageIconModel model = {};
    std::vector<float> v;
    FrameId icon = Icon(TYPED, TYPE_6_P10);
    Inside([&] {
        FrameSendMsg(icon, SKILL_IMAGE_MSG_GET_ICON_MODEL, nullptr, &model);
        v = Vertices(model.model);
        HandleClose(model.model);
    });
    // Vertex 1: (1, 0) with icon (0.9375, 0.9375) and atlas (U1, V1); vertex 2: (0, 1) with (U0, V0).
    EXPECT_EQ(std::vector<float>(v.begin() + 7, v.begin() + 14),
              (std::vector<float>{1, 0, 0, 0.9375f, 0.9375f, 0.654296875f, 0.654296875f}));
    EXPECT_EQ(v[14 + 5], 0.439453125f);
    EXPECT_EQ(v[14 + 6], 0.439453125f);
    EXPECT_EQ(model.x1, 1.0f);
}

// Other windows' icon quad: the image's v origin at the rectangle's y1 edge, model layer 6.
TEST_F(GmCtlSkImageTest, DrawIcon) {
    Inside([&] {
        const uint32_t white = 0xFFFFFFFF;
        HGrMaterial material = GrMaterialCreateSolid(&white, 0x20003E0, 0);
        HGrModel model = GmCtlSkImageDrawIcon({0, 0, 2, 1}, material, {0.25f, 0.5f}, {0.25f, 0.125f});
        uint32_t fvf = 0;
        std::vector<float> v = Vertices(model, &fvf);
        EXPECT_EQ(fvf, 0x101u);
        EXPECT_EQ(v, (std::vector<float>{0, 0, 0, 0.25f, 0.625f, 2, 0, 0, 0.5f, 0.625f,
                                         0, 1, 0, 0.25f, 0.5f,   2, 1, 0, 0.5f, 0.5f}));
        EXPECT_EQ(IGrModelResolve(model)->m_layer, 6u);
        HandleClose(model);
        HandleClose(material);
    });
}

// The recharge bar takes the colour of the skill's kind; a new skill recolours it.
TEST_F(GmCtlSkImageTest, TypeColourOfTheRechargeBar) {
    auto color = [&](FrameId icon) {
        uint32_t argb = 0;
        Inside([&] { argb = (uint32_t)FrameGetUserData(FrameGetChild(FrameGetChild(icon, 3), 0)); });
        return argb;
    };
    const SkillImageTimer timer = {5, 10};
    FrameId plain = Icon(0, TYPE_4), typed = Icon(TYPED, TYPE_4, {80, 10});
    Send(plain, SKILL_IMAGE_MSG_SET_RECHARGE_BAR, &timer);
    Send(typed, SKILL_IMAGE_MSG_SET_RECHARGE_BAR, &timer);
    EXPECT_EQ(color(plain), 0xFFC3C1BBu);
    EXPECT_EQ(color(typed), 0xFFE93DB5u);
    Send(typed, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)TYPE_6_P10);
    EXPECT_EQ(color(typed), 0xFFBE9F49u);
    // A total of 0 leaves the bar empty and still.
    const SkillImageTimer none = {1, 0};
    Send(typed, SKILL_IMAGE_MSG_SET_RECHARGE_BAR, &none);
    FrameId fill = Child(Child(typed, 3), 0);
    Run(0.5f);
    EXPECT_EQ(Ask<uint32_t>(fill, CTL_PROGRESS_MSG_GET_CURRENT), 0u);
    Send(typed, SKILL_IMAGE_MSG_SET_RECHARGE_BAR, nullptr);
    EXPECT_FALSE(Child(typed, 3));
}

// Adrenaline: full destroys the fill, none shows it empty; the unusable veil hides the clock, pulse and fill without
// destroying them; the fill shows beside the clock; the ready mark only with nothing else up.
TEST_F(GmCtlSkImageTest, OverlayPriority) {
    FrameId icon = Icon(TYPED, SPELL);
    SkillImageAdrenaline adrenaline = {0, 5};
    Send(icon, SKILL_IMAGE_MSG_SET_ADRENALINE, &adrenaline);
    ASSERT_TRUE(Child(icon, 1));
    Step();
    // An empty fill: the whole rectangle is the image's first row stretched.
    EXPECT_EQ(Quads(Child(icon, 1), 0).size(), 1u);
    adrenaline = {5, 5};
    Send(icon, SKILL_IMAGE_MSG_SET_ADRENALINE, &adrenaline);
    EXPECT_FALSE(Child(icon, 1));

    Flag(icon, SKILL_IMAGE_MSG_SET_READY, true);
    EXPECT_TRUE(Child(icon, 11));
    adrenaline = {2, 5};
    Send(icon, SKILL_IMAGE_MSG_SET_ADRENALINE, &adrenaline);
    const SkillImageTimer recharge = {5, 10};
    Send(icon, SKILL_IMAGE_MSG_SET_RECHARGE, &recharge);
    Flag(icon, SKILL_IMAGE_MSG_SET_PULSE, true);
    EXPECT_TRUE(Shown(icon, 12));
    EXPECT_TRUE(Shown(icon, 1));  // beside the clock
    EXPECT_FALSE(Shown(icon, 9)); // the clock is stronger
    EXPECT_FALSE(Child(icon, 11));

    Flag(icon, SKILL_IMAGE_MSG_SET_UNUSABLE, true);
    for (unsigned code : {12u, 9u, 1u}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(Child(icon, code));
        EXPECT_FALSE(Shown(icon, code));
    }
    EXPECT_TRUE(Shown(icon, 4));
    Flag(icon, SKILL_IMAGE_MSG_SET_UNUSABLE, false);
    EXPECT_TRUE(Shown(icon, 12));
    EXPECT_TRUE(Shown(icon, 1));

    Send(icon, SKILL_IMAGE_MSG_SET_RECHARGE, nullptr);
    EXPECT_TRUE(Shown(icon, 9));
    Flag(icon, SKILL_IMAGE_MSG_SET_PULSE, false);
    adrenaline = {5, 5};
    Send(icon, SKILL_IMAGE_MSG_SET_ADRENALINE, &adrenaline);
    EXPECT_TRUE(Child(icon, 11));
}

// The clock destroys itself through its owner when its time has run out.
TEST_F(GmCtlSkImageTest, RechargeClockEnds) {
    FrameId icon = Icon(TYPED, SPELL);
    const SkillImageTimer recharge = {0.1f, 10};
    Send(icon, SKILL_IMAGE_MSG_SET_RECHARGE, &recharge);
    ASSERT_TRUE(Child(icon, 12));
    Run(0.2f);
    EXPECT_FALSE(Child(icon, 12));
}

// The fan's vertices: half the time gone leaves three triangles from the hand at the middle of the y0 edge; an
// endless recharge is a full shade that never ends.
TEST_F(GmCtlSkImageTest, ClockFan) {
    Inside([&] {
        GmClock clock;
        clock.Init(10);
        HGrModel model = clock.CreateModel({0, 0, 1, 1});
        const GrDynaset& fan = *static_cast<GrDynaset*>(IGrModelResolve(model)->m_submodel[0].dynaset);
        auto vertex = [&](unsigned i) {
            const float* v = (const float*)&fan.m_vertex[24 * i];
            return std::vector<float>{v[0], v[1]};
        };
        EXPECT_EQ(fan.m_vertexCount, 15u);
        EXPECT_EQ(vertex(1), (std::vector<float>{0.5f, 1}));
        clock.Set(5, 10);
        EXPECT_EQ(fan.m_vertexCount, 9u);
        EXPECT_EQ(vertex(0), (std::vector<float>{0.5f, 0.5f}));
        EXPECT_NEAR(vertex(1)[0], 0.5f, 1e-6f);
        EXPECT_EQ(vertex(1)[1], 0.0f);
        EXPECT_EQ(vertex(8), (std::vector<float>{0.5f, 1}));
        EXPECT_TRUE(clock.Advance(4));
        EXPECT_FALSE(clock.Advance(2));
        EXPECT_EQ(clock.m_elapsed, 10.0f);

        clock.Set(0, INFINITY);
        EXPECT_EQ(fan.m_vertexCount, 15u);
        EXPECT_TRUE(clock.Advance(1e6f));
        EXPECT_EQ(fan.m_vertexCount, 15u);
        HandleClose(model);
        clock.Release();
    });
}

// A 25 s timer holds the fill steady for 21 s, then blinks ever faster and ends hidden.
TEST_F(GmCtlSkImageTest, AdrenalineTimerBlinks) {
    FrameId icon = Icon(TYPED, SPELL);
    const SkillImageAdrenaline adrenaline = {1, 2};
    Send(icon, SKILL_IMAGE_MSG_SET_ADRENALINE, &adrenaline);
    float seconds = 25;
    Send(icon, SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER, &seconds);
    FrameId fill = Child(icon, 1);
    std::vector<float> toggles;
    bool hidden = false;
    for (float t = 0; t < 26; t += 0.016f) {
        Step();
        bool now = Quads(fill, 0).size() == 1; // hidden: no fill part below the line
        if (now != hidden) toggles.push_back(t);
        hidden = now;
    }
    ASSERT_GE(toggles.size(), 6u);
    EXPECT_NEAR(toggles[0], 21, 0.05f);
    EXPECT_NEAR(toggles[1], 25 - 3.667f, 0.05f);
    for (size_t i = 2; i + 1 < toggles.size(); ++i)
        EXPECT_LE(toggles[i + 1] - toggles[i], toggles[i] - toggles[i - 1] + 0.02f);
    EXPECT_TRUE(hidden);
    EXPECT_LE(toggles.back(), 25.05f);
}

// Combo byte 3 gives link 0, drawn as image 3 of its list in the corner at x1 and y1; a skill that gives and needs
// nothing has no badge child.
TEST_F(GmCtlSkImageTest, ProvidedLinkBadge) {
    FrameId icon = Icon(TYPED, GIVES_LINK_0);
    FrameId badges = Child(icon, 13);
    ASSERT_TRUE(badges);
    Step();
    std::vector<Quad> quads = Quads(badges, 5);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].rect.x0, 24.0f);
    EXPECT_EQ(quads[0].rect.y1, 56.0f);
    EXPECT_NEAR(quads[0].uv0.x, 96.0f / 128, 1.0f / 128);
    EXPECT_EQ(Ask<uint32_t>(badges, GM_CTL_SK_EFFECT_MSG_GET_FAILED), 0u);
    Send(icon, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)SPELL);
    EXPECT_FALSE(Child(icon, 13));
}

// With a weapon badge and a required link both due only the weapon badge is drawn, a seventh of the icon past its
// y0 edge, over the warning; an unchanged message changes nothing.
TEST_F(GmCtlSkImageTest, WeaponBadgeWinsOverTheRequiredLink) {
    FrameId holder = Plain("H", m_parent, {10, 10}, {56, 56});
    FrameId badges = Make(holder, {}, {}, 0x80, GmCtlSkEffectRequirementsProc);
    GmCtlSkRequirements values = {6, 1, 5, 1};
    uint32_t changed = 0;
    Inside([&] { FrameSendMsg(badges, GM_CTL_SK_EFFECT_MSG_REQUIREMENTS, &values, &changed); });
    EXPECT_EQ(changed, 1u);
    Step();
    std::vector<Quad> corner = Quads(badges, 5);
    ASSERT_EQ(corner.size(), 1u);
    EXPECT_EQ(corner[0].rect.x0, 0.0f);
    EXPECT_EQ(corner[0].rect.y0, -8.0f);
    EXPECT_EQ(corner[0].rect.x1, 21.0f);
    EXPECT_EQ(Quads(badges, 0).size(), 1u); // the warning
    Inside([&] { FrameSendMsg(badges, GM_CTL_SK_EFFECT_MSG_REQUIREMENTS, &values, &changed); });
    EXPECT_EQ(changed, 0u);
    values = {6, 1, SKILL_STIPULATIONS_WEAPON_TYPES, 1};
    Inside([&] { FrameSendMsg(badges, GM_CTL_SK_EFFECT_MSG_REQUIREMENTS, &values, &changed); });
    Step();
    corner = Quads(badges, 5);
    ASSERT_EQ(corner.size(), 1u);
    EXPECT_EQ(corner[0].rect.x1, 32.0f); // the required link's badge
}

// A key action 0 removes the glyph; an unbound one keeps the child and draws nothing.
TEST_F(GmCtlSkImageTest, GlyphChild) {
    FrameId icon = Icon(TYPED, SPELL);
    Send(icon, SKILL_IMAGE_MSG_SET_ACTION, (void*)(uintptr_t)200);
    ASSERT_TRUE(Child(icon, 6));
    Step();
    EXPECT_TRUE(Quads(Child(icon, 6), 0).empty());
    Send(icon, SKILL_IMAGE_MSG_SET_ACTION, nullptr);
    EXPECT_FALSE(Child(icon, 6));
}

// A gamepad glyph whose binding needs a modifier stays at half opacity until the modifier is held.
TEST_F(GmCtlSkImageTest, GlyphWaitsForItsModifier) {
    static bool s_held;
    static HFrameImageList s_list;
    Inside([&] { s_list = FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0x19A, {24, 24}); });
    static struct : CUiCtlShellDouble {
        bool GetActionGlyph(unsigned, HFrameImageList* list, unsigned* index, unsigned* key,
                            FrameGamepadBindingDesc* binding) override {
            *list = s_list;
            *index = FrameImageListAllocIndex(s_list);
            *key = 0;
            *binding = {0, 3, s_held ? 0u : 1u, 0};
            return true;
        }
    } s_glyph;
    UiCtlShellSet(&s_glyph);
    FrameId icon = Icon(TYPED, SPELL);
    Send(icon, SKILL_IMAGE_MSG_SET_ACTION, (void*)(uintptr_t)200);
    Step();
    FrameId glyph = Child(icon, 6);
    float opacity = 0;
    Inside([&] { opacity = FrameGetOpacity(glyph); });
    EXPECT_EQ(opacity, 0.5f);
    s_held = true;
    const uint32_t modifier[2] = {1, 1};
    Inside([&] { IFrame::Broadcast(FRAME_MSG_GAMEPAD_MODIFIER, modifier, nullptr); });
    Step();
    Inside([&] { opacity = FrameGetOpacity(glyph); });
    EXPECT_EQ(opacity, 1.0f);
    UiCtlShellLendNeutral();
    Inside([&] { HandleClose(s_list); });
}

// An icon whose file is missing shows the placeholder, which polls each second and fades out over 1.5 s once the
// file has arrived.
TEST_F(GmCtlSkImageTest, PlaceholderWaitsForTheIconFile) {
    FrameId icon = Icon(TYPED, SPELL);
    Step();
    FrameId pending = Child(icon, 7);
    ASSERT_TRUE(pending);
    Run(2.5f);
    EXPECT_EQ(Child(icon, 7), pending);
    WriteFile(ICON_FILE_BASE + SPELL);
    float opacity = 1, waited = 0;
    for (; opacity == 1 && waited < 1.2f; waited += 0.016f) {
        Step();
        Inside([&] { opacity = FrameGetOpacity(pending); });
    }
    EXPECT_LE(waited, 1.04f); // the next poll finds it
    Run(0.75f);
    Inside([&] { opacity = FrameGetOpacity(pending); });
    EXPECT_NEAR(opacity, 0.5f, 0.05f);
    Run(1.0f);
    EXPECT_FALSE(Child(icon, 7));
    Step();
    EXPECT_FALSE(Child(icon, 7)); // not made again
}

// Half-way through a burst the model is at full colour and group 0 is turned a quarter and scaled by 0.875; two
// bursts play side by side and each ends after three seconds.
TEST_F(GmCtlSkImageTest, Burst) {
    FrameId icon = Icon(TYPED, SPELL);
    Send(icon, SKILL_IMAGE_MSG_PLAY_BURST, nullptr);
    Send(icon, SKILL_IMAGE_MSG_PLAY_BURST, nullptr);
    unsigned bursts = 0;
    FrameId burst = 0;
    Inside([&] {
        for (FrameId c = FrameGetRelative(icon, FRAME_REL_CHILD_FIRST, 0); c;
             c = FrameGetRelative(icon, FRAME_REL_CHILD_NEXT, c))
            if (FrameGetChildCode(c) == 2) ++bursts, burst = c;
    });
    EXPECT_EQ(bursts, 2u);
    Inside([&] {
        FrameLayoutPass();
        const float half = 1.5f;
        IFrame::SendTop(IFrame::Lookup(burst), FRAME_MSG_PREPARE, (void*)&half, nullptr);
        FrameContentUpdate(0);
        GrModel* model = IGrModelResolve(IFrame::Lookup(burst)->content.layers[4][0]);
        EXPECT_EQ(model->m_submodel[0].color, 0xFFFFFFFFu);
        const GrMatrix& m = model->m_combiner.m_world[0];
        float s = 0.8f * 56 * 0.875f;
        EXPECT_NEAR(m.m[0][0], 0, 1e-3f);
        EXPECT_NEAR(std::fabs(m.m[0][1]), s, 1e-3f);
        EXPECT_EQ(m.m[0][3], 28.0f);
    });
    Run(3.1f);
    EXPECT_FALSE(Child(icon, 2));
}

// An icon file of damaged bytes is logged once and drawn as the graphics core's clear placeholder.
TEST_F(GmCtlSkImageTest, DamagedIconFile) {
    CLogCount errors(LOG_TYPE_ERROR);
    HFile file = FileOpenArchive(nullptr, ICON_FILE_BASE + SPELL, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    uint8_t junk[97];
    for (unsigned i = 0; i < sizeof junk; ++i)
        junk[i] = (uint8_t)(i * 73 + 41);
    FileWrite(file, junk, sizeof junk);
    HandleClose(file);
    FrameId icon = Icon(TYPED, SPELL);
    Run(0.5f);
    EXPECT_FALSE(Child(icon, 7));
    EXPECT_EQ(errors.Count(), 1u);
    std::vector<Quad> quads = Quads(icon, 5);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].color >> 24, 0u) << std::hex << quads[0].color;
}

// Switching the high-definition preference moves an icon to the skill's other file.
TEST_F(GmCtlSkImageTest, HighDefinitionIcon) {
    static struct : CGmCtlShellDouble {
        bool hd = false;
        uint32_t GetSkillIconFile(uint32_t skill) override {
            const SkillData* data = ConstSkillGetData(skill);
            return hd && data->iconLarge ? data->iconLarge : data->icon;
        }
    } s_icons;
    s_icons.hd = false;
    GmCtlShellSet(&s_icons);
    FrameId plain = Icon(TYPED, SPELL), icon = Icon(TYPED, 11, {80, 10});
    auto references = [&](uint32_t fileId) {
        unsigned count = 0;
        Inside([&] {
            if (GmCtlTextureCache::Record* record = s_iconTextureCache->m_textureTable.Find(fileId))
                count = record->GetReferenceCount();
        });
        return count;
    };
    EXPECT_EQ(references(70011), 1u);
    s_icons.hd = true;
    const uint32_t changed[2] = {PREF_FLAG_HD_UI, 1};
    Inside([&] { FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, changed, nullptr); });
    EXPECT_EQ(references(70011), 0u);
    EXPECT_EQ(references(71011), 1u);
    EXPECT_EQ(references(ICON_FILE_BASE + SPELL), 1u);
    Send(icon, SKILL_IMAGE_MSG_SET_SKILL, nullptr);
    EXPECT_EQ(references(71011), 0u);
    EXPECT_TRUE(plain);
    s_icons.hd = false;
}

class GmCtlSkImageDeathTest : public GmCtlSkImageTest {};

// The program's own misuse stays fatal.
TEST_F(GmCtlSkImageDeathTest, ActionOutOfRange) {
    FrameId icon = Icon(TYPED, SPELL);
    for (uintptr_t action : {127u, 298u})
        EXPECT_DEATH(Send(icon, SKILL_IMAGE_MSG_SET_ACTION, (void*)action), "actionId >= CONST_KEY_FIRST");
    EXPECT_DEATH(Send(icon, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)SKILLS), "skillId < SKILLS");
}

// The cache: a trim frees only unreferenced records, least recently drawn first; a preload leaves the use order
// alone; a released texture stays loaded for the next acquisition.
TEST_F(GmCtlSkImageTest, TextureCache) {
    Inside([&] {
        GmCtlTextureCache cache;
        cache.Init();
        for (uint32_t id = 1; id <= 150; ++id)
            cache.Acquire(id, nullptr);
        for (uint32_t id = 1; id <= 30; ++id)
            cache.Release(3 * id); // 30 unreferenced among them
        cache.Trim(100);
        EXPECT_EQ(cache.m_textureCount, 120u);
        EXPECT_FALSE(cache.m_textureTable.Find(3));
        EXPECT_TRUE(cache.m_textureTable.Find(4));

        HGrTexture texture;
        cache.Get(1, &texture); // 1 becomes the most recent
        HandleClose(texture);
        cache.Preload(2);
        cache.Preload(500); // new: at the most recent end
        EXPECT_EQ(cache.m_textureTable.Tail()->fileId, 500u);
        EXPECT_EQ(cache.m_textureTable.Prev(cache.m_textureTable.Tail())->fileId, 1u);
        EXPECT_EQ(cache.m_textureTable.Head()->fileId, 2u);

        GmCtlTextureCache::Record* record = cache.m_textureTable.Find(1);
        HGrTexture loaded = record->texture;
        cache.Release(1);
        cache.Acquire(1, &texture);
        EXPECT_EQ(cache.m_textureTable.Find(1), record);
        EXPECT_EQ(record->texture, loaded);
        EXPECT_EQ(record->GetReferenceCount(), 1u);
        HandleClose(texture);
        cache.Trim(1000);
        EXPECT_EQ(cache.m_textureCount, 121u);

        for (GmCtlTextureCache::Record* r = cache.m_textureTable.Head(); r; r = cache.m_textureTable.Next(r))
            while (r->m_referenceCount)
                cache.Release(r->fileId);
        cache.Destroy();
    });
}

// Without the device's keep-the-form capabilities every icon texture becomes 64 x 64 DXT1.
TEST_F(GmCtlSkImageTest, CacheFormatFollowsTheDevice) {
    Icon(TYPED, SPELL);
    Inside([&] {
        unsigned caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
        bool keep = (caps & 0x8000) && !(caps & 0x200);
        ASSERT_EQ(s_iconTextureCache->m_format == nullptr, keep);
        if (!keep) {
            EXPECT_EQ(s_iconTextureCache->m_format->format, (uint32_t)GR_FORMAT_DXT1);
            EXPECT_EQ(s_iconTextureCache->m_format->width, 64u);
        }
    });
}

} // namespace gm_ctl_sk_image_test
