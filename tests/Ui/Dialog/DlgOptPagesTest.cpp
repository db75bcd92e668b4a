// The general, graphics and key binding pages of the options window, the graphics page's advanced section and its
// timed confirmation, on the harness's recording graphics back end with a scripted list of display modes.
#include "AgentView/AgentView.h"
#include "Alert/Alert.h"
#include "Const/Const.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Map/Map.h"
#include "Net/Cli/GcLocal.h"
#include "Param/ParamLocal.h"
#include "Pref/PrefLocal.h"
#include "Ui/Dialog/DlgLocal.h"
#include "Ui/Dialog/DlgOptionsFixture.h"
#include "Ui/UiLanguage.h"

namespace dlg_options_test {

constexpr unsigned PAGE_GENERAL = 0, PAGE_GRAPHICS = 1;

// Graphics page children.
constexpr unsigned GR_CONFIRM = 8, GR_REFUSED = 9, GR_RESOLUTION = 11, GR_REFRESH = 12, GR_MULTISAMPLE = 13,
                   GR_QUALITY = 14;
// Key page children.
constexpr unsigned KEY_ACTIONS = 2, KEY_BOUND = 5, KEY_CAPTURE = 8, KEY_BIND = 9, KEY_UNBIND = 10, KEY_RESTORE = 11,
                   KEY_UNDO = 12;
constexpr unsigned CAPTURE_NOTIFY_KEY = FRAME_NOTIFY_EX + 6;
constexpr unsigned FIRST_ACTION = CONST_KEY_FIRST;

class DlgOptPagesTest : public DlgOptionsTest {
protected:
    // Pages are made as the window opens, so the device and preferences they read are set before.
    FrameId OpenScrolled(unsigned page) {
        Key(KEY_OPTIONS);
        ClickTab(page);
        return ScrolledPage(page);
    }
    // Timers as that many rendered seconds pass, one second at a time after the timers due now.
    void Seconds(unsigned seconds) {
        RunTimers(0);
        for (unsigned i = 0; i < seconds; ++i)
            RunTimers(1);
    }
    // What a player's pick in a drop list does: the list selects the item and tells its parent.
    void Choose(FrameId list, unsigned index) {
        Inside([&] {
            FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)index, nullptr);
            FrameNotify(list, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)index, nullptr);
        });
    }
    unsigned Selection(FrameId list) {
        unsigned index = 0;
        Inside([&] { index = CtlDropListGetSelection(list); });
        return index;
    }
    unsigned Count(FrameId list) {
        unsigned count = 0;
        Inside([&] { count = CtlDropListGetCount(list); });
        return count;
    }
    bool Enabled(FrameId frame) {
        bool enabled = false;
        Inside([&] { enabled = FrameIsEnabled(frame) != 0; });
        return enabled;
    }
    unsigned Metric(unsigned mode, unsigned metric) {
        unsigned value = 0;
        Inside([&] { value = GrDeviceGetModeMetric(nullptr, mode, metric); });
        return value;
    }
};

// Every position of the gamma slider reads back as itself, and gamma 1.0, stored or unset, shows 166.
TEST(DlgGamma, PositionsReadBackAsWritten) {
    for (unsigned position = 0; position <= IDlg::DLG_GAMMA_POSITIONS; ++position)
        ASSERT_EQ(IDlg::DlgGammaPosition(IDlg::DlgGammaFixed(position)), position);
    EXPECT_EQ(IDlg::DlgGammaPosition(0), 166u);
    EXPECT_EQ(IDlg::DlgGammaPosition(0x10000), 166u);
    EXPECT_EQ(IDlg::DlgGammaFixed(0), 0x8000u);
    EXPECT_EQ(IDlg::DlgGammaFixed(1000), 0x38000u);
}

