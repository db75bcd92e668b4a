// The languages of the interface: which may be chosen where, the peek key and the string files of each language.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "Base/Rtl/Log.h"
#include "Download/Download.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/GcLocal.h"
#include "Pref/Pref.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/UiLanguage.h"

namespace ui_language_test {

// The screen that makes the "Game" frame answer a UI state: a pregame answering its part, the store, the game view.
unsigned s_pregamePart;
unsigned ScreenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_EX + 8) return FrameDefProc(hdr, data, result);
    *(unsigned*)result = s_pregamePart;
    return 1;
}

class UiLanguageTest : public UiHarness {
protected:
    UiLanguageTest() { m_lang = getenv("LANG") ? getenv("LANG") : ""; }
    ~UiLanguageTest() override {
        setenv("LANG", m_lang.c_str(), 1);
        IGc::account.homeTerritory = m_homeTerritory;
    }
    void StartIn(unsigned state) {
        ASSERT_TRUE(Start());
        SetState(state);
    }
    void SetState(unsigned state) {
        constexpr unsigned PREGAME = 5, STORE = 4, GAME_VIEW = 6, NONE = ~0u;
        unsigned code = state == UI_STATE_STORE  ? STORE
                        : state == UI_STATE_GAME ? GAME_VIEW
                        : state == UI_STATE_NONE ? NONE
                                                 : PREGAME;
        s_pregamePart = state;
        Inside([&] {
            FrameId game = Find(u"Game");
            FrameDestroyChildren(game);
            if (code != NONE) FrameCreate(game, 0, code, ScreenProc, 0, nullptr);
            ASSERT_EQ(UiGetState(), state);
        });
    }

    std::string m_lang;
    unsigned m_homeTerritory = IGc::account.homeTerritory;
};

TEST_F(UiLanguageTest, WhoMayChooseWhat) {
    StartIn(UI_STATE_GAME);
    struct Case {
        unsigned state;
        unsigned homeTerritory;
        bool gameMaster;
        unsigned language, use;
        bool allowed;
        unsigned reason;
    };
    const Case cases[] = {
        {UI_STATE_GAME, 0, false, 3, 0, true, 0},
        {UI_STATE_GAME, 0, false, 7, 0, false, UI_LANGUAGE_REFUSED_NOT_OFFERED}, // no texts in 7
        {UI_STATE_GAME, 0, false, 6, 1, false, UI_LANGUAGE_REFUSED_NOT_OFFERED}, // no speech in 6
        {UI_STATE_GAME, 0, false, 18, 0, false, UI_LANGUAGE_REFUSED_NOT_OFFERED},
        {UI_STATE_GAME, 0, false, 7, 1, false, UI_LANGUAGE_REFUSED_RESERVED},
        {UI_STATE_GAME, 0, true, 7, 1, true, 0},
        {UI_STATE_GAME, 5, false, 3, 0, false, UI_LANGUAGE_REFUSED_HOME_TERRITORY},
        {UI_STATE_GAME, 6, false, 0, 1, true, 0},
        {UI_STATE_GAME, 6, false, 7, 1, true, 0},
        {UI_STATE_GAME, 6, true, 3, 0, true, 0},
        {UI_STATE_STORE, 0, false, 6, 0, false, UI_LANGUAGE_REFUSED_STORE},
        {UI_STATE_STORE, 0, false, 11, 0, false, UI_LANGUAGE_REFUSED_STORE},
        {UI_STATE_STORE, 0, true, 11, 0, true, 0},
        // On the login screen and with no screen the installation's territory rules (none here), not the account's.
        {UI_STATE_NONE, 5, false, 3, 0, true, 0},
        {UI_STATE_PREGAME_LOGIN, 0, false, 7, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " home territory " << c.homeTerritory
                                        << " game master " << c.gameMaster << " language " << c.language << " use "
                                        << c.use);
        SetState(c.state);
        Inside([&] {
            IGc::account.homeTerritory = c.homeTerritory;
            uint32_t& flags = MissionCliContextGet()->playerFlags;
            flags = c.gameMaster ? flags | PLAYER_FLAG_GAME_MASTER : flags & ~PLAYER_FLAG_GAME_MASTER;
            unsigned reason = 99;
            EXPECT_EQ(UiLanguageCanSelect(c.language, c.use, &reason), c.allowed);
            EXPECT_EQ(reason, c.reason);
        });
    }
}

// English chosen: the key shows the OS user's language while it is held; another language chosen: English.
TEST_F(UiLanguageTest, PeekKeyShowsTheOtherLanguageWhileHeld) {
    setenv("LANG", "de_DE.UTF-8", 1); // the OS user's language 3
    StartIn(UI_STATE_GAME);
    UiMsgRecorder recorder(0, {});
    Inside([&] {
        recorder.Listen(FRAME_MSG_LANGUAGE, 2);
        ASSERT_EQ(UiLanguageGet(0), 0u);
        UiLanguageToggle();
        EXPECT_EQ(UiLanguageGetEffective(0), 3u);
        EXPECT_EQ(TextGetLanguage(), 3u);
        UiLanguageSet(0, 0); // chosen already: the override stays
        EXPECT_EQ(UiLanguageGetEffective(0), 3u);
        UiLanguageApplyPending();
        EXPECT_EQ(UiLanguageGetEffective(0), 0u);
        EXPECT_EQ(TextGetLanguage(), 0u);

        ASSERT_TRUE(UiLanguageSelect(2, 0, nullptr));
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 2u);
        UiLanguageToggle();
        EXPECT_EQ(UiLanguageGetEffective(0), 0u);
        UiLanguageApplyPending();
        EXPECT_EQ(UiLanguageGetEffective(0), 2u);
    });
    // {language, shown only}: the override and the restore only show; the choice tells the frames it was chosen.
    std::vector<UiMsgRecorder::Record> expected = {{FRAME_MSG_LANGUAGE, {3, 1}},
                                                   {FRAME_MSG_LANGUAGE, {0, 1}},
                                                   {FRAME_MSG_LANGUAGE, {2, 0}},
                                                   {FRAME_MSG_LANGUAGE, {0, 1}},
                                                   {FRAME_MSG_LANGUAGE, {2, 1}}};
    EXPECT_EQ(recorder.records, expected);
}

// The test tables list the files of English only: the other languages get none, and their texts read as missing.
// Languages whose string files the tables leave at id 0 are logged once, and while the interface starts and decodes
// its texts no file of id 0 is asked of the download.
std::vector<uint32_t> s_asked;
void Ask(uint32_t fileId) {
    s_asked.push_back(fileId);
}
void Decoded(void* param, const char16_t* text) {
    *(std::u16string*)param = text;
}

TEST_F(UiLanguageTest, LanguagesWithoutStringFilesAreLogged) {
    s_asked.clear();
    DownloadSetRequestObserverForTest(Ask);
    StartIn(UI_STATE_GAME);
    std::u16string text = u"-";
    Inside([&] { TextDecode(TextEncodeId(1000), Decoded, &text); });
    for (unsigned i = 0; i < 50 && text == u"-"; ++i)
        Step();
    Inside([] { DownloadSetRequestObserverForTest(nullptr); });
    EXPECT_NE(text, u"-");
    EXPECT_EQ(std::count(s_asked.begin(), s_asked.end(), 0u), 0);
    std::vector<std::string> lines = LogLines();
    const std::string line =
        std::to_string(LOG_TYPE_ERROR) + ":Text: no string files for languages 1 2 3 4 5 6 8 17 7 9 10";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1);
}

} // namespace ui_language_test
