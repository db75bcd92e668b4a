// The interface's start-up and shutdown: the steps in order, the device's modes and fallbacks, the hardware
// warnings, the fonts and styles, the gamepad settings, the frame-rate cap and the small services.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "AgentView/AgentView.h"
#include "Const/Const.h"
#include "Const/ConstStore.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Map/Map.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/GcLocal.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Pref/Pref.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/UiLocal.h"

namespace ui_start_test {

class UiStartTest : public UiHarness {
protected:
    bool Logged(const std::string& text) {
        std::vector<std::string> lines = LogLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    // The back end reports the adapter's figures as it applies a mode.
    void AdapterReports(std::map<unsigned, uint32_t> metrics) {
        m_adapter = std::move(metrics);
        m_recorder.On(DDI_CMD_APPLY_CHANGES, [this](const DdiRecord& record) {
            for (auto [metric, value] : m_adapter)
                for (unsigned mode = 0; mode < GR_MODES; ++mode)
                    m_recorder.Callbacks(record.device)->GrDdiSetModeMetric(record.device, mode, metric, value, 0);
            return (unsigned)DDI_RESULT_OK;
        });
    }
    unsigned Metric(unsigned mode, unsigned metric) {
        unsigned value = 0;
        Inside([&] { value = GrDeviceGetModeMetric(nullptr, mode, metric); });
        return value;
    }

    std::map<unsigned, uint32_t> m_adapter;
};

// Each step's effect shows from its step on, and the shutdown's undoing from its own: a probe of each is false
// before its step and true after it.
struct StepProbe {
    unsigned step;
    const char* what;
    std::function<bool()> holds;
};
std::vector<std::pair<unsigned, std::vector<bool>>> s_stepsSeen;
std::vector<StepProbe> s_probes;

TEST_F(UiStartTest, StepsRunInOrder) {
    info.volMaster = 80;
    info.volMusic = 30;
    info.volBackground = 40;
    info.volEffect = 50;
    info.volDialog = 60;
    info.volUi = 70;
    info.textureLod = 2;
    Inside([&] { PrefSetValue(PREF_VALUE_LANGUAGE, 2); });
    FrameId root = 0;
    s_probes = {
        {3, "device", [] { return GrDeviceExists(); }},
        {8, "text language", [] { return TextGetLanguage() == 2; }},
        {18, "volumes",
         [] {
             // Kept in hundredths of a decibel.
             const float expected[SND_NUM_TYPES] = {0.4f, 0.5f, 0.7f, 0.3f, 0.6f};
             for (unsigned type = 0; type < SND_NUM_TYPES; ++type)
                 if (std::fabs(SndGetVolume(type) - expected[type]) > 0.005f) return false;
             return true;
         }},
        {19, "texture detail",
         [] { return GrDeviceExists() && GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, 13) == 2; }},
        {21, "fonts", [] { return FrameFontGetSizeFonts(0, 0, nullptr) != nullptr; }},
        {22, "text styles", [] { return FrameTextStyleGet(3).color == 0xFFFFEAB8; }},
        {24, "gamepad settings", [] { return UiGetGamepadSettings()->cursorDiameter == 40; }},
        {107, "frames", [&root] { return !FrameIsValid(root); }},
    };
    s_stepsSeen.clear();
    IUi::SetStepHookForTest([](unsigned step) {
        std::vector<bool> row;
        for (const StepProbe& probe : s_probes)
            row.push_back(probe.holds());
        s_stepsSeen.push_back({step, row});
    });
    ASSERT_TRUE(Start());
    root = Find(u"Root");
    Inside([] { UiShutdown(); });
    IUi::SetStepHookForTest(nullptr);