// The general page writes each control's preference at once: the walking box stores the inverse, the clock keeps
// its mode, the filter announces its change, the released field-of-view slider stores its value.
TEST_F(DlgOptPagesTest, GeneralPageStoresItsControls) {
    Inside([] {
        PrefSetValue(PREF_VALUE_CLOCK_MODE, 2);
        PrefSetFlag(PREF_FLAG_MOUSE_WALK, 1);
    });
    UiMsgRecorder* filters = nullptr;
    Inside([&] { filters = new UiMsgRecorder(0, {{UI_MSG_CHAT_FILTER_CHANGED, 0}}); });
    FrameId page = OpenScrolled(PAGE_GENERAL);
    ASSERT_TRUE(page);
    FrameId walk = Find(u"CheckMouseDisableWalk");
    Inside([&] {
        EXPECT_EQ(CtlBtnGetChecked(walk), 0);
        CtlBtnClick(walk);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_MOUSE_WALK), 0u);
        CtlBtnClick(walk);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_MOUSE_WALK), 1u);
        CtlBtnClick(Find(u"CheckChatTimestamps"));
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_CHAT_TIMESTAMPS), 1u);
        EXPECT_EQ(CtlDropListGetSelection(Find(u"ClockDropList")), 2u);
        FrameNotify(Find(u"CameraFovSlider"), CTL_SLIDER_NOTIFY_RELEASED, (void*)(uintptr_t)80, nullptr);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 80u);
    });
    Choose(Find(u"ClockDropList"), 1);
    Choose(Find(u"FilterDropList"), 0);
    Inside([&] {
        EXPECT_EQ(PrefGetValue(PREF_VALUE_CLOCK_MODE), 1u);
        EXPECT_EQ(PrefGetChatFilterLevel(), 0u);
        EXPECT_EQ(filters->Of(UI_MSG_CHAT_FILTER_CHANGED).size(), 1u);
        delete filters;
    });
}

// The clock preference holds only 0 to 2: a stored 7 reads back as 0 before the page sees it, so every value a
// preference file can hold opens the page on one of the list's three items.
TEST_F(DlgOptPagesTest, StoredClockModeAboveTheListReadsAsTheFirstItem) {
    Inside([] {
        PrefSetValue(PREF_VALUE_CLOCK_MODE, 2);
        IPref::PrefStoreStoredValue(PREF_VALUE_CLOCK_MODE, 7, false);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_CLOCK_MODE), 0u);
    });
    OpenScrolled(PAGE_GENERAL);
    FrameId clock = Find(u"ClockDropList");
    EXPECT_EQ(Count(clock), 3u);
    EXPECT_EQ(Selection(clock), 0u);
}

// The filter list is disabled outside the game and in the reserved home territories, where it shows its third
// item; the rating box exists only in home territory 1.
TEST_F(DlgOptPagesTest, GeneralPageByTerritory) {
    struct Case {
        unsigned state, territory;
        bool filterEnabled, ratings;
        unsigned filterShown;
    };
    const Case cases[] = {
        {UI_STATE_GAME, 0, true, false, 1},
        {UI_STATE_GAME, 1, true, true, 1},
        {UI_STATE_GAME, 5, false, false, 2},
        {UI_STATE_GAME, 6, false, false, 2},
        {UI_STATE_PREGAME_CHAR_SELECT, 0, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.territory);
        s_state = c.state;
        Inside([&] { IGc::account.homeTerritory = c.territory; });
        OpenScrolled(PAGE_GENERAL);
        EXPECT_EQ(Enabled(Find(u"FilterDropList")), c.filterEnabled);
        EXPECT_EQ(Selection(Find(u"FilterDropList")), c.filterShown);
        EXPECT_EQ(Find(u"CheckShowKoreanRatings") != 0, c.ratings);
        Key(KEY_OPTIONS);
    }
    Inside([] { GcApiClearAccount(); });
}

// The language lists stay disabled until the eleventh native name arrives. A choice the rules refuse snaps the
// list back to the current language and tells the player in a box under the root.
TEST_F(DlgOptPagesTest, GeneralPageLanguages) {
    FrameId page = 0;
    Inside([&] {
        page = FrameCreate(0, 0, 50, IDlg::DlgOptGeneralProc, 0, nullptr);
        FrameId text = Find(u"LanguagesDropList");
        FrameId audio = Find(u"LanguagesAudioDropList");
        for (unsigned language = 0; language <= LANGUAGE_CHOOSABLE_LAST; ++language) {
            EXPECT_FALSE(FrameIsEnabled(text) || FrameIsEnabled(audio)) << language;
            const FrameMsgTextDecoded decoded = {language, u"Native"};
            IFrame::SendTop(IFrame::Lookup(page), FRAME_MSG_TEXT_DECODED, (void*)&decoded, nullptr);
        }
        EXPECT_TRUE(FrameIsEnabled(text) && FrameIsEnabled(audio));
        EXPECT_EQ(CtlDropListGetItemData(text, CtlDropListGetSelection(text)), UiLanguageGet(0));
    });
    s_state = UI_STATE_STORE;
    FrameId text = Find(u"LanguagesDropList");
    unsigned current = 0, refused = 6, index = 0;
    Inside([&] {
        current = UiLanguageGet(0);
        CtlDropListAddItem(text, TextEncodeId(1), refused);
        index = CtlDropListGetCount(text) - 1;
    });
    Choose(text, index);
    Inside([&] {
        EXPECT_EQ(UiLanguageGet(0), current);
        EXPECT_EQ(CtlDropListGetItemData(text, CtlDropListGetSelection(text)), current);
        EXPECT_TRUE(FrameGetChild(0, UI_ROOT_CHILD_LANGUAGE_REFUSED));
        FrameDestroy(page);
    });
}

