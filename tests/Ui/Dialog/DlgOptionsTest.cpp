// The game menu and the options window the root opens, the gamepad page and the interface customisation dialog,
// driven through the root's key actions with the interface state answered by a small test frame.
#include "Base/Os/OsInput.h"
#include "Ui/Dialog/DlgOptionsFixture.h"

namespace dlg_options_test {

// The menu key does nothing on the account editor, the login screen, while loading and while leaving; elsewhere
// it opens the menu, whose character-selection button exists only in the game.
TEST_F(DlgOptionsTest, GameMenuOpensByStateWithItsButtons) {
    struct Case {
        unsigned state;
        bool opens, charSelect;
    };
    const Case cases[] = {
        {UI_STATE_ACCOUNT_EDIT, false, false},
        {UI_STATE_PREGAME_LOGIN, false, false},
        {UI_STATE_LOADING, false, false},
        {UI_STATE_GAME_LEAVING, false, false},
        {UI_STATE_PREGAME_CHAR_SELECT, true, false},
        {UI_STATE_GAME, true, true},
    };
    for (const Case& c : cases) {
        s_state = c.state;
        Key(KEY_GAME_MENU);
        EXPECT_EQ(Menu() != 0, c.opens) << c.state;
        if (!Menu()) continue;
        EXPECT_TRUE(Child(Menu(), 1) && Child(Menu(), 3) && Child(Menu(), 4)) << c.state;
        EXPECT_EQ(Child(Menu(), 2) != 0, c.charSelect) << c.state;
        Click(Child(Menu(), 1)); // resume
        Step();
        EXPECT_FALSE(Menu());
    }
}

// Back to character selection and log out leave the game (keeping the login or not) and close the options window;
// logging out also forgets how the player logged in.
TEST_F(DlgOptionsTest, GameMenuLeavesTheGame) {
    Inside([] {
        PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 1);
        PrefSetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 1);
    });
    for (unsigned button : {2u, 3u}) {
        Key(KEY_OPTIONS);
        Key(KEY_GAME_MENU);
        Click(Child(Menu(), button));
        Step();
        EXPECT_FALSE(Menu());
        EXPECT_FALSE(Options());
    }
    auto leaves = m_broadcasts->Of(UI_MSG_GAME_LEAVE);
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[0].words, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(leaves[1].words, (std::vector<uint32_t>{1, 0}));
    Inside([] {
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD), 0u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN), 0u);
    });
}

// The options key toggles the window; the customisation action works only in the game; a map load closes the
// window and the menu.
TEST_F(DlgOptionsTest, OptionsKeyTogglesAndMapLoadCloses) {
    Key(KEY_OPTIONS);
    FrameId options = Options();
    ASSERT_TRUE(options);
    EXPECT_EQ(Find(u"Options"), options);
    Key(KEY_OPTIONS);
    EXPECT_FALSE(Options());

    s_state = UI_STATE_PREGAME_CHAR_SELECT;
    Key(KEY_OPTIONS_CUSTOMIZE);
    EXPECT_FALSE(Options());

    s_state = UI_STATE_GAME;
    Key(KEY_OPTIONS);
    Key(KEY_GAME_MENU);
    Broadcast(UI_MSG_MAP_LOAD_START, {0, 0, 1}); // the map, the same-map and show flags
    Step();
    EXPECT_FALSE(Options());
    EXPECT_FALSE(Menu());
}

// The options take the keyboard from the screen below, so that its Esc closes them rather than reaching that screen,
// and give it back when they close.
TEST_F(DlgOptionsTest, OptionsTakeTheKeyboardAndGiveItBack) {
    s_state = UI_STATE_PREGAME_CHAR_SELECT;
    FrameId screen = 0;
    Inside([&] {
        screen = FrameCreate(Root(), 0, 9, FrameDefProc, 0, nullptr);
        FrameSetRect(screen, {0, 0}, {400, 300});
        FrameSetFocus(screen);
        EXPECT_EQ(FrameGetFocus(), screen);
    });
    Key(KEY_OPTIONS);
    ASSERT_TRUE(Options());
    Inside([&] { EXPECT_EQ(FrameGetFocus(), Options()); });
    KeyAction(Options(), 9, 0); // Esc
    Step();
    EXPECT_FALSE(Options());
    Inside([&] { EXPECT_EQ(FrameGetFocus(), screen); });
}