    std::vector<unsigned> steps;
    for (const auto& seen : s_stepsSeen)
        steps.push_back(seen.first);
    std::vector<unsigned> expected;
    for (unsigned step = 1; step <= 24; ++step)
        expected.push_back(step);
    expected.push_back(200); // the root frame
    for (unsigned step = 101; step <= 108; ++step)
        expected.push_back(step);
    EXPECT_EQ(steps, expected);
    for (const auto& [step, row] : s_stepsSeen) {
        for (size_t i = 0; i < s_probes.size(); ++i) {
            const StepProbe& probe = s_probes[i];
            bool shutdown = probe.step > 100;
            if (shutdown != (step > 100)) continue;
            EXPECT_EQ(row[i], step >= probe.step) << probe.what << " at step " << step;
        }
    }
}

// The full-screen mode comes from the preferences when the adapter lists it at 24 bits; the refresh rate only when
// listed with it; else 800 x 600 at the adapter's default rate, as in safe video mode.
struct ModeCase {
    const char* what;
    std::vector<std::array<uint32_t, 4>> modes;
    uint32_t refresh;
    bool safe;
    uint32_t width, height, rate;
};
class UiStartModeTest : public UiStartTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(UiStartModeTest, PreferredScreenSize) {
    const ModeCase& c = GetParam();
    modes = c.modes;
    info.resetChord = c.safe;
    Inside([&] { PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, 1920); });
    Inside([&] { PrefSetValue(PREF_VALUE_SCREEN_SIZE_Y, 1080); });
    Inside([&] { PrefSetValue(PREF_VALUE_REFRESH, c.refresh); });
    ASSERT_TRUE(Start());
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), c.width);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT), c.height);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE), c.rate);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS), 24u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UiStartModeTest,
    testing::Values(ModeCase{"listed", {{1920, 1080, 24, 60}, {1920, 1080, 24, 75}}, 75, false, 1920, 1080, 75},
                    ModeCase{"rate not listed", {{1920, 1080, 24, 60}}, 75, false, 1920, 1080, 0},
                    ModeCase{"no 24-bit entry", {{1920, 1080, 32, 60}, {1280, 720, 24, 60}}, 60, false, 800, 600, 0},
                    ModeCase{"no modes at all", {}, 60, false, 800, 600, 0},
                    ModeCase{"safe video mode", {{1920, 1080, 24, 60}}, 60, true, 800, 600, 0}),
    [](const testing::TestParamInfo<ModeCase>& info) { return "Case" + std::to_string(info.index); });

// A device that refuses every mode is tried full screen, windowed, then in the five modes every adapter is taken
// to offer; then the user is told (embedded text 59, its help page URL 1) and the context quits.
TEST_F(UiStartTest, RefusedDeviceTriesEveryFallbackThenQuits) {
    std::vector<std::array<uint32_t, 4>> tried;
    m_recorder.On(DDI_CMD_APPLY_CHANGES, [&](const DdiRecord& record) {
        const GrDdiCallbacks* gr = m_recorder.Callbacks(record.device);
        unsigned mode = 0;
        uint32_t width = 0, height = 0, bits = 0;
        gr->GrDdiGetMode(record.device, &mode);
        gr->GrDdiGetMetric(record.device, GR_METRIC_WIDTH, &width);
        gr->GrDdiGetMetric(record.device, GR_METRIC_HEIGHT, &height);
        gr->GrDdiGetMetric(record.device, GR_METRIC_COLOR_BITS, &bits);
        tried.push_back({mode, width, height, mode == GR_MODE_FULLSCREEN ? bits : 0});
        return (unsigned)DDI_RESULT_FAILED;
    });
    modes = {};
    Inside([&] { PrefSetFlag(PREF_FLAG_WINDOWED, 0); });
    Inside([&] { PrefSetValue(PREF_VALUE_WINDOW_SIZE_X, 640); });
    Inside([&] { PrefSetValue(PREF_VALUE_WINDOW_SIZE_Y, 400); });
    EXPECT_FALSE(Start());
    const std::vector<std::array<uint32_t, 4>> expected = {
        {0, 800, 600, 24}, {2, 640, 400, 0},  {0, 1024, 768, 32}, {0, 1024, 768, 16},
        {0, 800, 600, 32}, {0, 800, 600, 16}, {0, 640, 480, 16},
    };
    EXPECT_EQ(tried, expected);
    EXPECT_TRUE(Logged(std::string("Alert: ") + ConstTxtEmbGet(59)));
    Steps(2);
    EXPECT_FALSE(IEvt::ContextFind(m_context)) << "the context quit";
}

// An old installation's "WindowedFullscreen" becomes borderless over the whole monitor, once.
TEST_F(UiStartTest, WindowedFullscreenBecomesBorderless) {
    Inside([&] { PrefSetFlag(PREF_FLAG_WINDOWED, 1); });
    Inside([&] { PrefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 1); });
    ASSERT_TRUE(Start());
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), 2u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED_FULLSCREEN), 0u);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE), 2u);
}

// The unsupported-hardware warning: every start for the first table, on a change of device for the second; the
// last device seen is remembered, so another device and back warns again.
struct WarningCase {
    const char* what;
    uint32_t vendor, device, lastDevice;
    bool warns;
};
class UiStartWarningTest : public UiStartTest, public testing::WithParamInterface<WarningCase> {};