class DlgGraphicsTest : public DlgOptPagesTest {
protected:
    void SetUp() override {
        // Two refresh rates of one size, one of them twice; a 16-bit mode and a small one that are left out.
        modes = {{1280, 1024, 32, 75}, {1024, 768, 32, 60},  {1280, 1024, 32, 60},
                 {1280, 1024, 32, 60}, {1600, 1200, 16, 60}, {640, 480, 32, 60}};
        DlgOptPagesTest::SetUp();
        Inside([] {
            uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) | DDI_CAPS_PS_3_0 | DDI_CAPS_AA_2 |
                            DDI_CAPS_AA_3 | DDI_CAPS_AA_4 | DDI_CAPS_AA_8;
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
            PrefSetFlag(PREF_FLAG_POST_PROCESS, 1);
        });
    }
    FrameId Page() { return ScrolledPage(PAGE_GRAPHICS); }
    FrameId Child(unsigned code) { return DlgOptionsTest::Child(Page(), code); }
};

// The three windowed kinds come first, then one entry per size of at least 800 x 600 and 24 bits, ascending; a
// size's rates follow the default rate in order, a rate listed twice twice. Only 16-bit modes leave the windowed
// entries alone.
TEST_F(DlgGraphicsTest, ModeListFromTheAdapter) {
    OpenScrolled(PAGE_GRAPHICS);
    FrameId resolution = Child(GR_RESOLUTION);
    EXPECT_EQ(Count(resolution), 5u);
    EXPECT_EQ(Selection(resolution), Metric(GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE));
    EXPECT_FALSE(Enabled(Child(GR_REFRESH)));
    for (auto sizeRates : {std::pair{3u, 2u}, std::pair{4u, 4u}}) {
        unsigned entry = sizeRates.first;
        Inside([&] { FrameNotify(resolution, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)entry, nullptr); });
        EXPECT_EQ(Count(Child(GR_REFRESH)), sizeRates.second) << entry;
        EXPECT_TRUE(Enabled(Child(GR_REFRESH)));
    }
}

TEST_F(DlgOptPagesTest, OnlySixteenBitModesLeaveTheWindowedEntries) {
    modes = {{1024, 768, 16, 60}, {1280, 1024, 16, 60}}; // asked for as the page opens
    FrameId page = OpenScrolled(PAGE_GRAPHICS);
    EXPECT_EQ(Count(Child(page, GR_RESOLUTION)), 3u);
}

// A windowed kind applies at once and is stored. A new full-screen size asks for confirmation; running out
// restores the accepted mode and the multisampling chosen before it.
TEST_F(DlgGraphicsTest, FullScreenAsksAndTimesOut) {
    OpenScrolled(PAGE_GRAPHICS);
    unsigned kind = (Metric(GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE) + 1) % 3;
    Choose(Child(GR_RESOLUTION), kind);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE), kind);
    Inside([&] { EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), kind); });
    EXPECT_FALSE(Child(GR_CONFIRM));

    Choose(Child(GR_MULTISAMPLE), 3); // multisample level 2
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE), 2u);
    Choose(Child(GR_RESOLUTION), 4);
    ASSERT_TRUE(Child(GR_CONFIRM));
    Inside([] { EXPECT_EQ(GrDeviceGetMode(nullptr), (unsigned)GR_MODE_FULLSCREEN); });
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), 1280u);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT), 1024u);
    Seconds(14);
    EXPECT_TRUE(Child(GR_CONFIRM));
    Seconds(1);
    EXPECT_FALSE(Child(GR_CONFIRM));
    Inside([] { EXPECT_EQ(GrDeviceGetMode(nullptr), (unsigned)GR_MODE_WINDOWED); });
    EXPECT_EQ(Selection(Child(GR_RESOLUTION)), kind);
    EXPECT_EQ(Selection(Child(GR_MULTISAMPLE)), 3u);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE), 2u);
}