// Options opened over a screen of the pregame close when the pregame moves to another: character selection, the
// login screen or character creation.
TEST_F(DlgOptionsTest, NextPregameScreenClosesTheOptions) {
    s_state = UI_STATE_PREGAME_LOGIN;
    for (unsigned screen : {UI_MSG_PREGAME_SELECT, UI_MSG_PREGAME_LOGIN, UI_MSG_CHAR_CREATE_READY}) {
        Key(KEY_OPTIONS);
        ASSERT_TRUE(Options());
        Broadcast(screen, {0, 0});
        Step();
        EXPECT_FALSE(Options()) << std::hex << screen;
    }
}

// Outside the game the key and customisation tabs are disabled, a remembered customisation page falls back to
// the first page with no mode broadcast, and the placement comes from a preference of its own; in the game the stored
// placement is its own too.
TEST_F(DlgOptionsTest, PregameWindowDisablesGamePagesAndKeepsItsPlacement) {
    Inside([] {
        const PrefWindow pregame = {12, 100, 500, 400, 200}, game = {12, 50, 600, 300, 250};
        PrefSetWindow(PREF_OPTIONS_PREGAME, &pregame);
        PrefSetWindow(PREF_OPTIONS_GAME, &game);
    });
    Key(KEY_OPTIONS);
    ClickTab(PAGE_CUSTOMIZE);
    EXPECT_EQ(CurrentPage(), (int)PAGE_CUSTOMIZE);
    FramePlacement placement;
    Inside([&] { FrameGetPlacement(Options(), &placement); });
    EXPECT_EQ(placement.flags, (unsigned)(FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP));
    EXPECT_EQ(placement.x1, 50);
    EXPECT_EQ(placement.y1, 250);
    Key(KEY_OPTIONS);

    s_state = UI_STATE_PREGAME_CHAR_SELECT;
    Modes();
    Key(KEY_OPTIONS);
    EXPECT_EQ(TabsEnabled()[PAGE_KEYS], false);
    EXPECT_EQ(TabsEnabled()[PAGE_CUSTOMIZE], false);
    EXPECT_EQ(TabsEnabled()[PAGE_GAMEPAD], true);
    EXPECT_EQ(CurrentPage(), 0);
    EXPECT_TRUE(Modes().empty());
    Inside([&] { FrameGetPlacement(Options(), &placement); });
    EXPECT_EQ(placement.x1, 100);
    EXPECT_EQ(placement.y1, 200);
    EXPECT_EQ(placement.x2, 400);
    EXPECT_EQ(placement.y2, 500);
}

// Moving the window stores its rectangle as distances from the parent's left and top, keeping the visible bit.
TEST_F(DlgOptionsTest, MovedWindowStoresItsPlacement) {
    Inside([] { PrefSetWindowVisible(PREF_OPTIONS_GAME, true); });
    Key(KEY_OPTIONS);
    Inside([&] { FrameSetRect(Options(), {120, 300}, {500, 400}); });
    Step();
    Inside([&] { IFrame::SendTop(IFrame::Lookup(Options()), FRAME_MSG_MOVE_END, nullptr, nullptr); });
    PrefWindow window = Window(PREF_OPTIONS_GAME);
    Vec2 parent;
    Inside([&] { FrameGetRect(Options(), nullptr, nullptr, &parent, nullptr); });
    EXPECT_EQ(window.flags, 13u);
    EXPECT_EQ(window.x, 120);
    EXPECT_EQ(window.y, parent.y - 300);
    EXPECT_EQ(window.width, 620);
    EXPECT_EQ(window.height, parent.y - 700);
}

// Customisation mode follows page 4: on when it is chosen, off when left. The customisation action opens the
// window on page 4 and leaves the remembered page alone.
TEST_F(DlgOptionsTest, CustomizationPageSwitchesTheMode) {
    Key(KEY_OPTIONS);
    ClickTab(PAGE_GAMEPAD);
    Modes();
    ClickTab(PAGE_CUSTOMIZE);
    ClickTab(PAGE_GAMEPAD);
    ClickTab(PAGE_CUSTOMIZE);
    EXPECT_EQ(Modes(), (std::vector<uint32_t>{1, 0, 1}));
    Key(KEY_OPTIONS);

    Key(KEY_OPTIONS_CUSTOMIZE);
    EXPECT_EQ(CurrentPage(), (int)PAGE_CUSTOMIZE);
    ClickTab(PAGE_GAMEPAD);
    EXPECT_EQ(Modes(), (std::vector<uint32_t>{1, 0}));
    Key(KEY_OPTIONS);
    Key(KEY_OPTIONS);
    EXPECT_EQ(CurrentPage(), (int)PAGE_CUSTOMIZE);
    EXPECT_EQ(Modes(), (std::vector<uint32_t>{1}));
}