TEST_P(UiStartWarningTest, WarnsAsTheTablesSay) {
    const WarningCase& c = GetParam();
    AdapterReports({{GR_METRIC_VENDOR_ID, c.vendor}, {GR_METRIC_DEVICE_ID, c.device}});
    Inside([&] { PrefSetValue(PREF_VALUE_LAST_DEVICE, c.lastDevice); });
    ASSERT_TRUE(Start()); // without a display the warning's box answers "Yes"
    EXPECT_EQ(Logged(std::string("Alert: ") + ConstTxtEmbGet(57)), c.warns);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_DEVICE), c.device);
}

INSTANTIATE_TEST_SUITE_P(Devices, UiStartWarningTest,
                         testing::Values(WarningCase{"every start, same device", 0x10DE, 0x002C, 0x002C, true},
                                         WarningCase{"once, first start", 0x1002, 0x4C5A, 0, true},
                                         WarningCase{"once, started before", 0x1002, 0x4C5A, 0x4C5A, false},
                                         WarningCase{"unlisted device", 0x1002, 0x9999, 0x4C5A, false},
                                         WarningCase{"once, back from another device", 0x8086, 0x7125, 0x9999, true}),
                         [](const testing::TestParamInfo<WarningCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

// Fonts register only where the frame system can use them: set 0's step 0 has its three fonts; set 1's step
// lacks font 0, so its two others are left out with one error line. The 15 text styles take their records'
// font, flags, colour (alpha 0xFF) and tag.
TEST_F(UiStartTest, FontsAndTextStyles) {
    ASSERT_TRUE(Start());
    Inside([] {
        const TArray<FrameFontDef>* set0 = FrameFontGetSizeFonts(0, 0, nullptr);
        ASSERT_TRUE(set0);
        std::vector<int> heights;
        for (unsigned i = 0; i < set0->Count(); ++i)
            heights.push_back((*set0)[i].height);
        EXPECT_EQ(heights, (std::vector<int>{14, 12, 16}));
        EXPECT_EQ((*set0)[1].verticalOffset, -1);
        EXPECT_EQ(FrameFontGetSizeFonts(1, 0, nullptr), set0) << "set 1 falls back to set 0";
        for (unsigned i = 0; i < CONST_TEXT_STYLES; ++i) {
            const ConstTextStyle& record = *ConstTxtStyleGetData(i);
            FrameTextStyle style = FrameTextStyleGet(record.style);
            EXPECT_EQ(style.font, record.font) << i;
            EXPECT_EQ(style.flags, record.flags) << i;
            EXPECT_EQ(style.color, 0xFF000000u | record.red << 16 | record.green << 8 | record.blue) << i;
            EXPECT_EQ(style.tag, record.name) << i;
        }
    });
    std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "2:Fonts: font set 1 size step 0 has no font 0 and is left out"),
              1);
}

// The settings file's keys, over the defaults of those it lacks, and the preferences reach the frame system's
// gamepad part: dead zones, cursor speed (the stored slider position, else the second speed of the file) and its
// acceleration, flick tuning and the modifier toggle.
TEST_F(UiStartTest, GamepadSettingsReachTheFrameSystem) {
    WriteProfile(IUi::FILE_GAMEPAD_SETTINGS, "GamepadCursorSpeeds=0.5, 1.5, 3\n"
                                             "GamepadCursorAccelerationTime=0.25\n"
                                             "GamepadCursorXDeadzone=0.1\n"
                                             "GamepadFlickTimeout=0.4\n"
                                             "GamepadAutorunCancelAngle=60\n");
    Inside([&] { PrefSetFlag(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING, 1); });
    ASSERT_TRUE(Start());
    const UiGamepadSettings& settings = *UiGetGamepadSettings();
    EXPECT_NEAR(settings.autorunCancelCos, 0.5f, 1e-6f);
    EXPECT_EQ(settings.cursorDiameter, 40); // a default
    EXPECT_EQ(UiGetDefaultCursorSpeed(), 1.5f);
    IFrame::GamepadTuning tuning = {};
    Inside([&] { tuning = IFrame::GamepadTuningForTest(); });
    EXPECT_TRUE(tuning.enabled);
    EXPECT_EQ(tuning.inputOn, PrefGetFlag(PREF_FLAG_ENABLE_GAMEPAD) != 0);
    EXPECT_TRUE(tuning.modifierToggle);
    EXPECT_EQ(tuning.deadzones.x, 0.1f);
    EXPECT_EQ(tuning.deadzones.y, 0.05f);
    EXPECT_EQ(tuning.speed, 1.5f);
    EXPECT_EQ(tuning.acceleration, 6.0f);
    EXPECT_EQ(tuning.flickThreshold, 0.8f);
    EXPECT_EQ(tuning.flickTimeout, 0.4f);
    EXPECT_EQ(tuning.maxSnapArea, 10000.0f);

    // The stored slider position wins over the file's speed.
    Inside([&] { PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, 51); });
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(IUi::FILE_GAMEPAD_SETTINGS, path);
    Inside([&] {
        UiLoadGamepadSettings(path);
        tuning = IFrame::GamepadTuningForTest();
    });
    EXPECT_EQ(tuning.speed, 0.5f);
}