// A change the device refuses is rolled back to the accepted choice, and a box says so.
TEST_F(DlgGraphicsTest, RefusedChangeRollsBack) {
    OpenScrolled(PAGE_GRAPHICS);
    unsigned kind = Metric(GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE);
    m_recorder.AnswerOnce(DDI_CMD_APPLY_CHANGES, DDI_RESULT_FAILED);
    Choose(Child(GR_RESOLUTION), (kind + 1) % 3);
    EXPECT_TRUE(Child(GR_REFUSED));
    EXPECT_EQ(Selection(Child(GR_RESOLUTION)), kind);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE), kind);
}

// A rollback the device refuses as well leaves no mode to run in: a native alert, then the program ends.
TEST_F(DlgGraphicsTest, RefusedRollbackAlertsAndQuits) {
    static unsigned s_alertSteps;
    s_alertSteps = 0;
    AlertSetIdleForTest([](CDnDlg*, unsigned) {
        ++s_alertSteps;
        return false;
    });
    OpenScrolled(PAGE_GRAPHICS);
    unsigned kind = Metric(GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE);
    m_recorder.Answer(DDI_CMD_APPLY_CHANGES, DDI_RESULT_FAILED);
    Choose(Child(GR_RESOLUTION), (kind + 1) % 3);
    EXPECT_GT(s_alertSteps, 0u);
    AlertSetIdleForTest(nullptr);
    m_recorder.Answer(DDI_CMD_APPLY_CHANGES, DDI_RESULT_OK);
}

// Every value the preferences allow for the settings the page and its section show opens them; the section's
// lists show each value they hold, and the frame-rate list is fixed while the command line sets the rate.
TEST_F(DlgGraphicsTest, StoredSettingsOpenThePage) {
    IParam::SetValueForTest(PARAM_FPS, 30);
    for (unsigned value = 0; value <= 4; ++value) {
        SCOPED_TRACE(value);
        Inside([&] {
            MapSetPref(MAP_PREF_TEX_QUALITY, value);
            MapSetPref(MAP_PREF_REFLECTIONS, std::min(value, 3u));
            AvSetPref(AV_PREF_SHADOW_MODE, value);
            IDlg::DlgSetMetricBoth(GR_METRIC_SHADER_QUALITY, std::clamp(value, 1u, 3u));
            IDlg::DlgSetMetricBoth(GR_METRIC_TEXTURE_SETTING, std::min(value, 2u));
            IDlg::DlgSetMetricBoth(GR_METRIC_MULTISAMPLE, value);
            PrefSetEnum(PREF_ENUM_FPS_LIMIT, (int)std::min(value, 3u));
        });
        OpenScrolled(PAGE_GRAPHICS);
        Inside([&] {
            auto shows = [&](const char16_t* name) {
                FrameId list = Find(name);
                return CtlDropListGetItemData(list, CtlDropListGetSelection(list));
            };
            EXPECT_EQ(shows(u"CboShadowQlty"), value);
            EXPECT_EQ(shows(u"CboReflectQlty"), std::min(value, 3u));
            EXPECT_EQ(shows(u"CboTerrainQlty"), std::clamp(value, 1u, 3u));
            EXPECT_EQ(shows(u"CboShaderQlty"), std::clamp(value, 1u, 3u));
            EXPECT_EQ(shows(u"CboTextureQlty"), std::min(value, 2u));
            EXPECT_EQ(shows(u"CboFpsLimit"), std::min(value, 3u));
            EXPECT_FALSE(FrameIsEnabled(Find(u"CboFpsLimit")));
        });
        Key(KEY_OPTIONS);
    }
}

// Every row the device can do shows; post-processing off drops the FXAA row; a device reset fills the list again
// from what the device can do then.
TEST_F(DlgGraphicsTest, MultisampleRows) {
    OpenScrolled(PAGE_GRAPHICS);
    EXPECT_EQ(Count(Child(GR_MULTISAMPLE)), 6u);
    Key(KEY_OPTIONS);
    Inside([] { PrefSetFlag(PREF_FLAG_POST_PROCESS, 0); });
    OpenScrolled(PAGE_GRAPHICS);
    EXPECT_EQ(Count(Child(GR_MULTISAMPLE)), 5u);
    EXPECT_EQ(Selection(Child(GR_MULTISAMPLE)), 0u);
    Inside([] {
        uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & ~(DDI_CAPS_AA_4 | DDI_CAPS_AA_8);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
    });
    Step();
    EXPECT_EQ(Count(Child(GR_MULTISAMPLE)), 5u); // no reset yet
    Inside([] { GrDeviceReset(nullptr); });
    Step();
    EXPECT_EQ(Count(Child(GR_MULTISAMPLE)), 3u);
}