// The gamepad page: a stored cursor speed of 0 becomes the default speed's position and is written back; a
// position between presets selects the custom item, which changes nothing when chosen; dragging shows the speed
// and stores it only on release; the switch turns support off in the preferences.
TEST_F(DlgOptionsTest, GamepadPageSpeedAndSwitch) {
    Inside([] {
        PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, 0);
        PrefSetFlag(PREF_FLAG_ENABLE_GAMEPAD, 1);
    });
    Key(KEY_OPTIONS);
    ClickTab(PAGE_GAMEPAD);
    FrameId page = ScrolledPage(PAGE_GAMEPAD);
    ASSERT_TRUE(page);
    FrameId enable = Child(page, 2), preset = Child(page, 4), slider = Child(page, 5);
    Inside([&] {
        EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 151u);
        EXPECT_EQ(CtlDropListGetSelection(preset), 1u);
        EXPECT_EQ(CtlDropListGetSelection(enable), 1u);
        EXPECT_EQ(CtlBtnGetChecked(slider), 151);

        FrameNotify(slider, CTL_SLIDER_NOTIFY_CHANGED, (void*)(uintptr_t)200, nullptr);
        EXPECT_EQ(CtlDropListGetSelection(preset), 3u);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 151u);
        FrameNotify(slider, CTL_SLIDER_NOTIFY_RELEASED, (void*)(uintptr_t)200, nullptr);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 200u);

        FrameNotify(preset, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)3, nullptr);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 200u);
        FrameNotify(preset, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)2, nullptr);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 301u);
        EXPECT_EQ(CtlBtnGetChecked(slider), 301);

        FrameNotify(enable, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)0, nullptr);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_ENABLE_GAMEPAD), 0u);
    });
}

// The sound page: the global-focus box stores the inverse; restoring the defaults gives master 100, the type
// sliders the sound system's 0.8 and quality 2 with OpenAL on, unless the engine was asked for on the command line,
// which also disables the OpenAL box. Without the music add-on its status frame stays empty and zero-sized.
TEST_F(DlgOptionsTest, SoundPageAppliesAndRestores) {
    for (unsigned sme : {0u, 1u}) {
        Inside([&] {
            ParamSetFlag(PARAM_SME, sme);
            PrefSetValue(PREF_VALUE_VOL_MASTER, 30);
            SndSetVolume(3, 0.25f);
            SndSetQuality(0);
            SndSetGlobalFocus(true);
        });
        Key(KEY_OPTIONS);
        ClickTab(PAGE_SOUND);
        FrameId page = ScrolledPage(PAGE_SOUND);
        ASSERT_TRUE(page);
        Inside([&] {
            EXPECT_EQ(CtlBtnGetChecked(FrameGetChild(page, 2)), 30);
            EXPECT_EQ(CtlBtnGetChecked(FrameGetChild(page, 4)), 25);
            EXPECT_EQ(FrameIsEnabled(FrameGetChild(page, 20)) != 0, !sme) << sme;
            FrameId status = FrameGetChild(page, 22);
            EXPECT_EQ(status, Find(u"DedezideStatus"));
            EXPECT_FALSE(FrameGetChild(status, 0));
            Vec2 size;
            FrameGetRect(status, nullptr, &size, nullptr, nullptr);
            EXPECT_EQ(size.x, 0);
            EXPECT_EQ(size.y, 0);

            EXPECT_EQ(CtlBtnGetChecked(FrameGetChild(page, 13)), 0);
            CtlBtnClick(FrameGetChild(page, 13));
            EXPECT_FALSE(SndGetGlobalFocus());
            EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 0u);
            FrameNotify(FrameGetChild(page, 6), CTL_SLIDER_NOTIFY_CHANGED, (void*)(uintptr_t)55, nullptr);
            EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_BACKGROUND), 55u);
            EXPECT_NEAR(SndGetVolume(0), 0.55f, 0.001f);

            CtlBtnClick(FrameGetChild(page, 21));
            EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MASTER), 100u);
            EXPECT_EQ(CtlBtnGetChecked(FrameGetChild(page, 2)), 100);
            for (unsigned slider = 4; slider <= 12; slider += 2)
                EXPECT_EQ(CtlBtnGetChecked(FrameGetChild(page, slider)), 80) << slider;
            for (unsigned pref : {PREF_VALUE_VOL_MUSIC, PREF_VALUE_VOL_BACKGROUND, PREF_VALUE_VOL_EFFECT,
                                  PREF_VALUE_VOL_DIALOG, PREF_VALUE_VOL_UI})
                EXPECT_EQ(PrefGetValue(pref), 80u) << pref;
            EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), 2u);
            EXPECT_EQ(CtlBtnGetChecked(FrameGetChild(page, 17)), 2);
            EXPECT_EQ(SndGetUseOpenAL(), !sme) << sme;
            EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_SOFTWARE3D), sme ? 0u : 1u);
            EXPECT_EQ(CtlBtnGetChecked(FrameGetChild(page, 20)), sme ? 0 : 1);
        });
        Key(KEY_OPTIONS);
    }
    Inside([] { ParamSetFlag(PARAM_SME, 0); });
}