// Without a settings file the tuning keeps every key's default, so the cursor still moves; the error names the
// file by its archive id.
TEST_F(UiStartTest, MissingGamepadSettingsKeepTheDefaults) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Logged("2:Frame: Failed to load form file 0x124f82"));
    const UiGamepadSettings& settings = *UiGetGamepadSettings();
    EXPECT_EQ(settings.cursorDiameter, 40);
    EXPECT_EQ(settings.cursorOverlaySize, 14);
    EXPECT_EQ(UiGetDefaultCursorSpeed(), 1.0f);
    IFrame::GamepadTuning tuning = {};
    Inside([&] { tuning = IFrame::GamepadTuningForTest(); });
    EXPECT_EQ(tuning.speed, 1.0f);
    EXPECT_EQ(tuning.acceleration, 2.0f);
}

// Damaged content never ends the start: a form file and art of random bytes, a settings file whose numbers are not
// numbers, values of the start-up record beyond their ranges (clamped where they are used).
TEST_F(UiStartTest, DamagedContentStillStarts) {
    std::vector<uint8_t> noise(300);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = (uint8_t)(i * 131 + 7);
    WriteFile(IUi::FILE_FORMS, noise);
    WriteFile(IUi::FILE_WINDOW_BUTTONS, noise);
    WriteProfile(IUi::FILE_GAMEPAD_SETTINGS, "GamepadCursorDiameter=-5\nGamepadCursorOverlaySize=0\n"
                                             "GamepadCursorSpeeds=nan, inf, x\nGamepadFlickThreshold=1e99\n");
    info.reflections = 99;
    info.shadowQuality = 99;
    info.terrainQuality = 99;
    info.volMusic = 1000;
    ASSERT_TRUE(Start());
    Steps(3);
    EXPECT_TRUE(Find(u"Root"));
    const UiGamepadSettings& settings = *UiGetGamepadSettings();
    EXPECT_EQ(settings.cursorDiameter, 40);
    EXPECT_EQ(settings.cursorOverlaySize, 14);
    EXPECT_EQ(settings.cursorSpeeds[1], 1.0f);
    EXPECT_EQ(settings.flickThreshold, 0.8f);
    Inside([] {
        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 3u);
        EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 4u);
        EXPECT_EQ(AvGetPref(AV_PREF_SHADOW_MODE), 4u);
        EXPECT_NEAR(SndGetVolume(3), 1.0f, 0.005f);
    });
}

// The frame-rate cap: the request (0 is the top), the "FpsLimit" choice, the bounds 15 to 400, no cap when the
// swap waits for a display at least that fast, the display's rate (60 when unknown) when vertical sync is asked of a
// device that reports no display rate (its swap does not wait), and the "fps" switch over everything.
TEST_F(UiStartTest, FrameRateLimit) {
    AdapterReports({{GR_METRIC_DESKTOP_REFRESH, 144}});
    ASSERT_TRUE(Start());
    struct Case {
        unsigned fps;
        int limit;
        uint32_t vsync, refresh, fpsSwitch;
        unsigned expected;
    };
    const Case cases[] = {
        {0, 2, 0, 144, 0, 60},  {0, 1, 0, 144, 0, 30},  {0, 3, 0, 144, 0, 144},   {60, 0, 1, 60, 0, 0},
        {10, 0, 0, 144, 0, 15}, {0, 0, 0, 144, 0, 400}, {0, 2, 0, 144, 500, 500}, {0, 0, 1, 0, 0, 60},
        {60, 0, 1, 0, 0, 60},   {0, 0, 1, 144, 0, 0},   {0, 1, 1, 0, 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " " << c.limit << " " << c.refresh);
        m_adapter[GR_METRIC_DESKTOP_REFRESH] = c.refresh;
        Inside([&] {
            PrefSetEnum(PREF_ENUM_FPS_LIMIT, c.limit);
            // The changed metric is applied before the cap reads the device, and the adapter reports its rate.
            for (unsigned mode = 0; mode < GR_MODES; ++mode)
                GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_VSYNC, c.vsync);
            IParam::SetValueForTest(PARAM_FPS, c.fpsSwitch);
            UiSetFrameRateLimit(c.fps);
        });
        EXPECT_EQ(IEvt::MaxFrameRateForTest(), c.expected);
    }
}