// The quality slider follows the terrain, reflections and shadows; it shows 3 only with reflections 3 and shadows
// 4. Terrain quality 0 and 4, which the map allows, show as 1 and 3 with one log line and stay stored.
TEST_F(DlgGraphicsTest, QualitySliderPosition) {
    struct Case {
        unsigned terrain, reflections, shadows;
        int position;
    };
    const Case cases[] = {
        {1, 0, 0, 0}, {2, 0, 0, 1}, {3, 2, 3, 2}, {3, 3, 3, 2}, {3, 2, 4, 2}, {2, 3, 4, 3}, {0, 0, 0, 0}, {4, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terrain * 100 + c.reflections * 10 + c.shadows);
        Inside([&] {
            MapSetPref(MAP_PREF_TEX_QUALITY, c.terrain);
            MapSetPref(MAP_PREF_REFLECTIONS, c.reflections);
            AvSetPref(AV_PREF_SHADOW_MODE, c.shadows);
        });
        auto clampLines = [&] {
            std::vector<std::string> lines = LogLines();
            return std::count_if(lines.begin(), lines.end(),
                                 [](const std::string& line) { return line.find("terrain quality") != line.npos; });
        };
        auto logged = clampLines();
        OpenScrolled(PAGE_GRAPHICS);
        Inside([&] {
            EXPECT_EQ(CtlBtnGetChecked(Child(GR_QUALITY)), c.position);
            EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), c.terrain);
        });
        EXPECT_EQ(clampLines() - logged, c.terrain == 0 || c.terrain == 4 ? 1 : 0);
        Key(KEY_OPTIONS);
    }
}

// A quality preset writes every setting it names and the advanced section shows them.
TEST_F(DlgGraphicsTest, QualityPresetApplies) {
    OpenScrolled(PAGE_GRAPHICS);
    Inside([&] { FrameNotify(Child(GR_QUALITY), CTL_SLIDER_NOTIFY_CHANGED, (void*)(uintptr_t)3, nullptr); });
    Inside([&] {
        EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 3u);
        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 3u);
        EXPECT_EQ(AvGetPref(AV_PREF_SHADOW_MODE), 4u);
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FORCE_FILTERING), 1u);
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), 4);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION), 1u);
        FrameId shadows = Find(u"CboShadowQlty");
        EXPECT_EQ(CtlDropListGetItemData(shadows, CtlDropListGetSelection(shadows)), 4u);
    });
}

// Auto-detect writes every device setting, turns vertical sync on and player resolution and no-LOD off, and puts
// gamma at 1.0. A texture level outside 0-2 leaves its list without a selection, and no apply writes it.
TEST_F(DlgGraphicsTest, AdvancedAutoDetectAndTextureLevel) {
    Inside([] {
        PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, 1);
        PrefSetFlag(PREF_FLAG_NO_LOD, 1);
        IDlg::DlgSetMetricBoth(GR_METRIC_TEXTURE_SETTING, 5);
    });
    OpenScrolled(PAGE_GRAPHICS);
    FrameId texture = Find(u"CboTextureQlty");
    EXPECT_EQ(Selection(texture), CTL_DROPLIST_INDEX_NULL);
    Choose(Find(u"CboTerrainQlty"), 1);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_TEXTURE_SETTING), 5u);

    Click(Find(u"BtnAutoDetect"));
    Inside([&] {
        for (unsigned mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN}) {
            EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_VSYNC), 1u);
            EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_GAMMA), IDlg::DlgGammaFixed(166));
            EXPECT_LE(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_SETTING), 2u);
        }
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_VERTICAL_SYNC), 1u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION), 0u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_NO_LOD), 0u);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA), IDlg::DlgGammaFixed(166));
        EXPECT_EQ(CtlBtnGetChecked(Find(u"SliderGamma")), 166);
    });
}