// Reset puts every listed window at its default and undo brings back the placements saved on opening, each
// button disabled once used; the placement controls live under the view until the dialog closes, which always
// ends customisation.
TEST_F(DlgOptionsTest, CustomizeResetUndoAndEnd) {
    const PrefWindow moved[] = {{13, 10, 20, 200, 100}, {12, 30, 40, 300, 150}};
    Inside([&] {
        PrefSetWindow(30, &moved[0]);
        PrefSetWindow(31, &moved[1]);
    });
    Key(KEY_OPTIONS_CUSTOMIZE);
    FrameId dialog = 0;
    Inside([&] { dialog = CtlPageGetPageFrame(Pages(), PAGE_CUSTOMIZE); });
    FrameId reset = Child(dialog, 0), undo = Child(dialog, 1);
    EXPECT_TRUE(Child(s_view, VIEW_FREE_CODE) && Child(s_view, VIEW_FREE_CODE + 1));
    EXPECT_FALSE(Child(s_view, VIEW_FREE_CODE + 2));
    Inside([&] {
        EXPECT_TRUE(FrameIsEnabled(reset));
        EXPECT_FALSE(FrameIsEnabled(undo));
    });

    Click(reset);
    Inside([&] {
        EXPECT_TRUE(PrefIsWindowDefault(30) && PrefIsWindowDefault(31));
        EXPECT_FALSE(FrameIsEnabled(reset));
        EXPECT_TRUE(FrameIsEnabled(undo));
    });
    Click(undo);
    Inside([&] {
        EXPECT_FALSE(FrameIsEnabled(undo));
        EXPECT_TRUE(FrameIsEnabled(reset));
    });
    for (unsigned i = 0; i < 2; ++i) {
        PrefWindow window = Window(30 + i);
        EXPECT_EQ(memcmp(&window, &moved[i], sizeof window), 0) << i;
    }

    // The check boxes follow the windows' visibility both ways.
    Inside([&] {
        FrameId list = CtlViewGetContent(FrameGetChild(dialog, 5));
        FrameId box = FrameGetChild(list, 30);
        ASSERT_TRUE(box);
        EXPECT_FALSE(FrameGetChild(list, 32));
        EXPECT_EQ(CtlBtnGetChecked(box), 1);
        CtlBtnClick(box);
        EXPECT_FALSE(PrefIsWindowVisible(30));
        PrefSetWindowVisible(30, true);
        EXPECT_EQ(CtlBtnGetChecked(box), 1);
    });

    // A window moved while customising keeps its new placement after the dialog closes.
    Inside([&] { FrameSetRect(Child(s_view, kViewCodes[0]), {100, 50}, {300, 200}); });
    Steps(2);
    FrameMsgKey right = {OS_KEY_RIGHT, 0, 0};
    Inside(
        [&] { IFrame::SendTop(IFrame::Lookup(Child(s_view, VIEW_FREE_CODE)), FRAME_MSG_KEY_DOWN, &right, nullptr); });
    const PrefWindow stored = Window(30);
    EXPECT_NE(memcmp(&stored, &moved[0], sizeof stored), 0);

    Key(KEY_OPTIONS);
    const PrefWindow kept = Window(30);
    EXPECT_EQ(memcmp(&kept, &stored, sizeof kept), 0);
    EXPECT_EQ(m_broadcasts->Of(UI_MSG_CUSTOMIZE_END).size(), 1u);
    EXPECT_FALSE(Child(s_view, VIEW_FREE_CODE));
    EXPECT_FALSE(Child(s_view, VIEW_FREE_CODE + 1));
}

} // namespace dlg_options_test