// Skill 21 of the test tables has all three icons: the normal one, the alternate content's that the account's home
// territories 5 and 6 take, and the high-definition interface's, which wins over both when feature and preference
// are on; skill 1 has only the normal one.
TEST_F(UiStartTest, SkillIconFileByTerritoryAndDefinition) {
    ASSERT_TRUE(Start());
    struct Case {
        unsigned homeTerritory;
        bool hd;
        uint32_t icon21, icon1;
    };
    const Case cases[] = {
        {0, false, 20021, 20001}, {5, false, 22021, 20001}, {6, false, 22021, 20001},
        {4, false, 20021, 20001}, {0, true, 21021, 20001},  {5, true, 21021, 20001},
    };
    static bool s_hdFeature;
    ClientFeatureSetSwitches([](const char16_t* name, bool) { return s_hdFeature && !StrCmp(name, u"HdUi"); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.homeTerritory * 10 + c.hd);
        IGc::account.homeTerritory = c.homeTerritory;
        s_hdFeature = c.hd;
        Inside([&] {
            PrefSetFlag(PREF_FLAG_HD_UI, 1);
            EXPECT_EQ(UiGetSkillIconFile(21), c.icon21);
            EXPECT_EQ(UiGetSkillIconFile(1), c.icon1);
        });
    }
    // The preference alone does not take the high-definition icon, nor the feature alone.
    Inside([&] {
        PrefSetFlag(PREF_FLAG_HD_UI, 0);
        EXPECT_EQ(UiGetSkillIconFile(21), 22021u);
    });
    IGc::account.homeTerritory = 0;
    ClientFeatureSetSwitches(MissionCliGetFeatureValue);
}

TEST(UiServices, SlidersTerritoriesAndAnchors) {
    EXPECT_EQ(UiFractionToSlider(0.5f), 51u);
    EXPECT_EQ(UiFractionToSlider(0), 1u);
    EXPECT_EQ(UiSliderToFraction(1), 0.0f);
    EXPECT_EQ(UiSliderToFraction(101), 1.0f);
    const std::pair<int, unsigned> territories[] = {{0, 2576}, {1, 2580}, {2, 2578},  {3, 2581},   {4, 2579},
                                                    {5, 2577}, {6, 2577}, {-2, 2575}, {7, 100298}, {-1, 100298}};
    for (auto [territory, text] : territories)
        EXPECT_EQ(UiGetTerritoryTextId(territory), text) << territory;
    const std::pair<unsigned, unsigned> features[] = {{5, 0}, {36, 1}, {4, 2}, {2, 3}, {44, 3},
                                                      {3, 4}, {45, 4}, {0, 5}, {6, 5}, {46, 5}};
    for (auto [feature, type] : features)
        EXPECT_EQ(UiAccountFeatureGetUnlockType(feature), type) << feature;
    struct Anchor {
        float offset[2], size[2];
        bool keepEdges;
        unsigned flags;
    };
    const float container[2] = {1000, 800};
    const Anchor anchors[] = {
        {{10, 10}, {100, 100}, false, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM},
        {{880, 690}, {100, 100}, false, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP},
        {{450, 350}, {100, 100}, false, 0},                                      // centred on both axes
        {{450, 350}, {100, 100}, true, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM}, // a tie keeps the near edge
        {{440, 10}, {100, 100}, false, FRAME_ANCHOR_BOTTOM},
    };
    for (const Anchor& a : anchors)
        EXPECT_EQ(UiCalcAnchorFlags(a.offset, a.size, container, a.keepEdges), a.flags)
            << a.offset[0] << " " << a.offset[1];
}

TEST(UiServicesDeathTest, UrlIdsOutsideTheTable) {
    EXPECT_DEATH(UiOpenUrl(0), "urlId != URL_ID_NONE");
    EXPECT_DEATH(UiOpenUrl(52), "urlId < URL_IDS");
}

} // namespace ui_start_test