// Turning post-processing off disables the bloom and occlusion boxes and keeps their stored flags; on, it enables
// them again.
TEST_F(DlgGraphicsTest, PostProcessingBoxesFollowTheSwitch) {
    Inside([] {
        PrefSetFlag(PREF_FLAG_POST_PROC_BLOOM_HD, 1);
        PrefSetFlag(PREF_FLAG_POST_PROC_SSAO, 0);
    });
    OpenScrolled(PAGE_GRAPHICS);
    Inside([&] {
        FrameId post = Find(u"ChkPostProcess"), bloom = Find(u"ChkBloomHD"), ssao = Find(u"ChkSsao");
        ASSERT_TRUE(post && bloom && ssao);
        for (bool on : {true, false, true}) {
            if ((CtlBtnGetChecked(post) > 0) != on) CtlBtnClick(post);
            EXPECT_EQ(FrameIsEnabled(bloom) != 0, on);
            EXPECT_EQ(FrameIsEnabled(ssao) != 0, on);
            EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), on ? 1u : 0u);
            EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROC_BLOOM_HD), 1u);
            EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROC_SSAO), 0u);
        }
    });
}

// The countdown ends by itself after its seconds, at once for an event that comes too late, and a positive
// answer tells only that.
TEST_F(DlgOptPagesTest, TimedConfirmation) {
    struct Case {
        float firstDelay;
        unsigned answer; // 0: none
        std::vector<unsigned> notified;
    };
    const Case cases[] = {
        {0, 0, {DLG_MSG_NOTIFY_BTN_4}},
        {20, 0, {DLG_MSG_NOTIFY_BTN_4}},
        {0, DLG_MSG_CHILD_BTN_6, {DLG_MSG_NOTIFY_BTN_6}},
    };
    static std::vector<unsigned> s_notified;
    FrameProc parentProc = [](const FrameMsgHdr* hdr, void* data, void* result) -> unsigned {
        const FrameMsgNotify* notify = (const FrameMsgNotify*)data;
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && notify->notifyId >= FRAME_NOTIFY_EX)
            s_notified.push_back(notify->notifyId);
        return FrameDefProc(hdr, data, result);
    };
    for (const Case& c : cases) {
        s_notified.clear();
        FrameId parent = 0, box = 0;
        Inside([&] {
            parent = FrameCreate(0, 0, 50, parentProc, 0, nullptr);
            box = FrameCreate(parent, 0, 0, IDlg::DlgTimeoutProc, (uintptr_t)TextEncodeId(1373), nullptr);
            if (c.firstDelay) {
                const FrameMsgTimer late = {15, c.firstDelay};
                IFrame::SendTop(IFrame::Lookup(box), FRAME_MSG_TIMER, (void*)&late, nullptr);
            } else {
                FrameSetTimer(box, 15, 0);
            }
        });
        if (c.answer) Click(DlgOptionsTest::Child(box, c.answer));
        if (!c.answer && !c.firstDelay) {
            Seconds(14);
            EXPECT_TRUE(s_notified.empty());
        }
        Seconds(1);
        EXPECT_EQ(s_notified, c.notified) << c.firstDelay << " " << c.answer;
        Inside([&] {
            EXPECT_FALSE(FrameIsValid(box));
            FrameDestroy(parent);
        });
    }
}

class DlgKeyTest : public DlgOptPagesTest {
protected:
    FrameId m_page = 0;
    void Open() {
        Key(KEY_OPTIONS);
        ClickTab(PAGE_KEYS);
        Inside([&] { m_page = CtlPageGetPageFrame(Pages(), PAGE_KEYS); });
    }
    FrameId Child(unsigned code) { return DlgOptionsTest::Child(m_page, code); }
    void SelectAction(unsigned action) {
        Inside([&] { CtlFrameListSelectItem(CtlViewGetContent(Child(KEY_ACTIONS)), action); });
    }
    void Press(unsigned key) {
        Inside([&] {
            const FrameMsgKey msg = {key, 0, 0};
            IFrame::SendTop(IFrame::Lookup(Child(KEY_CAPTURE)), FRAME_MSG_KEY_DOWN, (void*)&msg, nullptr);
        });
        Step();
    }
    uint32_t Bound(unsigned key) {
        uint32_t action = 0;
        Inside([&] { action = PrefGetKeyBlock()[key]; });
        return action;
    }
    // The keys the bound-key list shows, in order.
    std::vector<unsigned> Listed() {
        std::vector<unsigned> keys;
        Inside([&] {
            unsigned count = 0;
            FrameSendMsg(Child(KEY_BOUND), CTL_LIST_MSG_GET_COUNT, &count, nullptr);
            for (unsigned row = 0; row < count; ++row) {
                CtlListItem item = {};
                item.fieldMask = CtlListItem::FIELD_VALUE;
                item.index = row;
                FrameSendMsg(Child(KEY_BOUND), CTL_LIST_MSG_GET_ITEM, &item, nullptr);
                keys.push_back(item.value);
            }
        });
        return keys;
    }
};

// Binding a key bound elsewhere moves it; unbinding maps it to itself; undo brings back the block as it was when
// the page opened, restore the defaults, each button disabled while there is nothing to do.
TEST_F(DlgKeyTest, BindMovesUnbindAndUndo) {
    constexpr unsigned KEY = 60;
    Open();
    uint32_t before = Bound(KEY);
    EXPECT_FALSE(Enabled(Child(KEY_UNDO)));
    EXPECT_FALSE(Enabled(Child(KEY_BIND)));

    Press(KEY);
    EXPECT_TRUE(Enabled(Child(KEY_BIND)));
    Click(Child(KEY_BIND));
    EXPECT_EQ(Bound(KEY), FIRST_ACTION);
    EXPECT_FALSE(Enabled(Child(KEY_BIND)));
    EXPECT_TRUE(Enabled(Child(KEY_UNDO)));

    SelectAction(FIRST_ACTION + 1);
    Press(KEY);
    Click(Child(KEY_BIND));
    EXPECT_EQ(Bound(KEY), FIRST_ACTION + 1);
    SelectAction(FIRST_ACTION);
    std::vector<unsigned> listed = Listed();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), KEY), 0);

    SelectAction(FIRST_ACTION + 1);
    listed = Listed();
    unsigned row = (unsigned)(std::find(listed.begin(), listed.end(), KEY) - listed.begin());
    ASSERT_LT(row, listed.size());
    Inside([&] {
        FrameSendMsg(Child(KEY_BOUND), CTL_LIST_MSG_SELECT, (void*)(uintptr_t)row, nullptr);
        FrameNotify(Child(KEY_BOUND), CTL_LIST_NOTIFY_SELECT, (void*)(uintptr_t)row, nullptr);
    });
    EXPECT_TRUE(Enabled(Child(KEY_UNBIND)));
    Click(Child(KEY_UNBIND));
    EXPECT_EQ(Bound(KEY), KEY);

    Click(Child(KEY_UNDO));
    EXPECT_EQ(Bound(KEY), before);
    EXPECT_FALSE(Enabled(Child(KEY_UNDO)));
    Click(Child(KEY_RESTORE));
    Inside([&] { EXPECT_EQ(std::memcmp(PrefGetKeyBlock(), ConstKeyGetDefaultBindings(), KEYS * 4), 0); });
    EXPECT_FALSE(Enabled(Child(KEY_RESTORE)));
}

// The bind button waits for a captured key that is not the unknown key and not bound to the action already.
// Backspace in a box that holds a name empties it and reports no key; Enter edits a box that holds a name.
TEST_F(DlgKeyTest, CaptureBoxAndBindButton) {
    Open();
    Inside([&] { FrameNotify(Child(KEY_CAPTURE), CAPTURE_NOTIFY_KEY, (void*)(uintptr_t)OS_KEY_UNKNOWN, nullptr); });
    EXPECT_FALSE(Enabled(Child(KEY_BIND)));
    Press(OS_KEY_UNKNOWN);
    EXPECT_FALSE(Enabled(Child(KEY_BIND)));

    Press(61);
    EXPECT_TRUE(Enabled(Child(KEY_BIND)));
    Inside([&] { EXPECT_GT(CtlEditGetTextLength(Child(KEY_CAPTURE)), 0u); });
    Press(OS_KEY_ENTER);
    EXPECT_TRUE(Enabled(Child(KEY_BIND)));
    Press(OS_KEY_BACKSPACE);
    Inside([&] { EXPECT_EQ(CtlEditGetTextLength(Child(KEY_CAPTURE)), 0u); });
    EXPECT_FALSE(Enabled(Child(KEY_BIND)));
    Press(OS_KEY_ENTER);
    EXPECT_TRUE(Enabled(Child(KEY_BIND)));
}

} // namespace dlg_options_test
